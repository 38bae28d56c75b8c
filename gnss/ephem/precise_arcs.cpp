// SP3 arcs: the epochs of every PRN cut into arcs, each fitted once with
// Chebyshev series of x, y, z and a polynomial of the clock (arc_fit.h).
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "gnss/ephem/arc_fit.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/precise_ephemeris.h"

namespace {

// Messages of this file.
constexpr const char* kNegativeSpan =
    "Warning: Negative time difference in precise arc formation--could be wrong order of precise "
    "ephemeris records";
constexpr const char* kNoArcs = "Error: No precise ephemeris arcs found";
constexpr const char* kNoArcMemory = "Error: Not enough memeory for precise arcs";
constexpr const char* kMismatch = "Internal error: Mismatch in number of arcs";
constexpr const char* kUnableArc = "Arc: %-3d, Unable to compute arc";
constexpr const char* kFoundArcs = "    Found %d precise ephemeris arcs";
constexpr const char* kArcRms = "    RMS(x,y,z,dt): %.3lf, %.3lf, %.3lf, %.3lf m";
constexpr const char* kNoSampleMemory = "Error: Not enough memory";
// "Unable to compute x coef ...", and y, z.
constexpr const char* kUnableCoef =
    "Unable to compute %s coef for arc %.0lf-%.0lf, prn %d, return %d";
constexpr const char* kUnableDt =
    "Unable to compute dt coef for arc %.0lf-%.0lf, prn %d, return %d";

std::int16_t ToI16(std::int64_t v) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(v > kMax ? kMax : v);
}

}  // namespace

std::int32_t CEphemeris::FormArcs(std::int32_t fill) {
  std::int32_t count = 0;
  PreciseArc work{};
  bool open = false;
  auto close = [&]() {
    open = false;
    if (fill != 0 && static_cast<std::size_t>(count) < precise_arcs_.size())
      CloseArc(work, &precise_arcs_[static_cast<std::size_t>(count)]);
    ++count;
  };
  auto start = [&](std::int32_t prn, std::int32_t e) {
    std::memset(&work, 0, sizeof work);
    work.prn = static_cast<std::int16_t>(prn);
    work.first_epoch = e;
    work.last_epoch = e;
    open = true;
  };
  for (std::int32_t prn = 1; prn <= kMaxPrn; ++prn) {
    open = false;
    for (std::int32_t e = 0; e < precise_epoch_count_; ++e) {
      const PreciseEpoch& epoch = precise_epochs_[static_cast<std::size_t>(e)];
      const bool holds = epoch.sat[prn].prn != 0;
      if (!open) {
        if (holds) start(prn, e);
        continue;
      }
      if (!holds) {
        close();
        continue;
      }
      const PreciseEpoch& last = precise_epochs_[static_cast<std::size_t>(work.last_epoch)];
      const PreciseEpoch& first = precise_epochs_[static_cast<std::size_t>(work.first_epoch)];
      // A gap: the arc ends at its last epoch, a new one starts
      // here; no fit reaches across it. Time running backwards (files joined
      // out of order) cuts the same way and is reported: a fit over samples
      // that fold back on themselves is no orbit. Equal times (an epoch
      // repeated where two files meet) are harmless to the fit.
      const double step = epoch.time - last.time;
      if (step > kPreciseMaxGap || step < 0.0) {
        if (step < 0.0 && fill != 0) Report(-1.0, "%s", kNegativeSpan);
        close();
        start(prn, e);
        continue;
      }
      const bool rollover =
          last.seconds_of_week > kPreciseRolloverSecond && epoch.seconds_of_week == 0.0;
      work.last_epoch = e;
      // Long enough, or the week rolled over: this epoch ends the arc and
      // starts the next one, so the two share it.
      if (epoch.time - first.time >= kPreciseArcLength || rollover) {
        close();
        start(prn, e);
      }
    }
    if (open) close();
  }
  return count;
}

void CEphemeris::CloseArc(const PreciseArc& work, PreciseArc* slot) {
  *slot = work;
  slot->valid = 0;
  const double first = precise_epochs_[static_cast<std::size_t>(work.first_epoch)].time;
  const double last = precise_epochs_[static_cast<std::size_t>(work.last_epoch)].time;
  if (last < first) {
    Report(-1.0, "%s", kNegativeSpan);
    return;
  }
  slot->t0 = first;
  slot->t1 = last;
  slot->span = last - first;
  const std::int64_t epochs = std::int64_t{work.last_epoch} - work.first_epoch + 1;
  slot->num_epochs = ToI16(epochs);
  std::int64_t coefficients =
      kArcBaseCoefficients + static_cast<std::int64_t>(slot->span / kSecondsPerHour);
  if (coefficients > kMaxArcCoefficients) coefficients = kMaxArcCoefficients;
  if (coefficients > epochs) coefficients = epochs;
  slot->num_coefficients = ToI16(coefficients);
  slot->valid = 1;
}

std::int32_t CEphemeris::FitArc(PreciseArc* arc) {
  if (arc->valid == 0) return -1;
  const PreciseEpoch& first = precise_epochs_[static_cast<std::size_t>(arc->first_epoch)];
  const PreciseEpoch& last = precise_epochs_[static_cast<std::size_t>(arc->last_epoch)];
  arc->t0 = first.time;
  arc->t1 = last.time;
  // With as many coefficients as epochs a short arc is a bare interpolation,
  // worse than the broadcast orbit; a zero span has no fit.
  if (arc->num_epochs < kMinArcEpochs || !(arc->t1 > arc->t0)) {
    arc->valid = 0;
    return -1;
  }
  const std::int32_t prn = arc->prn;
  std::vector<double> times, xs, ys, zs, clock_times, clocks;
  try {
    const std::size_t m = static_cast<std::size_t>(arc->last_epoch - arc->first_epoch + 1);
    for (std::vector<double>* v : {&times, &xs, &ys, &zs, &clock_times, &clocks}) v->reserve(m);
  } catch (const std::bad_alloc&) {
    SetText("%s", kNoSampleMemory);
    arc->valid = 0;
    return 1;
  }
  for (std::int32_t e = arc->first_epoch; e <= arc->last_epoch; ++e) {
    const PreciseEpoch& epoch = precise_epochs_[static_cast<std::size_t>(e)];
    const PreciseEntry& s = epoch.sat[prn];
    if (s.prn == 0) continue;
    times.push_back(epoch.time);
    xs.push_back(s.x);
    ys.push_back(s.y);
    zs.push_back(s.z);
    if ((s.flags & kPreciseHasClock) != 0 && std::fabs(s.clock) < kPreciseClockLimit) {
      clock_times.push_back(epoch.time - arc->t0);
      clocks.push_back(s.clock);
    }
  }
  const std::int32_t m = static_cast<std::int32_t>(times.size());
  if (m == 0) {
    arc->valid = 0;
    return -1;
  }
  const std::int32_t n = arc->num_coefficients;
  const struct {
    const std::vector<double>* values;
    double* coefficients;
    const char* name;
  } axes[3] = {{&xs, arc->cx, "x"}, {&ys, arc->cy, "y"}, {&zs, arc->cz, "z"}};
  for (const auto& axis : axes) {
    if (ChebyshevFit(arc->t0, arc->t1, times.data(), axis.values->data(), m, n,
                     axis.coefficients) != 0) {
      Report(-1.0, kUnableCoef, axis.name, first.seconds_of_week, last.seconds_of_week, prn, 0);
      arc->valid = 0;
      return -1;
    }
  }
  const std::int32_t terms =
      PolyFit(clock_times.data(), clocks.data(), static_cast<std::int32_t>(clocks.size()),
              kMaxArcClockTerms, arc->clock);
  if (terms == 0) {
    Report(-1.0, kUnableDt, first.seconds_of_week, last.seconds_of_week, prn, 0);
    arc->valid = 0;
    return -1;
  }
  arc->num_clock_terms = static_cast<std::int16_t>(terms);
  double sx = 0.0, sy = 0.0, sz = 0.0, sc = 0.0;
  for (std::int32_t e = arc->first_epoch; e <= arc->last_epoch; ++e) {
    const PreciseEpoch& epoch = precise_epochs_[static_cast<std::size_t>(e)];
    const PreciseEntry& s = epoch.sat[prn];
    if (s.prn == 0) continue;
    const double dx = s.x - ChebyshevEval(arc->t0, arc->t1, epoch.time, n, arc->cx);
    const double dy = s.y - ChebyshevEval(arc->t0, arc->t1, epoch.time, n, arc->cy);
    const double dz = s.z - ChebyshevEval(arc->t0, arc->t1, epoch.time, n, arc->cz);
    sx += dx * dx;
    sy += dy * dy;
    sz += dz * dz;
    // Epochs without a usable clock count with a residual of 0.
    if ((s.flags & kPreciseHasClock) != 0 && std::fabs(s.clock) <= kPreciseClockLimit) {
      const double dc = s.clock - PolyEval(epoch.time - arc->t0, arc->clock, terms);
      sc += dc * dc;
    }
  }
  arc->num_fitted = m;
  arc->rms_x = std::sqrt(sx / m);
  arc->rms_y = std::sqrt(sy / m);
  arc->rms_z = std::sqrt(sz / m);
  arc->rms_clock = std::sqrt(sc / m);
  return 0;
}

std::int32_t CEphemeris::BuildPreciseArcs() {
  const std::int32_t count = FormArcs(0);
  if (count == 0) {
    SetText("%s", kNoArcs);
    return 1;
  }
  try {
    precise_arcs_.assign(static_cast<std::size_t>(count), PreciseArc{});
  } catch (const std::bad_alloc&) {
    SetText("%s", kNoArcMemory);
    return 1;
  }
  if (FormArcs(1) != count) {
    SetText("%s", kMismatch);
    return 1;
  }
  precise_arc_count_ = count;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t rc = FitArc(&precise_arcs_[static_cast<std::size_t>(i)]);
    if (rc == 1) return 1;
    if (rc == -1) Report(-1.0, kUnableArc, i + 1);
  }
  Report(-1.0, kFoundArcs, count);
  // RMS over all fitted epochs: each arc weighs with its number of samples.
  double sx = 0.0, sy = 0.0, sz = 0.0, sc = 0.0;
  std::int64_t fitted = 0;
  for (const PreciseArc& a : precise_arcs_) {
    if (a.valid == 0 || a.num_fitted <= 0) continue;
    sx += a.rms_x * a.rms_x * a.num_fitted;
    sy += a.rms_y * a.rms_y * a.num_fitted;
    sz += a.rms_z * a.rms_z * a.num_fitted;
    sc += a.rms_clock * a.rms_clock * a.num_fitted;
    fitted += a.num_fitted;
  }
  const double n = fitted > 0 ? static_cast<double>(fitted) : 1.0;
  Report(-1.0, kArcRms, std::sqrt(sx / n), std::sqrt(sy / n), std::sqrt(sz / n),
         std::sqrt(sc / n) * kSpeedOfLight);
  return 0;
}

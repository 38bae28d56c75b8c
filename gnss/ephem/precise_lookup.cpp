// SP3 arcs in use: the arc that covers a time, the precise clock and
// position evaluated from it, and freeing the precise data.
#include <cmath>
#include <vector>

#include "gnss/ephem/arc_fit.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/precise_ephemeris.h"
#include "gnss/time/gps_time.h"
#include "gnss/time/time_text.h"

namespace {

// Messages of this file.
constexpr const char* kMissingPrecise = "Missing Precise ephemeris for PRN %d (%s on %s)";

constexpr std::size_t kTimeTextSize = 32;

// The PRNs whose precise values get the radial offset (kPreciseRadialOffset).
constexpr std::int32_t kRadialOffsetPrns[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 15,
                                              17, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31};

// Both ends count, so a time on the border of two arcs fits either; FindArc then keeps the cached
// arc, or else takes the lower index.
bool Covers(const PreciseArc& a, std::int32_t prn, double t) {
  return a.valid != 0 && a.prn == prn && a.t0 <= t && t <= a.t1;
}

}  // namespace

std::int32_t HasRadialOffset(std::int32_t prn) {
  for (std::int32_t p : kRadialOffsetPrns)
    if (p == prn) return 1;
  return 0;
}

// The cache holds indices into precise_arcs_, with -1 for none, so it must be cleared whenever the
// arcs are replaced.
void CEphemeris::ClearArcCache() {
  for (std::int32_t& c : arc_cache_) c = -1;
}

void CEphemeris::FreePrecise() {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<PreciseEpoch>().swap(precise_epochs_);
  std::vector<PreciseArc>().swap(precise_arcs_);
  precise_epoch_count_ = 0;
  precise_arc_count_ = 0;
  precise_loaded_ = 0;
  precise_first_ = 0.0;
  precise_last_ = 0.0;
  ClearArcCache();
}

// Tries the PRN's last arc first, then scans them all. The pointer refers into precise_arcs_ and
// dies with FreePrecise. The range check guards both per-PRN arrays indexed below.
const PreciseArc* CEphemeris::FindArc(std::int32_t prn, double time) {
  if (prn < 0 || prn >= kPrnSlots) return nullptr;
  const std::int32_t cached = arc_cache_[prn];
  if (cached >= 0 && cached < precise_arc_count_ &&
      Covers(precise_arcs_[static_cast<std::size_t>(cached)], prn, time))
    return &precise_arcs_[static_cast<std::size_t>(cached)];
  for (std::int32_t i = 0; i < precise_arc_count_; ++i) {
    const PreciseArc& a = precise_arcs_[static_cast<std::size_t>(i)];
    if (Covers(a, prn, time)) {
      arc_cache_[prn] = i;
      return &a;
    }
  }
  arc_cache_[prn] = -1;
  // Only a PRN's first miss is reported while its counter stays nonzero; FreePrecise does not
  // reset it.
  if (precise_failures_[prn] == 0) {
    char time_text[kTimeTextSize];
    char date_text[kTimeTextSize];
    FormatGpsTime(time, 0, time_text, sizeof time_text, date_text, sizeof date_text);
    Report(SecondsOfWeek(time), kMissingPrecise, prn, time_text, date_text);
    ++precise_failures_[prn];
  }
  return nullptr;
}

// The polynomial runs in seconds from the arc's start. On 1, *clock is untouched and GetSatClockWk
// keeps the broadcast value.
std::int32_t CEphemeris::GetPreciseClock(std::int32_t prn, double time, double* clock) {
  const PreciseArc* a = FindArc(prn, time);
  if (a == nullptr) return 1;
  double c = PolyEval(time - a->t0, a->clock, a->num_clock_terms);
  if (HasRadialOffset(prn) != 0) c -= kPreciseRadialClock;
  *clock = c;
  return 0;
}

std::int32_t CEphemeris::GetPrecisePosVel(std::int32_t prn, double time, double position[3],
                                          double velocity[3]) {
  const PreciseArc* a = FindArc(prn, time);
  if (a == nullptr) return 1;
  const std::int32_t n = a->num_coefficients;
  const double* series[3] = {a->cx, a->cy, a->cz};
  for (int i = 0; i < 3; ++i) {
    position[i] = ChebyshevEval(a->t0, a->t1, time, n, series[i]);
    // Velocity is the derivative of the same series; the radial offset below leaves it unchanged.
    velocity[i] = ChebyshevEvalDeriv(a->t0, a->t1, time, n, series[i]);
  }
  if (HasRadialOffset(prn) != 0) {
    // Towards the earth's centre along the position vector; its length is
    // taken before the change.
    const double r = std::sqrt(position[0] * position[0] + position[1] * position[1] +
                               position[2] * position[2]);
    // Scaling by 1 - offset / r shortens the vector by exactly the offset: (3, 4, 0) with an
    // offset of 1 has r = 5 and becomes (2.4, 3.2, 0), length 4. A zero vector has no direction
    // and is skipped.
    if (r > 0.0)
      for (int i = 0; i < 3; ++i) position[i] -= position[i] * kPreciseRadialOffset / r;
  }
  return 0;
}

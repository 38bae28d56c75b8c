#include "legacy/kar/snap_integer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/remote_clock.h"
#include "legacy/kar/integer_positions.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/otf_update.h"
#include "legacy/kar/position_fix.h"

namespace {

// Messages.
constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kFewL2 =
    "  Not enough GPS satellites with L2 phase available.  Will do a single frequency snap";
constexpr const char* kVeryLong =
    "  Detected very long baseline (%.1lf km)--doing position based snap";
constexpr const char* kLong = "  Detected long baseline (%.1lf km)--doing dual frequency iono snap";
constexpr const char* kFewDual = "Internal error: Not GPS enough satellites for dual frequency fix";
constexpr const char* kWidelaneInversion =
    "  Unable to compute widelane solution due to inversion failure--doing single frequency snap";
constexpr const char* kIonoSnapFailed = "  Will try to fix position since iono-snap failed";
constexpr const char* kNoIono =
    "  Will try to fix position since ionospheric processing not engaged";
constexpr const char* kWidelaneRms = "  Widelane RMS is %0.3lf cycles";
constexpr const char* kHighWidelaneRms =
    "  Dual frequency snap has HIGH widelane RMS (%.3lf cycles)--doing single frequency snap";
constexpr const char* kNoLongSingle = "  Cannot do a single frequency snap on long baseline";
constexpr const char* kLongDone = "  Long baseline dual frequency snap succeeded";
constexpr const char* kStandardDeviation = "  Standard deviation is %.4lf m";
constexpr const char* kFromWidelane = "  Snapping from widelane derived position";
constexpr const char* kFewSingle =
    "Internal error: Not GPS enough satellites for single frequency fix";
constexpr const char* kWavelength = "  Wavelength = %.6lf";
constexpr const char* kL1Integer = "  L1 ambiguity for PRN %d is %ld cycles";
constexpr const char* kSnapInversion =
    "  Unable to compute snap solution due to inversion failure--doing normal fix";
constexpr const char* kL1Rms = "  L1 RMS is %0.3lf cycles";
constexpr const char* kSnapDone =
    "  %s snap succeeded with RMS of %.3lf and snap distance of %.4lf m";
constexpr const char* kHighL1Rms = "  %s snap has high L1 RMS (%.3lf cycles)--doing normal fix";
constexpr const char* kMissingPrn = "Error: Missing PRN %d";
constexpr const char* kIonoIntegers = " PRN: %d, Nw=%ld, N1=%ld, N2=%ld, Aiono(l1)=%.4lf";
constexpr const char* kIonoSnapRms = "  Iono-Snap RMS is %0.3lf cycles";
constexpr const char* kRmsAbort = "WARNING: RMS %.3lf cycles is extremly large.  Snap aborted";
constexpr const char* kRmsLoosened = "WARNING: RMS %.3lf cycles is very large.  Snap loosened";
constexpr const char* kDualWord = "Dual frequency";
constexpr const char* kSingleWord = "Single frequency";
// Labels of the printed positions.
constexpr const char* kWidelaneLabel = "Widelane";
constexpr const char* kLongDf = "Long Baseline DF";
constexpr const char* kAfterUpdate = "After Update";
constexpr const char* kL1Label = "L1 phase";
constexpr const char* kSnapped = "Snapped";
constexpr const char* kIonoSnapLabel = "Iono-Snap";

constexpr double kSnapRmsLimit = 0.08;      // cycles, the L1 snap's
constexpr double kLongRmsLimit = 0.1;       // cycles, the widelane's beyond kLongBaseline
constexpr double kVeryLongRmsLimit = 0.15;  // cycles, beyond kVeryLongBaseline
constexpr double kLongBaseline = 10000.0;   // m
constexpr double kVeryLongBaseline = 75000.0;
constexpr double kMetresPerKm = 1000.0;
constexpr double kL2Present = 0.001;      // cycles: a smaller L2 carrier is missing
constexpr double kDualShare = 0.8;        // of the epoch list with L2 for a dual snap
constexpr std::int32_t kDualMinGps = 5;   // GPS satellites with L2, base included
constexpr std::int32_t kMinSnapSats = 4;  // double differences of a snap
constexpr std::int32_t kPlainModel = 0;   // resolve_intersection's models: the record's carrier
constexpr std::int32_t kIonoModel = 3;
constexpr double kFreedAmbiguity = 10000.0;  // m^2 added to each ambiguity before a position fix
constexpr double kSnapPositionVar = 0.0004;  // m^2, the snapped position's observation
constexpr double kFixedAmbiguityVar = 1.0e-7;
constexpr double kLoosenedAmbiguityVar = 0.005;
constexpr double kIonoAbortRms = 5.0;  // cycles
constexpr double kNotGiven = -1.0;

void SetPos(pos_rec& p, const double* x) { std::copy(x, x + 3, p.pos); }

// The state list's GPS satellites (base included) with L2 at both stations.
std::int32_t CountGpsWithL2(const LegacyContext& c) {
  const sat_tables& t = c.tables;
  const std::int32_t states =
      std::min(c.lists.state_count, static_cast<std::int32_t>(kListEntries));
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < states; ++i) {
    const std::uint32_t prn = c.lists.dd_prn_list[i];
    if (prn < 1 || prn > static_cast<std::uint32_t>(kMaxGpsPrn)) continue;
    if (std::fabs(t.master_meas[prn].l2_phase) > kL2Present &&
        std::fabs(t.remote_meas[prn].l2_phase) > kL2Present) {
      ++count;
    }
  }
  return count;
}

void LooseAmbiguities(LegacyContext& c) {
  const std::int32_t states =
      std::min(c.lists.state_count, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t i = 1; i < states; ++i) c.matrices.P[6 + i][6 + i] += kFreedAmbiguity;
}

// The candidate loaded by the restore: the first of the table, with its
// satellites as the listed ones.
void KeepCandidate(LegacyContext& c, const qs_intersection& work, std::int32_t n,
                   const std::int32_t* prns) {
  c.tables.qs_table[0] = work;
  std::copy(prns, prns + n, c.otf.listed);
  c.otf.listed_count = n;
}

// The double-difference range of the entry at the known point, as
// ambiguities_from_position forms it.
double DdRange(const LegacyContext& c, const pos_rec* known, std::int32_t base, std::int32_t prn) {
  const pos_rec* m = c.tables.master_sats.get();
  const pos_rec* r = c.tables.remote_sats.get();
  return (station_distance(&c.master, &m[base]) - station_distance(known, &r[base])) -
         station_distance(&c.master, &m[prn]) + station_distance(known, &r[prn]);
}

}  // namespace

namespace {

// A step's answer that the snap goes on to its next step (snap_to_integer
// answers 0 or 1).
constexpr std::int32_t kSnapGoOn = -1;

// What the steps of one snap hand on.
struct snap_job {
  double t = 0.0;
  double given[3] = {};  // the entry's known point
  pos_rec known{};       // the point the integers are taken at
  InitexEntry* entry = nullptr;
  const char* label = nullptr;
  otf_epoch_rec* rec = nullptr;
  std::int32_t base = 0;
  bool verbose = false;
  double limit = kSnapRmsLimit;  // cycles, the RMS a snap must stay under
  bool dual = false;
  std::int32_t prns[kListEntries];
  std::int32_t ints[kListEntries];
};

// The position and RMS of the job's n integers (widelane or L1), the
// solution started at `from`; printed when verbose. False when it cannot
// be formed.
bool ResolveAt(LegacyContext& c, snap_job& j, std::int32_t n, const double* from, bool widelane,
               qs_intersection* work) {
  std::copy(j.ints, j.ints + n, work->amb);
  std::copy(from, from + 3, work->pos);
  if (resolve_intersection(c, j.rec, kPlainModel, n, j.prns, j.ints, nullptr, work) != 0) {
    return false;
  }
  if (!j.verbose) return true;
  if (widelane) {
    print_position(c, work->pos[0], work->pos[1], work->pos[2], kWidelaneLabel);
    log_format(c, kWidelaneRms, work->rms);
  } else {
    print_position(c, work->pos[0], work->pos[1], work->pos[2], kL1Label);
    log_format(c, kL1Rms, work->rms);
  }
  return true;
}

// The widelane integers at the known point and their solution. Beyond
// 10 km the baseline needs more: an iono snap where the ionosphere is
// processed, else (and beyond 75 km) a position fix at the widelane
// position. Otherwise a good widelane position is where the L1 integers are
// taken; a failed or poor widelane solution falls back to a
// single-frequency snap (not on a long baseline). 0 or 1 as
// snap_to_integer, or kSnapGoOn.
std::int32_t WidelaneSnap(LegacyContext& c, snap_job& j) {
  const proc_settings& s = c.settings;
  const double d = station_distance(&c.master, &c.remote);
  bool position_snap = false;
  bool iono = false;
  if (d > kVeryLongBaseline) {
    log_format(c, kVeryLong, d / kMetresPerKm);
    j.limit = kVeryLongRmsLimit;
    position_snap = true;
  } else if (d > kLongBaseline) {
    log_format(c, kLong, d / kMetresPerKm);
    j.limit = kLongRmsLimit;
    iono = true;
  }
  pos_rec& known = j.known;
  if (fill_otf_list(c, 1, j.base, known.pos[0], known.pos[1], known.pos[2], j.rec) != 0) return 1;
  const std::int32_t n = ambiguities_from_position(c, j.rec, 1, &known, j.prns, j.ints, nullptr);
  std::copy(j.prns, j.prns + kListEntries, c.otf.listed);
  c.otf.listed_count = n;
  // The snap's residuals are judged alone, not pooled with a search's.
  c.otf.dof = 0;
  if (n < kMinSnapSats) {
    log_message(c, kFewDual);
    j.dual = false;
    return kSnapGoOn;
  }
  if (calc_NA(c, j.rec, j.base, n, j.prns) != 0) {
    log_message(c, kWidelaneInversion);
    j.dual = false;
    return kSnapGoOn;
  }
  if (iono) {
    const bool iono_processing =
        s.iono_model == kIonoFree || (s.iono_model == kIonoRelative && c.run.rel_iono_engaged != 0);
    if (iono_processing) {
      if (iono_snap(c, j.rec, &known, n, j.prns, j.ints, j.limit, j.label) == 0) return 0;
      char reason[kLastErrorSize];
      std::snprintf(reason, sizeof reason, "%s", GetLastErrorText());
      log_message(c, reason);
      log_message(c, kIonoSnapFailed);
      return 1;
    }
    log_message(c, kNoIono);
    position_snap = true;
  }
  qs_intersection work{};
  if (!ResolveAt(c, j, n, j.given, true, &work)) return 1;
  if (!(work.rms < j.limit)) {
    log_format(c, kHighWidelaneRms, work.rms);
    j.dual = false;
    if (iono) {
      SetLastErrorText(kNoLongSingle);
      return 1;
    }
    return kSnapGoOn;
  }
  if (!position_snap) {
    SetPos(known, work.pos);
    if (j.verbose) log_message(c, kFromWidelane);
    return kSnapGoOn;
  }
  LooseAmbiguities(c);
  const double sd = j.entry->standardDeviation;
  position_update(c, work.pos[0], work.pos[1], work.pos[2], sd * sd);
  log_message(c, kLongDone);
  log_format(c, kWidelaneRms, work.rms);
  log_format(c, kStandardDeviation, sd);
  print_position(c, work.pos[0], work.pos[1], work.pos[2], kLongDf);
  const double* r = c.remote.pos;
  if (j.verbose) print_position(c, r[0], r[1], r[2], kAfterUpdate);
  report_fixed_position(c, j.t, j.label, work.pos[0], work.pos[1], work.pos[2], sd, kSnapKindLong,
                        work.rms);
  return 0;
}

// The L1 integers at the known point (or at the widelane position), their
// position and RMS judged alone; a good snap becomes the filter's position
// and ambiguities. 0 or 1 as snap_to_integer.
std::int32_t L1Snap(LegacyContext& c, snap_job& j) {
  pos_rec& known = j.known;
  if (fill_otf_list(c, 0, j.base, known.pos[0], known.pos[1], known.pos[2], j.rec) != 0) return 1;
  const std::int32_t n = ambiguities_from_position(c, j.rec, 0, &known, j.prns, j.ints, nullptr);
  if (n < kMinSnapSats) {
    SetLastErrorText(kFewSingle);
    return 1;
  }
  if (j.verbose) {
    log_format(c, kWavelength, j.rec->wavelength);
    for (std::int32_t i = 0; i < n; ++i)
      log_format(c, kL1Integer, j.prns[i], static_cast<long>(j.ints[i]));
  }

  if (calc_NA(c, j.rec, j.base, n, j.prns) != 0) {
    SetLastErrorText(kSnapInversion);
    return 1;
  }
  c.otf.dof = 0;
  qs_intersection work{};
  if (!ResolveAt(c, j, n, known.pos, false, &work)) return 1;

  const char* word = j.dual ? kDualWord : kSingleWord;
  if (!(work.rms <= j.limit)) {
    SetLastError(kHighL1Rms, word, work.rms);
    return 1;
  }
  log_format(c, kSnapDone, word, work.rms, EcefDistance(j.given, work.pos));
  print_position(c, work.pos[0], work.pos[1], work.pos[2], kSnapped);
  KeepCandidate(c, work, n, j.prns);
  position_update(c, work.pos[0], work.pos[1], work.pos[2], kSnapPositionVar);
  double at[3] = {known.pos[0], known.pos[1], known.pos[2]};
  restore_integer_position(c, &at[0], &at[1], &at[2], 0, kFixedAmbiguityVar, n, j.prns, 0);
  const double* r = c.remote.pos;
  if (j.verbose) print_position(c, r[0], r[1], r[2], kAfterUpdate);
  report_fixed_position(c, j.t, j.label, work.pos[0], work.pos[1], work.pos[2], kNotGiven,
                        j.dual ? kSnapKindDual : kSnapKindSingle, work.rms);
  return 0;
}

}  // namespace

std::int32_t snap_to_integer(LegacyContext& context, double t, double x, double y, double z,
                             InitexEntry* entry, const char* label) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  snap_job j;
  j.rec = c.fix_store.snap_record.get();
  if (j.rec == nullptr) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  j.t = t;
  j.entry = entry;
  j.label = label;
  j.verbose = s.verbose != 0;
  j.base = static_cast<std::int32_t>(c.lists.dd_prn_list[0]);
  j.given[0] = x;
  j.given[1] = y;
  j.given[2] = z;
  SetPos(j.known, j.given);

  // Dual frequency when most of the epoch's GPS satellites carry L2.
  if (s.dual_frequency != 0 && s.use_l2 != 0) {
    const std::int32_t with_l2 = CountGpsWithL2(c);
    if (with_l2 < kDualShare * c.lists.state_count || with_l2 < kDualMinGps) {
      log_message(c, kFewL2);
    } else {
      j.dual = true;
    }
  }
  if (j.dual) {
    if (const std::int32_t r = WidelaneSnap(c, j); r != kSnapGoOn) return r;
  }
  return L1Snap(c, j);
}

std::int32_t iono_snap(LegacyContext& context, const otf_epoch_rec* record, const pos_rec* known,
                       std::int32_t n, const std::int32_t* prns, const std::int32_t* nw,
                       double rms_limit, const char* label) {
  LegacyContext& c = context;
  constexpr double f1 = kGpsL1Freq;
  constexpr double f2 = kGpsL2Freq;
  double tolerance = kFixedAmbiguityVar;
  qs_intersection work{};
  std::copy(known->pos, known->pos + 3, work.pos);
  const std::int32_t base = record->sats[0].prn;
  std::int32_t n1[kListEntries] = {};
  std::int32_t n2[kListEntries] = {};
  const std::int32_t count = std::min(n, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t e = otf_entry_index(record, prns[k]);
    if (e < 0 || base <= 0 || base >= kSatSlots || prns[k] <= 0 || prns[k] >= kSatSlots) {
      SetLastError(kMissingPrn, prns[k]);
      return 1;
    }
    const otf_list_rec& s = record->sats[e];
    // What the widelane integer leaves of the widelane carrier at K, X
    // cycles, is the ionosphere's: an L1 delay of I1 m advances the
    // widelane by I1 f1 (f2 - f1) / (c f2) cycles, so I = I1 f1^2 / c and A
    // = I1 f1 (f1 + f2) / (c f2), the term both integers need.
    const double wide = nw[k] + s.obs;
    const double x = DdRange(c, known, base, prns[k]) / kWidelaneWavelength + wide;
    const double iono = x / (1.0 / f1 - 1.0 / f2);
    const double a = (f1 + f2) * iono / (f1 * f2);
    // Rounded, not truncated: a truncation leaves a noisy value one cycle
    // short whenever it falls just below its integer.
    n1[k] = static_cast<std::int32_t>(std::round(wide * f1 / (f1 - f2) - s.dd_l1 + a));
    n2[k] = static_cast<std::int32_t>(std::round(wide * f2 / (f1 - f2) - s.dd_l2 + a));
    if (c.settings.verbose != 0) {
      log_format(c, kIonoIntegers, prns[k], static_cast<long>(nw[k]), static_cast<long>(n1[k]),
                 static_cast<long>(n2[k]), a);
    }
  }
  // The candidate carries both integers: the restore loads them from it.
  std::copy(n1, n1 + count, work.amb);
  std::copy(n2, n2 + count, work.amb_l2);
  if (resolve_intersection(c, record, kIonoModel, count, prns, n1, n2, &work) != 0) return 1;
  print_position(c, work.pos[0], work.pos[1], work.pos[2], kIonoSnapLabel);
  if (c.settings.verbose != 0) log_format(c, kIonoSnapRms, work.rms);
  if (work.rms > kIonoAbortRms) {
    SetLastError(kRmsAbort, work.rms);
    return 1;
  }
  if (work.rms > rms_limit) {
    log_format(c, kRmsLoosened, work.rms);
    tolerance = kLoosenedAmbiguityVar;
  }
  KeepCandidate(c, work, count, prns);
  c.tables.qs_count = 1;
  position_update(c, work.pos[0], work.pos[1], work.pos[2], kSnapPositionVar);
  double* r = c.remote.pos;
  restore_integer_position(c, &r[0], &r[1], &r[2], 0, tolerance, count, prns, 1);
  report_fixed_position(c, record->time, label, work.pos[0], work.pos[1], work.pos[2], kNotGiven,
                        kSnapKindDual, work.rms);
  return 0;
}

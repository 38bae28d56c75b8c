#include "legacy/filter/cycle_slip.h"

#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/atmos_correction.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/message_log.h"

namespace {

// Messages of the slip test.
constexpr const char* kNoBase = "Fatal Error: No base satellite in cycle slip detector";
constexpr const char* kZeroInterval = "Warning: zero time interval in cycle slip detector";
constexpr const char* kGapReset = "Resetting bias on PRN: %d";
constexpr const char* kRepaired =
    "    Cycle slip of %.2lf corrected by %.1lf on prn %d (sub: %.5lf)";
constexpr const char* kNoL2 = "DD L2 phase data not available for PRN %d";
constexpr const char* kSmallL2Slip = "Warning: Small L2 cycle slip on %d, DPH = %.2lf";
constexpr const char* kL2Slip = "Warning: L2 cycle slip on %d, DPH = %.2lf";
constexpr const char* kDopplerSlip = "Warning: DOPPLER cycle slip on %d, DPH = %.2lf";
constexpr const char* kFineSlip = "Warning: FINE cycle slip on %d, DPH = %.2lf  DT:%.1lf";
constexpr const char* kLockSlip = "Warning: LOCKTIME cycle slip on %d";
constexpr const char* kDopplerLockSlip =
    "Warning: DOPPLER & LOCKTIME cycle slip on %d, DPH = %.2lf";
constexpr const char* kIonoFreeSlip = "Warning: Iono-free cycle slip on prn %d, DPH=%.2lf";
constexpr const char* kIonoFreeReset = "Warning: Iono-free ambiguity being reset for prn %d";
constexpr const char* kTooManyLockSlips =
    "Error: Unable to change base. Too many LOCKTIME cycle slips";
constexpr const char* kRebaseReset =
    "Resetting ambiguity state on PRN %d due to new base satellite";
constexpr const char* kEnteringStatic = "Entering STATIC via Occupation Mode";
constexpr const char* kOccupationReset = "Resetting bias on PRN %d";

// Settings words.
constexpr std::int32_t kTestDoppler = 0;  // CYCLE_TEST and STATIC_CYCLE_TEST
constexpr std::int32_t kTestLocktime = 1;
constexpr std::int32_t kTestBoth = 2;
constexpr std::int32_t kTestTrend = 3;  // STATIC_CYCLE_TEST only

// Kinds of slip found on one satellite; they add up.
constexpr std::int32_t kKindDoppler = 1;
constexpr std::int32_t kKindLocktime = 2;
constexpr std::int32_t kKindFine = 4;
constexpr std::int32_t kKindIonoFree = 10;
constexpr std::int32_t kKindIonoFreeReset = 20;

// Channel statuses.
constexpr std::uint8_t kContinuing = 0;
constexpr std::uint8_t kSlipped = 2;
constexpr std::uint8_t kCarried = 4;

constexpr int kAmbiguityState0 = 6;            // state of list entry i: 6 + i
constexpr int kClearedEntries = kListEntries;  // the channel limit, not the 32 states
constexpr double kKinematicTolFactor = 30.0;
constexpr double kMaxTestGap = 300.0;      // s, beyond it the ambiguity restarts
constexpr double kMaxFineGap = 46.0;       // s
constexpr double kRepairWindow = 0.035;    // cycles from the nearest integer
constexpr double kListedFineSlip = 5.0;    // cycles: smaller FINE slips are no base evidence
constexpr double kSmallL2Mark = 1024.0;    // cycles added to a small L2 slip in the slip list
constexpr double kSlipAgreement = 25.0;    // cycles
constexpr double kRatioGuard = 0.001;      // keeps the ratio finite
constexpr double kRatioAgreement = 0.001;  // relative
constexpr double kBaseSlipShare = 0.75;    // agreeing pairs, or high lock slips
constexpr double kHighLockMargin = 0.1658062789394613;  // rad, 9.5 degrees over ELEV_MASK
constexpr double kWeekFold = 300000.0;                  // s
constexpr double kAccumulatorMin = 0.05;                // m
constexpr double kAccumulatorMax = 10.0;                // m
constexpr double kLockRestart = 45.0;                   // s
constexpr double kHeldLockTime = 255.0;                 // s
constexpr std::uint32_t kMaxGps = static_cast<std::uint32_t>(kMaxGpsPrn);

double Fold(double dt) {
  if (dt > kWeekFold) return dt - kSecondsPerWeek;
  if (dt < -kWeekFold) return dt + kSecondsPerWeek;
  return dt;
}

void Copy3(double to[3], const double from[3]) {
  for (int k = 0; k < 3; ++k) to[k] = from[k];
}

double PrimaryWavelength(const LegacyContext& c) {
  return c.settings.l2_main != 0 ? kDdL2Wavelength : kDdL1Wavelength;
}

// The entry of `prn` in the state list (1 ..), 0 when it is none.
std::int32_t StateEntry(const LegacyContext& c, std::uint32_t prn) {
  const std::uint32_t* list = c.lists.dd_prn_list;
  for (std::int32_t i = 1; i < kListEntries && list[i] != 0; ++i) {
    if (list[i] == prn) return i;
  }
  return 0;
}

double* Diagonal(LegacyContext& c, std::int32_t entry) {
  if (c.matrices.P.get() == nullptr || entry < 1 || entry + kAmbiguityState0 >= kMaxStates)
    return nullptr;
  const std::int32_t state = entry + kAmbiguityState0;
  return &c.matrices.P[state][state];
}

void SetDiagonal(LegacyContext& c, std::int32_t entry, double value) {
  if (double* d = Diagonal(c, entry)) *d = value;
}

void ResetAmbiguity(LegacyContext& c, std::uint32_t prn, std::int32_t entry) {
  clear_ambiguity_covariance(c, prn);
  SetDiagonal(c, entry, kAmbiguityStartVariance);
}

// The double differences of one epoch's measurements.
struct dd_set {
  double l1 = 0.0;       // nominal cycles
  double doppler = 0.0;  // nominal cycles/s
  double l2 = 0.0;       // L2 cycles, 0 without all four L2 phases
  bool l2_ready = false;
  double iono_free = 0.0;  // nominal cycles
  bool iono_free_ok = false;
};

// (remote - master) of the satellite less (remote - master) of the base,
// each pair in metres of its own wavelength.
double ScaledDd(double ls, double ms, double rs, double lb, double mb, double rb) {
  return (rs - ms) * ls - (rb - mb) * lb;
}

dd_set FormDd(const LegacyContext& c, const sat_meas_rec* master, const sat_meas_rec* remote,
              std::uint32_t base, std::uint32_t prn) {
  double fs1 = 0.0, fs2 = 0.0, fb1 = 0.0, fb2 = 0.0;
  carrier_frequencies(c, static_cast<std::int32_t>(prn), &fs1, &fs2);
  carrier_frequencies(c, static_cast<std::int32_t>(base), &fb1, &fb2);
  const double ls = kSpeedOfLight / fs1, lb = kSpeedOfLight / fb1;
  const double ls2 = kSpeedOfLight / fs2, lb2 = kSpeedOfLight / fb2;
  const double lp = PrimaryWavelength(c);
  const sat_meas_rec& ms = master[prn];
  const sat_meas_rec& rs = remote[prn];
  const sat_meas_rec& mb = master[base];
  const sat_meas_rec& rb = remote[base];
  dd_set d;
  d.l1 = ScaledDd(ls, ms.phase, rs.phase, lb, mb.phase, rb.phase) / lp;
  d.doppler = ScaledDd(ls, ms.doppler, rs.doppler, lb, mb.doppler, rb.doppler) / lp;
  d.l2_ready = ms.l2_phase != 0.0 && rs.l2_phase != 0.0 && mb.l2_phase != 0.0 && rb.l2_phase != 0.0;
  if (d.l2_ready) {
    d.l2 = ScaledDd(ls2, ms.l2_phase, rs.l2_phase, lb2, mb.l2_phase, rb.l2_phase) / kDdL2Wavelength;
  }
  d.iono_free_ok =
      ms.iono_free_ok != 0 && rs.iono_free_ok != 0 && mb.iono_free_ok != 0 && rb.iono_free_ok != 0;
  if (d.iono_free_ok) {
    d.iono_free = ScaledDd(ls, ms.iono_free_phase, rs.iono_free_phase, lb, mb.iono_free_phase,
                           rb.iono_free_phase) /
                  lp;
  }
  return d;
}

// The double differences into a channel record; the iono-free ones only
// with the iono-free model.
void StoreDd(const LegacyContext& c, const dd_set& d, channel_rec& ch) {
  ch.dd_phase = d.l1;
  ch.dd_doppler = d.doppler;
  ch.dd_l2_phase = d.l2;
  if (c.settings.iono_model == kIonoFree) {
    ch.corrected_ok = d.iono_free_ok ? 1 : 0;
    if (d.iono_free_ok) ch.corrected_phase = d.iono_free;
  }
}

// The satellite's lock indicator fell since the previous epoch at either
// station (rose, in a reverse run).
bool LockDropped(const LegacyContext& c, std::uint32_t prn) {
  const sat_tables& t = c.tables;
  const std::uint32_t now[2] = {t.master_meas[prn].lock, t.remote_meas[prn].lock};
  const std::uint32_t before[2] = {t.prev_master_meas[prn].lock, t.prev_remote_meas[prn].lock};
  for (int k = 0; k < 2; ++k) {
    if (c.settings.reverse != 0 ? now[k] > before[k] : now[k] < before[k]) return true;
  }
  return false;
}

bool SizesAgree(double a, double b) {
  return std::fabs(a - b) < kSlipAgreement ||
         std::fabs(a / (b + kRatioGuard) - 1.0) < kRatioAgreement;
}

// What a state satellite had when the call began, for the undo of a base
// slip.
struct kept_state {
  std::uint8_t status;
  std::uint32_t slip_count;
};

// The sizes of the call's slips that may show a slip of the base.
struct slip_list {
  double sizes[kListEntries];
  std::int32_t count = 0;
  void add(double size) {
    if (count < kListEntries) sizes[count++] = size;
  }
};

// The message of a satellite's slip kinds.
void LogSlip(LegacyContext& c, std::int32_t kind, std::uint32_t prn, double dph_doppler,
             double dph_fine, double dph_iono_free) {
  const int p = static_cast<int>(prn);
  if (kind >= kKindIonoFreeReset) {
    log_format(c, kIonoFreeReset, p);
  } else if (kind >= kKindIonoFree) {
    log_format(c, kIonoFreeSlip, p, dph_iono_free);
  } else if (kind == kKindDoppler) {
    log_format(c, kDopplerSlip, p, dph_doppler);
  } else if (kind == kKindFine) {
    log_format(c, kFineSlip, p, dph_fine, c.slips.fine_dt);
  } else if (kind == kKindLocktime) {
    log_format(c, kLockSlip, p);
  } else if (kind == kKindDoppler + kKindLocktime) {
    log_format(c, kDopplerLockSlip, p, dph_doppler);
  }
}

// The agreeing pairs of the slip list when more than 75 % agree, else 0.
std::int32_t AgreeingPairs(const slip_list& list) {
  std::int32_t pairs = 0, agreeing = 0;
  for (std::int32_t a = 0; a < list.count; ++a) {
    for (std::int32_t b = a + 1; b < list.count; ++b) {
      ++pairs;
      if (SizesAgree(list.sizes[a], list.sizes[b])) ++agreeing;
    }
  }
  if (pairs == 0) return 0;
  return static_cast<double>(agreeing) / static_cast<double>(pairs) > kBaseSlipShare ? agreeing : 0;
}

}  // namespace

void clear_ambiguity_covariance(LegacyContext& context, std::uint32_t prn) {
  const std::int32_t entry = StateEntry(context, prn);
  if (entry == 0 || context.matrices.P.get() == nullptr) return;
  const std::int32_t state = entry + kAmbiguityState0;
  if (state >= kMaxStates) return;
  row_matrix& P = context.matrices.P;
  for (std::int32_t j = 0; j < kClearedEntries; ++j) {
    P[state][j] = 0.0;
    P[j][state] = 0.0;
  }
}

std::int32_t fine_slip_predict(LegacyContext& context, std::uint32_t base_prn, std::uint32_t prn,
                               const double remote[3], channel_rec& current,
                               const channel_rec& saved, double* l1, double* l2) {
  LegacyContext& c = context;
  const pos_rec* at_master = c.tables.master_sats.get();
  const pos_rec* at_remote = c.tables.remote_sats.get();
  channel_rec& base_now = c.tables.channels[base_prn];
  const channel_rec& base_saved = c.tables.saved_channels[base_prn];
  const double* m = c.master.pos;
  const double dt = current.dd_time - saved.dd_time;
  c.slips.fine_dt = dt;
  *l1 = 0.0;
  *l2 = 0.0;
  if (std::fabs(dt) < kMaxFineGap &&
      std::fabs(dt) == std::fabs(current.last_slip_test - saved.last_slip_test) &&
      saved.base_prn == base_prn) {
    // The change of the geometry alone, both epochs seen from today's
    // stations: the carrier falls by what the range grows, so without a
    // slip e1 is only noise.
    const double now =
        (EcefHypotDistance(remote, at_remote[prn].pos) - EcefHypotDistance(m, at_master[prn].pos)) -
        (EcefHypotDistance(remote, at_remote[base_prn].pos) -
         EcefHypotDistance(m, at_master[base_prn].pos));
    const double before =
        (EcefHypotDistance(remote, saved.remote_term) - EcefHypotDistance(m, saved.master_term)) -
        (EcefHypotDistance(remote, base_saved.remote_term) -
         EcefHypotDistance(m, base_saved.master_term));
    const double d_rho = now - before;
    const double lp = PrimaryWavelength(c);
    const double e1 = lp * (current.dd_phase - (saved.dd_phase - current.fine_repair)) + d_rho;
    *l1 = -e1 / lp;
    const auto accumulate = [](double e, double* acc) {
      if (std::fabs(e) >= kAccumulatorMax) {
        *acc = 0.0;
      } else if (std::fabs(e) > kAccumulatorMin) {
        *acc += e;
      }
    };
    accumulate(e1, &current.repair_acc_l1);
    if (c.settings.use_l2 != 0) {
      const double e2 = kDdL2Wavelength * (current.dd_l2_phase - saved.dd_l2_phase) + d_rho;
      *l2 = -e2 / kDdL2Wavelength;
      accumulate(e2, &current.repair_acc_l2);
    }
  }
  Copy3(current.master_term, at_master[prn].pos);
  Copy3(current.remote_term, at_remote[prn].pos);
  Copy3(base_now.master_term, at_master[base_prn].pos);
  Copy3(base_now.remote_term, at_remote[base_prn].pos);
  return 0;
}

std::int32_t rebase_ambiguity(LegacyContext& context, std::uint32_t prn, std::uint32_t new_base,
                              std::int32_t state_index, std::int32_t quiet) {
  LegacyContext& c = context;
  channel_rec& cur = c.tables.channels[prn];
  channel_rec& saved = c.tables.saved_channels[prn];
  const channel_rec& base_saved = c.tables.saved_channels[new_base];
  if (saved.base_prn == 0) return kRebaseNoBase;
  if (saved.base_prn != base_saved.base_prn) {
    if (c.settings.verbose != 0 && quiet == 0) log_format(c, kRebaseReset, static_cast<int>(prn));
    return kRebaseOtherBase;
  }
  if (saved.dd_time != base_saved.dd_time) return kRebaseOtherTime;

  // The previous epoch's double differences against the new base, so that
  // the tests of this epoch compare like with like.
  StoreDd(
      c, FormDd(c, c.tables.prev_master_meas.get(), c.tables.prev_remote_meas.get(), new_base, prn),
      saved);
  // An ambiguity against the old base o is N(s, o) = N(s) - N(o) of the
  // single differences, so against b it is N(s, o) - N(b, o).
  cur.float_amb = saved.float_amb - base_saved.float_amb;
  if (c.settings.iono_model == kIonoRelative && saved.rel_iono_active != 0) {
    // The correction against b at the previous epoch is the difference of
    // both corrections against o; it goes on from the recomputed carriers.
    const double base_corr = base_saved.rel_iono_active != 0 ? base_saved.rel_iono_corr : 0.0;
    const double corr = saved.rel_iono_corr - base_corr;
    for (channel_rec* ch : {&cur, &saved}) {
      ch->dd_phase_ref = saved.dd_phase;
      ch->dd_l2_phase_ref = saved.dd_l2_phase;
      ch->sd_iono_ref = corr;
      ch->rel_iono_corr = corr;
      ch->rel_iono_active = 1;
    }
  }
  SetDiagonal(c, state_index, cur.carried_amb_var + c.tables.channels[new_base].carried_amb_var);
  if (cur.fine_repair != 0.0) {
    cur.dd_phase -= cur.fine_repair;
    cur.fine_repair = 0.0;
    SetDiagonal(c, state_index, kAmbiguityStartVariance);
  }
  return kRebaseDone;
}

namespace {

// What one call of the slip test carries from satellite to satellite.
struct slip_pass {
  std::int32_t repair = 0;  // FINE slips near an integer are repaired
  std::int32_t quiet = 0;   // no messages
  std::int32_t l2_test = 0;
  std::int32_t kinematic = 0;
  double epoch = 0.0;
  double tol = 0.0;  // cycles, the slip tolerance of the epoch's motion
  std::uint32_t base = 0;
  bool doppler_test = false;
  bool lock_test = false;
  kept_state kept[kListEntries] = {};  // for the undo of a base slip
  slip_list slips;
  std::int32_t tested = 0;
  std::int32_t slipped = 0;
  std::int32_t high_lock = 0;  // high satellites whose lock fell with another slip kind
};

// One satellite of the state list under test.
struct sat_test {
  std::uint32_t prn = 0;
  std::int32_t entry = 0;  // its index in the state list
  channel_rec* cur = nullptr;
  const channel_rec* saved = nullptr;  // the channel at the previous epoch
  double dt = 0.0;                     // s since the previous epoch, signed
  dd_set dd;
  double dph = 0.0;  // FINE trend prediction's miss, cycles
  std::int32_t kind = 0;
  bool fine_event = false;
  std::int32_t listed_before = 0;  // the slip list's length before this satellite
  double dph_doppler = 0.0;
  double dph_iono_free = 0.0;
};

// A slip: the ambiguity restarts, the counter of the frequency grows.
void MarkSlip(LegacyContext& c, sat_test& x, std::uint32_t* counter) {
  ResetAmbiguity(c, x.prn, x.entry);
  x.cur->status = kSlipped;
  ++*counter;
}

// The satellite's double differences of this epoch into its channel, the
// FINE trend's prediction, and the phase history moved on by one epoch.
void FormSatellite(LegacyContext& c, const slip_pass& p, sat_test& x) {
  channel_rec& cur = *x.cur;
  const channel_rec& saved = *x.saved;
  cur.dd_time = p.epoch;
  cur.last_slip_test = p.epoch;
  cur.base_prn = p.base;
  x.dt = Fold(p.epoch - saved.dd_time);
  x.dd = FormDd(c, c.tables.master_meas.get(), c.tables.remote_meas.get(), p.base, x.prn);
  StoreDd(c, x.dd, cur);
  double dph_l2 = 0.0;
  fine_slip_predict(c, p.base, x.prn, c.remote.pos, cur, saved, &x.dph, &dph_l2);
  if (p.repair != 0 && x.prn <= kMaxGps) cur.dd_phase += cur.fine_repair;
  for (int k = 3; k > 0; --k) {
    cur.phase_history[k] = cur.phase_history[k - 1];
    cur.time_history[k] = cur.time_history[k - 1];
    cur.base_history[k] = cur.base_history[k - 1];
  }
  cur.phase_history[0] = saved.dd_phase;
  cur.time_history[0] = saved.dd_time;
  cur.base_history[0] = saved.base_prn;
}

// Whether the satellite is tested at all: an ambiguity carried from another
// base moves to this one first (restarted when it cannot), a satellite that
// is not continuing is not tested, and after a long gap the ambiguity
// simply restarts.
bool TakesTest(LegacyContext& c, const slip_pass& p, sat_test& x) {
  channel_rec& cur = *x.cur;
  if (cur.status == kCarried) {
    cur.tested_epochs = 0;
    if (rebase_ambiguity(c, x.prn, p.base, x.entry, p.quiet) != kRebaseDone) {
      // Restarted: a later epoch must not try the move again.
      SetDiagonal(c, x.entry, kAmbiguityStartVariance);
      ++cur.slip_count;
      cur.status = kSlipped;
      return false;
    }
    cur.status = kContinuing;
  } else if (cur.status != kContinuing) {
    cur.tested_epochs = 0;
    return false;
  }
  if (x.dt == 0.0) log_message(c, kZeroInterval);
  if (std::fabs(x.dt) > kMaxTestGap) {
    ResetAmbiguity(c, x.prn, x.entry);
    if (p.quiet == 0) log_format(c, kGapReset, static_cast<int>(x.prn));
    ++cur.slip_count;
    cur.tested_epochs = 0;
    return false;
  }
  ++cur.tested_epochs;
  return true;
}

// The FINE test of static epochs: the carrier against its trend; a miss
// close to a whole number of cycles is repaired when asked, any other is a
// slip (a large one also counts as evidence of a base slip).
void FineTest(LegacyContext& c, slip_pass& p, sat_test& x) {
  const double size = std::fabs(x.dph);
  if (!(size > c.settings.trend_cycle_tol)) return;
  channel_rec& cur = *x.cur;
  x.fine_event = true;
  double frac = size - std::trunc(size);
  if (frac > 0.5) frac = 1.0 - frac;
  if (p.repair != 0 && frac < kRepairWindow) {
    const double n = std::copysign(std::trunc(size + 0.5), x.dph);
    cur.fine_repair += n;
    cur.dd_phase += n;
    c.slips.repair[x.prn] = n;
    if (p.quiet == 0 || c.lists.solutions_written == 0)
      log_format(c, kRepaired, x.dph, n, static_cast<int>(x.prn), frac);
    return;
  }
  x.kind = kKindFine;
  cur.tested_epochs = 0;
  if (size > kListedFineSlip) p.slips.add(x.dph);
  MarkSlip(c, x, &cur.slip_count);
}

// The carrier against the mean Doppler over the step (dt keeps its sign in
// a reverse run); with the iono-free model the corrected carrier too, which
// restarts when either epoch lacks it.
void DopplerTest(LegacyContext& c, slip_pass& p, sat_test& x) {
  channel_rec& cur = *x.cur;
  const channel_rec& saved = *x.saved;
  const double d = 0.5 * (saved.dd_doppler + cur.dd_doppler);
  x.dph_doppler = std::fabs(cur.dd_phase - (d * x.dt + saved.dd_phase));
  if (x.dph_doppler > p.tol) {
    x.kind = kKindDoppler;
    p.slips.add(x.dph_doppler);
    MarkSlip(c, x, &cur.slip_count);
  }
  if (c.settings.iono_model != kIonoFree) return;
  if (saved.corrected_ok == 0 || cur.corrected_ok == 0) {
    x.kind += kKindIonoFreeReset;
    MarkSlip(c, x, &cur.l2_slip_count);
    return;
  }
  x.dph_iono_free = std::fabs(cur.corrected_phase - (d * x.dt + saved.corrected_phase));
  if (x.dph_iono_free > p.tol && x.kind == 0) {
    x.kind = kKindIonoFree;
    MarkSlip(c, x, &cur.l2_slip_count);
    p.slips.add(x.dph_iono_free);
  }
}

// The L2 carrier against the L1 Doppler scaled to L2; a small slip the
// Doppler cannot see shows in the geometry-free change. With the iono-free
// model an L2 slip restarts the ambiguity.
void L2Test(LegacyContext& c, slip_pass& p, sat_test& x) {
  const proc_settings& s = c.settings;
  channel_rec& cur = *x.cur;
  const channel_rec& saved = *x.saved;
  const int prn = static_cast<int>(x.prn);
  if (!x.dd.l2_ready) {
    ++cur.l2_slip_count;
    if (s.verbose != 0) log_format(c, kNoL2, prn);
    return;
  }
  const double predicted =
      (saved.dd_doppler + cur.dd_doppler) * kDdL1Wavelength / 2.0 / kDdL2Wavelength * x.dt;
  const double dph2 = std::fabs(cur.dd_l2_phase - (predicted + saved.dd_l2_phase));
  if (!(dph2 <= p.tol)) {
    ++cur.l2_slip_count;
    if (p.quiet == 0) log_format(c, kL2Slip, prn, dph2);
    if (s.iono_model == kIonoFree) {
      ResetAmbiguity(c, x.prn, x.entry);
      cur.status = kSlipped;
    }
    return;
  }
  // Geometry-free change in primary cycles: range and clocks cancel, the
  // ionosphere drifts slowly and an L2 slip shows whole.
  const double f = s.l2_main != 0 ? kGpsL2Freq : kGpsL1Freq;
  const double g = (cur.dd_phase - f * cur.dd_l2_phase / kGpsL2Freq) -
                   (saved.dd_phase - f * saved.dd_l2_phase / kGpsL2Freq);
  if (!(std::fabs(g) > static_cast<double>(s.l2_slip_tol))) return;
  ++cur.l2_slip_count;
  if (p.quiet == 0) log_format(c, kSmallL2Slip, prn, g);
  if (s.iono_model == kIonoFree) {
    ResetAmbiguity(c, x.prn, x.entry);
    cur.status = kSlipped;
    // One size per satellite: an L1 slip of the base shows here too, and a
    // second, marked size would outvote the sizes that agree.
    if (p.slips.count == x.listed_before) p.slips.add(g + kSmallL2Mark);
  }
}

// The lock indicators: a fall at either station is a slip; a high
// satellite slipping in more than one way counts against a base slip.
void LockTest(LegacyContext& c, slip_pass& p, sat_test& x) {
  channel_rec& cur = *x.cur;
  if (LockDropped(c, x.prn)) {
    cur.status = kSlipped;
    ResetAmbiguity(c, x.prn, x.entry);
    if (x.kind == 0) ++cur.slip_count;
    x.kind += kKindLocktime;
  }
  if (c.tables.remote_sats[x.prn].elevation > c.settings.elev_mask + kHighLockMargin &&
      x.kind > 1) {
    ++p.high_lock;
  }
}

// Every test of one satellite of the state list, its slips reported.
void TestSatellite(LegacyContext& c, slip_pass& p, std::int32_t entry) {
  const std::uint32_t prn = c.lists.dd_prn_list[entry];
  if (prn >= static_cast<std::uint32_t>(kSatSlots)) return;
  sat_test x;
  x.prn = prn;
  x.entry = entry;
  x.cur = &c.tables.channels[prn];
  x.saved = &c.tables.saved_channels[prn];
  p.kept[entry] = {x.cur->status, x.cur->slip_count};
  ++p.tested;
  FormSatellite(c, p, x);
  if (!TakesTest(c, p, x)) return;

  const proc_settings& s = c.settings;
  x.listed_before = p.slips.count;
  const bool fine = p.kinematic == 0 && c.slips.prev_kinematic == 0 &&
                    s.static_cycle_test == kTestTrend && std::fabs(x.dt) < kMaxFineGap &&
                    prn <= kMaxGps;
  if (fine) {
    FineTest(c, p, x);
  } else if (p.doppler_test) {
    DopplerTest(c, p, x);
  }
  if (p.l2_test != 0) L2Test(c, p, x);
  if (p.lock_test && !x.fine_event) LockTest(c, p, x);
  if (x.kind != 0) {
    x.cur->tested_epochs = 0;
    if (p.quiet == 0) LogSlip(c, x.kind, prn, x.dph_doppler, x.dph, x.dph_iono_free);
    ++p.slipped;
  }
}

// Every satellite slipping alike means the base slipped: the satellites'
// slips are undone (status, counters, variances and FINE repairs) and the
// base takes the blame.
bool BaseSlippedAlike(LegacyContext& c, const slip_pass& p) {
  const std::int32_t others = c.lists.state_count - 1;
  if (!p.doppler_test || p.slips.count < others || p.slips.count < 2) return false;
  const std::int32_t agreeing = AgreeingPairs(p.slips);
  if (agreeing <= 0) return false;
  sat_tables& t = c.tables;
  cycle_slip_state& st = c.slips;
  const std::uint32_t* list = c.lists.dd_prn_list;
  for (std::int32_t i = 1; i < kListEntries && list[i] != 0; ++i) {
    const std::uint32_t prn = list[i];
    if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    channel_rec& ch = t.channels[prn];
    SetDiagonal(c, i, ch.carried_amb_var);
    ch.status = p.kept[i].status;
    ch.slip_count = p.kept[i].slip_count;
  }
  t.channels[p.base].carried_amb_var = kAmbiguityStartVariance;
  st.slips_real += static_cast<std::uint32_t>(agreeing);
  for (std::size_t q = 1; q < static_cast<std::size_t>(kSatSlots); ++q) {
    if (st.repair[q] == 0.0) continue;
    t.channels[q].dd_phase -= st.repair[q];
    t.channels[q].fine_repair -= st.repair[q];
  }
  t.channels[p.base].fine_repair = 0.0;
  return true;
}

// The base's own lock indicator fell: a base slip, unless too many high
// satellites lost lock too (then the base cannot be changed), and the
// satellites keep their ambiguities.
bool BaseLockDropped(LegacyContext& c, const slip_pass& p) {
  if (!p.lock_test || !LockDropped(c, p.base)) return false;
  cycle_slip_state& st = c.slips;
  ++st.slips_found;
  const std::int32_t others = c.lists.state_count - 1;
  if (static_cast<double>(p.high_lock) > kBaseSlipShare * static_cast<double>(others)) {
    if (p.quiet == 0) log_message(c, kTooManyLockSlips);
    return false;
  }
  ++st.slips_real;
  const std::uint32_t* list = c.lists.dd_prn_list;
  for (std::int32_t i = 1; i < kListEntries && list[i] != 0; ++i) {
    const std::uint32_t prn = list[i];
    if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    SetDiagonal(c, i, c.tables.channels[prn].carried_amb_var);
    c.tables.channels[prn].status = kContinuing;
  }
  return true;
}

}  // namespace

std::int32_t dd_cycle_slip(LegacyContext& context, std::int32_t repair, std::int32_t quiet,
                           std::int32_t l2_test, std::int32_t kinematic) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  cycle_slip_state& st = c.slips;
  const std::uint32_t* list = c.lists.dd_prn_list;
  for (double& r : st.repair) r = 0.0;
  slip_pass p;
  p.repair = repair;
  p.quiet = quiet;
  p.l2_test = l2_test;
  p.kinematic = kinematic;
  p.epoch = c.lists.epoch_time;
  p.tol = static_cast<double>(s.cycle_tol);
  if (kinematic != 0) p.tol *= kKinematicTolFactor;
  p.base = list[0];
  if (p.base == 0 || p.base >= static_cast<std::uint32_t>(kSatSlots)) {
    SetLastErrorText(kNoBase);
    return kSlipOnBase;
  }
  c.tables.channels[p.base].fine_repair = 0.0;
  p.doppler_test = s.cycle_test == kTestDoppler || s.cycle_test == kTestBoth;
  p.lock_test = s.cycle_test == kTestLocktime || s.cycle_test == kTestBoth;

  for (std::int32_t i = 1; i < kListEntries && list[i] != 0; ++i) TestSatellite(c, p, i);

  // The counts of the run's summary: slips count as real unless nearly
  // every satellite slipped, which points at the base.
  st.slips_found += static_cast<std::uint32_t>(p.slipped);
  if (p.tested - p.slipped > 2 || (kinematic != 0 && s.occupation != 0))
    st.slips_real += static_cast<std::uint32_t>(p.slipped);
  if (BaseSlippedAlike(c, p) || BaseLockDropped(c, p)) return kSlipOnBase;
  st.prev_kinematic = kinematic;
  return kSlipNoBaseSlip;
}

void enter_static_occupation(LegacyContext& context) {
  LegacyContext& c = context;
  log_message(c, kEnteringStatic);
  double gap = kSecondsPerWeek;
  if (c.lists.static_epochs != 0)
    gap = std::fabs(Fold(c.lists.epoch_time - c.lists.last_static_time));
  const std::uint32_t* list = c.lists.dd_prn_list;
  for (std::int32_t i = 1; i < kListEntries && list[i] != 0; ++i) {
    const std::uint32_t prn = list[i];
    if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    channel_rec& ch = c.tables.channels[prn];
    if (!(std::fabs(ch.lock_time) < gap)) continue;
    ++ch.slip_count;
    if (double* d = Diagonal(c, i)) *d += kAmbiguityStartVariance;
    log_format(c, kOccupationReset, static_cast<int>(prn));
  }
}

void update_lock_times(LegacyContext& context) {
  LegacyContext& c = context;
  const std::uint32_t* list = c.lists.dd_prn_list;
  const bool held = c.settings.remote_held != 0 && c.lists.epochs_processed == 0;
  for (std::int32_t i = 0; i < kListEntries && list[i] != 0; ++i) {
    const std::uint32_t prn = list[i];
    if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    channel_rec& ch = c.tables.channels[prn];
    const channel_rec& saved = c.tables.saved_channels[prn];
    ch.lock_stamp = c.lists.epoch_time;
    if (held) {
      ch.lock_time = kHeldLockTime;
    } else if (i >= 1 && ch.slip_count == saved.slip_count) {
      // Unfolded at a week's end: the lock restarts there.
      const double dt = std::fabs(ch.lock_stamp - saved.lock_stamp);
      if (dt == 0.0) {
        ch.lock_time = saved.lock_time;
      } else if (dt >= kLockRestart) {
        ch.lock_time = 0.0;
      } else {
        ch.lock_time = saved.lock_time + dt;
      }
    } else {
      ch.lock_time = 0.0;
    }
  }
}

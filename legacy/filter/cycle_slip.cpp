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

std::int32_t dd_cycle_slip(LegacyContext& context, std::int32_t repair, std::int32_t quiet,
                           std::int32_t l2_test, std::int32_t kinematic) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  cycle_slip_state& st = c.slips;
  sat_tables& t = c.tables;
  const std::uint32_t* list = c.lists.dd_prn_list;
  const double epoch = c.lists.epoch_time;

  // 1.
  for (double& r : st.repair) r = 0.0;
  double tol = static_cast<double>(s.cycle_tol);
  if (kinematic != 0) tol *= kKinematicTolFactor;
  const std::uint32_t base = list[0];
  if (base == 0 || base >= static_cast<std::uint32_t>(kSatSlots)) {
    SetLastErrorText(kNoBase);
    return kSlipOnBase;
  }
  t.channels[base].fine_repair = 0.0;

  const bool doppler_test = s.cycle_test == kTestDoppler || s.cycle_test == kTestBoth;
  const bool lock_test = s.cycle_test == kTestLocktime || s.cycle_test == kTestBoth;
  kept_state kept[kListEntries] = {};
  slip_list slips;
  std::int32_t tested = 0, slipped = 0, high_lock = 0;

  // 2.
  for (std::int32_t i = 1; i < kListEntries && list[i] != 0; ++i) {
    const std::uint32_t prn = list[i];
    if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    channel_rec& cur = t.channels[prn];
    const channel_rec& saved = t.saved_channels[prn];
    kept[i] = {cur.status, cur.slip_count};
    ++tested;
    // 2.1-2.2
    cur.dd_time = epoch;
    cur.last_slip_test = epoch;
    cur.base_prn = base;
    const double dt = Fold(epoch - saved.dd_time);
    const dd_set dd = FormDd(c, t.master_meas.get(), t.remote_meas.get(), base, prn);
    StoreDd(c, dd, cur);
    // 2.3-2.5
    double dph = 0.0, dph_l2 = 0.0;
    fine_slip_predict(c, base, prn, c.remote.pos, cur, saved, &dph, &dph_l2);
    if (repair != 0 && prn <= kMaxGps) cur.dd_phase += cur.fine_repair;
    for (int k = 3; k > 0; --k) {
      cur.phase_history[k] = cur.phase_history[k - 1];
      cur.time_history[k] = cur.time_history[k - 1];
      cur.base_history[k] = cur.base_history[k - 1];
    }
    cur.phase_history[0] = saved.dd_phase;
    cur.time_history[0] = saved.dd_time;
    cur.base_history[0] = saved.base_prn;
    // 2.6
    if (cur.status == kCarried) {
      cur.tested_epochs = 0;
      if (rebase_ambiguity(c, prn, base, i, quiet) != kRebaseDone) {
        // Restarted: a later epoch must not try the move again.
        SetDiagonal(c, i, kAmbiguityStartVariance);
        ++cur.slip_count;
        cur.status = kSlipped;
        continue;
      }
      cur.status = kContinuing;
    } else if (cur.status != kContinuing) {
      cur.tested_epochs = 0;
      continue;
    }
    // 2.7
    if (dt == 0.0) log_message(c, kZeroInterval);
    if (std::fabs(dt) > kMaxTestGap) {
      ResetAmbiguity(c, prn, i);
      if (quiet == 0) log_format(c, kGapReset, static_cast<int>(prn));
      ++cur.slip_count;
      cur.tested_epochs = 0;
      continue;
    }
    ++cur.tested_epochs;

    std::int32_t kind = 0;
    bool fine_event = false;
    const std::int32_t listed_before = slips.count;
    double dph_doppler = 0.0, dph_iono_free = 0.0;
    const auto slip = [&](std::uint32_t* counter) {
      ResetAmbiguity(c, prn, i);
      cur.status = kSlipped;
      ++*counter;
    };
    // 2.8
    const bool fine = kinematic == 0 && st.prev_kinematic == 0 &&
                      s.static_cycle_test == kTestTrend && std::fabs(dt) < kMaxFineGap &&
                      prn <= kMaxGps;
    if (fine) {
      const double size = std::fabs(dph);
      if (size > s.trend_cycle_tol) {
        fine_event = true;
        double frac = size - std::trunc(size);
        if (frac > 0.5) frac = 1.0 - frac;
        if (repair != 0 && frac < kRepairWindow) {
          const double n = std::copysign(std::trunc(size + 0.5), dph);
          cur.fine_repair += n;
          cur.dd_phase += n;
          st.repair[prn] = n;
          if (quiet == 0 || c.lists.solutions_written == 0)
            log_format(c, kRepaired, dph, n, static_cast<int>(prn), frac);
        } else {
          kind = kKindFine;
          cur.tested_epochs = 0;
          if (size > kListedFineSlip) slips.add(dph);
          slip(&cur.slip_count);
        }
      }
    } else if (doppler_test) {
      // 2.9: the carrier against the mean Doppler over the step (dt keeps
      // its sign in a reverse run).
      const double d = 0.5 * (saved.dd_doppler + cur.dd_doppler);
      dph_doppler = std::fabs(cur.dd_phase - (d * dt + saved.dd_phase));
      if (dph_doppler > tol) {
        kind = kKindDoppler;
        slips.add(dph_doppler);
        slip(&cur.slip_count);
      }
      if (s.iono_model == kIonoFree) {
        if (saved.corrected_ok == 0 || cur.corrected_ok == 0) {
          kind += kKindIonoFreeReset;
          slip(&cur.l2_slip_count);
        } else {
          dph_iono_free = std::fabs(cur.corrected_phase - (d * dt + saved.corrected_phase));
          if (dph_iono_free > tol && kind == 0) {
            kind = kKindIonoFree;
            slip(&cur.l2_slip_count);
            slips.add(dph_iono_free);
          }
        }
      }
    }
    // 2.10
    if (l2_test != 0) {
      if (!dd.l2_ready) {
        ++cur.l2_slip_count;
        if (s.verbose != 0) log_format(c, kNoL2, static_cast<int>(prn));
      } else {
        const double predicted =
            (saved.dd_doppler + cur.dd_doppler) * kDdL1Wavelength / 2.0 / kDdL2Wavelength * dt;
        const double dph2 = std::fabs(cur.dd_l2_phase - (predicted + saved.dd_l2_phase));
        if (dph2 <= tol) {
          // Geometry-free change in primary cycles: range and clocks cancel,
          // the ionosphere drifts slowly and an L2 slip shows whole.
          const double f = s.l2_main != 0 ? kGpsL2Freq : kGpsL1Freq;
          const double x = (cur.dd_phase - f * cur.dd_l2_phase / kGpsL2Freq) -
                           (saved.dd_phase - f * saved.dd_l2_phase / kGpsL2Freq);
          if (std::fabs(x) > static_cast<double>(s.l2_slip_tol)) {
            ++cur.l2_slip_count;
            if (quiet == 0) log_format(c, kSmallL2Slip, static_cast<int>(prn), x);
            if (s.iono_model == kIonoFree) {
              ResetAmbiguity(c, prn, i);
              cur.status = kSlipped;
              // One size per satellite: an L1 slip of the base shows here
              // too, and a second, marked size would outvote the sizes
              // that agree.
              if (slips.count == listed_before) slips.add(x + kSmallL2Mark);
            }
          }
        } else {
          ++cur.l2_slip_count;
          if (quiet == 0) log_format(c, kL2Slip, static_cast<int>(prn), dph2);
          if (s.iono_model == kIonoFree) {
            ResetAmbiguity(c, prn, i);
            cur.status = kSlipped;
          }
        }
      }
    }
    // 2.11
    if (lock_test && !fine_event) {
      if (LockDropped(c, prn)) {
        cur.status = kSlipped;
        ResetAmbiguity(c, prn, i);
        if (kind == 0) ++cur.slip_count;
        kind += kKindLocktime;
      }
      if (t.remote_sats[prn].elevation > s.elev_mask + kHighLockMargin && kind > 1) ++high_lock;
    }
    // 2.12
    if (kind != 0) {
      cur.tested_epochs = 0;
      if (quiet == 0) LogSlip(c, kind, prn, dph_doppler, dph, dph_iono_free);
      ++slipped;
    }
  }

  // 3.
  st.slips_found += static_cast<std::uint32_t>(slipped);
  if (tested - slipped > 2 || (kinematic != 0 && s.occupation != 0))
    st.slips_real += static_cast<std::uint32_t>(slipped);

  const std::int32_t others = c.lists.state_count - 1;
  // 4. Every satellite slipping alike: the base slipped.
  if (doppler_test && slips.count >= others && slips.count >= 2) {
    const std::int32_t agreeing = AgreeingPairs(slips);
    if (agreeing > 0) {
      for (std::int32_t i = 1; i < kListEntries && list[i] != 0; ++i) {
        const std::uint32_t prn = list[i];
        if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
        channel_rec& ch = t.channels[prn];
        SetDiagonal(c, i, ch.carried_amb_var);
        ch.status = kept[i].status;
        ch.slip_count = kept[i].slip_count;
      }
      t.channels[base].carried_amb_var = kAmbiguityStartVariance;
      st.slips_real += static_cast<std::uint32_t>(agreeing);
      for (std::size_t p = 1; p < static_cast<std::size_t>(kSatSlots); ++p) {
        if (st.repair[p] == 0.0) continue;
        t.channels[p].dd_phase -= st.repair[p];
        t.channels[p].fine_repair -= st.repair[p];
      }
      t.channels[base].fine_repair = 0.0;
      return kSlipOnBase;
    }
  }
  // 5. The base's own lock indicator fell.
  if (lock_test && LockDropped(c, base)) {
    ++st.slips_found;
    if (static_cast<double>(high_lock) > kBaseSlipShare * static_cast<double>(others)) {
      if (quiet == 0) log_message(c, kTooManyLockSlips);
    } else {
      ++st.slips_real;
      for (std::int32_t i = 1; i < kListEntries && list[i] != 0; ++i) {
        const std::uint32_t prn = list[i];
        if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
        SetDiagonal(c, i, t.channels[prn].carried_amb_var);
        t.channels[prn].status = kContinuing;
      }
      return kSlipOnBase;
    }
  }
  // 6.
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

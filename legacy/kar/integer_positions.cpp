/*
 * Loads resolved or given ambiguities, and the position that belongs to them, into the Kalman
 * filter. recalc_integer_positions and restore_integer_position start from the first entry of the
 * intersection table, can solve its position again from the current epoch (fill_otf_list, calc_NA,
 * resolve_intersection), and then rewrite the ambiguity states. Ambiguities are kept in metres in
 * the channel records, their variances on the diagonal of P_post, which is copied to P at the end
 * of a completed load. position_update needs the matrices of alloc_position_update, so that call
 * has to come first.
 */
#include "legacy/kar/integer_positions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/dms.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/filter_update.h"
#include "legacy/filter/kalman_update.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/time_coord_helpers.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/otf_update.h"

namespace {

// Messages.
constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kAntennaPosition = "  %s antenna position is %s, %s, %.3lf";
constexpr const char* kResetIonoFreeDirect =
    "  Resetting PRN %d with IonoFree ambiguity %.2lf (AmbVar=%.8lf)";
constexpr const char* kResetIonoFreeL2 =
    "  Resetting PRN %d with IonoFree ambiguity %.2lf (UseL2=1)";
constexpr const char* kResetIonoFreeL1 =
    "  Resetting PRN %d with IonoFree ambiguity %.2lf (UseL2=0)";
constexpr const char* kResetRelFree =
    "  Resetting PRN %d with RelFree ambiguity %.2lf (Diono=%.2lf)";
constexpr const char* kResetL1 = "  Resetting PRN %d with L1 ambiguity %.2lf";
constexpr const char* kSatNotFound = "Error: Satellite %d not found, errors may occur";
constexpr const char* kRecalculating = "Re-calculating integer positions";
constexpr const char* kIntegerPosition = "Integer Position";
constexpr const char* kHighRms = "Warning: High RMS in restoring position (RMS=%.3lf cycles)";
constexpr const char* kRecalcFailed = "Warning: Re-calculating position failed";

// States 0 to 2 are the position, 6 the time offset, and the satellite at entry k of dd_prn_list
// (k from 1, entry 0 being the base) has state 6 + k.
constexpr int kFirstAmbiguityState = 7;
constexpr int kTimeOffsetState = 6;
constexpr int kPositionObs = 3;
constexpr double kUnknownVariance = 1.0e10;  // m^2: an ambiguity known not at all
constexpr double kMinL2Phase = 0.001;        // cycles: a smaller L2 carrier is missing
constexpr double kMinRelativeVar = 0.0004;   // m^2: a relative ambiguity without L2
constexpr double kFixedVar = 0.0001;         // m^2: below it an ambiguity counts as fixed
constexpr double kFixedLockTime = 1000.0;    // s
constexpr double kGivenPositionVar = 25.0;   // m^2
constexpr double kCentimetreFloor = 0.005;   // m, added to the distance part
constexpr double kPpm = 1.0e-6;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRestoreRmsLimit = 0.1;  // cycles: a higher RMS is reported
constexpr double kRestoreVar = 0.1;       // m^2, the re-solved position's observation
constexpr std::int32_t kMinResolveSats = 4;
constexpr std::int32_t kModelL1 = 1;    // L1 integers on a widelane record
constexpr std::int32_t kModelIono = 3;  // L1 and L2 integers on a widelane record

// Turns cycles into the metres of float_amb; with l2_main set the primary carrier is L2, so each
// conversion has to go through here.
double NominalWavelength(const LegacyContext& c) {
  return c.settings.l2_main != 0 ? kDdL2Wavelength : kDdL1Wavelength;
}

// A double difference needs both satellites at both receivers, so one missing carrier of the four
// is enough to answer false. Carriers can be negative, hence the absolute value.
bool HasL2(const sat_tables& t, std::uint32_t base, std::uint32_t prn) {
  return std::fabs(t.master_meas[base].l2_phase) > kMinL2Phase &&
         std::fabs(t.master_meas[prn].l2_phase) > kMinL2Phase &&
         std::fabs(t.remote_meas[base].l2_phase) > kMinL2Phase &&
         std::fabs(t.remote_meas[prn].l2_phase) > kMinL2Phase;
}

// The relative model's reference taken at the current carriers.
void NewReference(channel_rec& ch, double offset) {
  ch.dd_phase_ref = ch.dd_phase;
  ch.dd_l2_phase_ref = ch.dd_l2_phase;
  ch.sd_iono_ref = offset;
  ch.rel_iono_active = 1;
}

// Every element of P+ outside the block [first..last] x [first..last] to 0.
void KeepBlock(double** m, int first, int last) {
  // The diagonal outside the block is cleared too, and a variance of 0 means perfectly known, so
  // the callers must write new variances for the states they go on to use.
  for (int i = 0; i < kMaxStates; ++i) {
    for (int j = 0; j < kMaxStates; ++j) {
      const bool inside = i >= first && i <= last && j >= first && j <= last;
      if (!inside) m[i][j] = 0.0;
    }
  }
}

// Until this is called, P still holds the covariance from before the load.
void CopyCovariance(LegacyContext& c) {
  double** P = c.matrices.P.get();
  double** Pp = c.matrices.P_post.get();
  for (int i = 0; i < kMaxStates; ++i) std::copy(Pp[i], Pp[i] + kMaxStates, P[i]);
}

// The state-list entry of prn after the base, or -1.
int ListEntry(const LegacyContext& c, std::int32_t prn) {
  const std::uint32_t* list = c.lists.dd_prn_list;
  const int count = std::min(c.lists.state_count, static_cast<std::int32_t>(kListEntries));
  // The search starts at 1, so the base itself is answered with -1 like a satellite that is
  // absent.
  for (int k = 1; k < count; ++k) {
    if (list[k] == static_cast<std::uint32_t>(prn)) return k;
  }
  return -1;
}

// A satellite to be loaded: its float ambiguity cleared and its state-list
// entry found; -1 with the message and the ambiguities marked float when
// it is not in the list.
int ClearAmbiguity(LegacyContext& c, std::int32_t prn) {
  if (prn >= 0 && prn < kSatSlots) {
    c.tables.channels[static_cast<std::uint32_t>(prn)].float_amb = 0.0;
  }
  const int k = ListEntry(c, prn);
  if (k < 0) {
    log_format(c, kSatNotFound, static_cast<int>(prn));
    c.lists.not_fixed = 1;
  }
  return k;
}

// The best intersection's entry of prn (its position in the listed PRNs)
// with a resolved L1 integer, or -1.
int ResolvedEntry(const LegacyContext& c, const qs_intersection& best, std::int32_t prn) {
  // The index returned counts in otf.listed, the order of amb and amb_l2, and not in dd_prn_list,
  // the order of the filter states; the two must not be mixed. An integer of 0 marks an unresolved
  // satellite here.
  const int n = std::min(c.otf.listed_count, static_cast<std::int32_t>(kListEntries));
  for (int j = 0; j < n; ++j) {
    if (c.otf.listed[j] == prn && best.amb[j] != 0) return j;
  }
  return -1;
}

void SetPosition(double* x, double* y, double* z, const double* pos) {
  *x = pos[0];
  *y = pos[1];
  *z = pos[2];
}

}  // namespace

std::int32_t alloc_position_update(LegacyContext& context) {
  position_obs_storage& s = context.position_obs;
  // On failure position_update finds a null matrix, logs it and leaves the position as it was.
  if (!take_matrix(context, s.H, kMaxStates, kMaxStates) ||
      !take_matrix(context, s.R, kPositionObs, kPositionObs)) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  return 0;
}

void free_position_update(LegacyContext& context) {
  context.position_obs.H.reset();
  context.position_obs.R.reset();
}

void print_position(LegacyContext& context, double x, double y, double z, const char* label) {
  double latitude = 0.0, longitude = 0.0, height = 0.0;
  ecef_to_geo(context, x, y, z, &latitude, &longitude, &height);
  char lat_text[32], lon_text[32];
  // ecef_to_geo answers in radians while FormatDms takes degrees.
  FormatDms(latitude * kDegreesPerRadian, lat_text, sizeof lat_text);
  FormatDms(longitude * kDegreesPerRadian, lon_text, sizeof lon_text);
  char text[kLastErrorSize];
  std::snprintf(text, sizeof text, kAntennaPosition, label, lat_text, lon_text, height);
  log_message(context, text);
}

// Loads one satellite: float_amb in metres, and var on the diagonal of P_post. With direct set,
// value (in cycles) is used and n1 and n2 are ignored. Covariances with other states are not
// cleared here and P is not written, so callers run KeepBlock before and CopyCovariance after.
// entry counts from 0 after the base: entry 0 is state 7.
void set_integer_ambiguity(LegacyContext& context, std::int32_t prn, std::int32_t base,
                           std::int32_t entry, std::int32_t n1, std::int32_t n2,
                           std::int32_t use_l2, double var, std::int32_t direct, double value) {
  LegacyContext& c = context;
  if (prn < 1 || prn >= kSatSlots || base < 1 || base >= kSatSlots || entry < 0 ||
      kFirstAmbiguityState + entry >= kMaxStates) {
    return;
  }
  const auto uprn = static_cast<std::uint32_t>(prn);
  const auto ubase = static_cast<std::uint32_t>(base);
  channel_rec& ch = c.tables.channels[uprn];
  double& diag = c.matrices.P_post[kFirstAmbiguityState + entry][kFirstAmbiguityState + entry];
  const double lambda = NominalWavelength(c);

  // The carriers of this epoch.
  ch.dd_time = c.lists.epoch_time;
  // Has to come before the branches below, which read dd_phase and dd_l2_phase of this epoch.
  form_dd_carriers(c, ubase, uprn, ch);
  const bool l2 = c.settings.dual_frequency != 0 && HasL2(c.tables, ubase, uprn);

  const std::int32_t model = c.settings.iono_model;
  if (model == kIonoFree) {
    // The iono-free carrier carries the ambiguity of the combination.
    form_dd_iono_free(c, ubase, uprn, ch);
    if (direct != 0) {
      ch.float_amb = lambda * value;
      diag = var;
      ch.carried_amb_var = var;
      if (c.settings.verbose != 0) log_format(c, kResetIonoFreeDirect, prn, value, var);
    } else if (ch.corrected_ok == 0) {
      // No iono-free carrier at this epoch: float_amb keeps the 0 that ClearAmbiguity gave it in
      // the callers, and the variance leaves it free to be estimated.
      diag = kUnknownVariance;
    } else if (use_l2 != 0) {
      // The ambiguity of the combination is c (f1 n1 - f2 n2) / (f1^2 - f2^2), in metres, with the
      // satellite's own frequencies. For GPS L1 and L2, f2 / f1 = 60/77 and the factor is about
      // 0.484 m, so n1 = 5 and n2 = 4 give 0.484 x 1.883, about 0.912 m.
      double f1 = 0.0, f2 = 0.0;
      sat_frequencies(c, uprn, &f1, &f2);
      ch.float_amb = kSpeedOfLight / (f1 - f2 * f2 / f1) * (n1 - (f2 / f1) * n2);
      diag = var;
      if (c.settings.verbose != 0) log_format(c, kResetIonoFreeL2, prn, ch.float_amb / lambda);
    } else {
      // Without L2 the L1 integer moves the iono-free carrier's ambiguity by
      // what separates the two carriers now.
      ch.float_amb = lambda * (ch.dd_phase + n1 - ch.corrected_phase);
      // With dd_phase 10.30, corrected_phase 10.10 and n1 = 5 the ambiguity is 5.20 cycles: both
      // carriers then give the same range, 15.30 cycles.
      diag = var;
      if (c.settings.verbose != 0) log_format(c, kResetIonoFreeL1, prn, ch.float_amb / lambda);
    }
  } else if (model == kIonoRelative && c.run.rel_iono_engaged != 0) {
    // A new reference at this epoch; its offset carries the delay that
    // the two integers imply, so the corrected carrier is free of it.
    double offset = 0.0;
    // The delay can be derived only from two integers and both carriers; in the other two cases
    // the offset stays 0.
    if (direct == 0 && l2 && use_l2 != 0) {
      ch.float_amb = n1 * lambda;
      diag = var;
      offset = -iono_from_amb(c, prn, ch.dd_phase, ch.dd_l2_phase, n1, n2);
    } else if (direct == 0) {
      ch.float_amb = n1 * lambda;
      // Without L2 the delay of this epoch stays hidden in the ambiguity, so its variance is not
      // let below 0.0004 m^2 (2 cm), even when var is smaller.
      diag = std::max(var, kMinRelativeVar);
    } else {
      ch.float_amb = lambda * value;
      diag = var;
    }
    NewReference(ch, offset);
    if (c.settings.verbose != 0) log_format(c, kResetRelFree, prn, ch.float_amb / lambda, offset);
    if (l2) {
      // The offset is in metres and the carrier in cycles: an offset of -0.019 m at a wavelength
      // of 0.19 m lowers the corrected carrier by 0.1 cycle. With a direct value the offset is 0
      // and the corrected carrier equals dd_phase.
      ch.rel_iono_corr = offset;
      ch.corrected_ok = 1;
      ch.corrected_phase = offset / lambda + ch.dd_phase;
    } else {
      ch.rel_iono_corr = 0.0;
      ch.corrected_phase = ch.dd_phase;
      ch.corrected_ok = 0;
    }
  } else {
    // The plain L1 (or primary) ambiguity.
    ch.float_amb = lambda * (direct != 0 ? value : n1);
    // This branch also serves the relative model while it is not engaged; reference and corrected
    // carrier are left alone.
    diag = var;
    if (c.settings.verbose != 0) log_format(c, kResetL1, prn, ch.float_amb / lambda);
  }

  // A fixed ambiguity counts as locked for long.
  if (var < kFixedVar) {
    // The live and the saved record are both set, so they agree on the lock. The test reads var
    // and not the diagonal, so an ambiguity raised to 0.0004 above still counts as fixed.
    for (channel_rec* r : {&c.tables.channels[uprn], &c.tables.saved_channels[uprn]}) {
      r->lock_time = kFixedLockTime;
      r->lock_stamp = c.lists.epoch_time;
    }
  }
}

void set_given_ambiguities(LegacyContext& context, double x, double y, double z, double var,
                           std::int32_t count, const std::int32_t* prns, const double* values) {
  LegacyContext& c = context;
  double** Pp = c.matrices.P_post.get();
  // The position's old variances and its covariances with the other states belong to the position
  // being replaced, so they are dropped; states 3 to 6 keep theirs.
  KeepBlock(Pp, 3, kTimeOffsetState);
  // Satellites not named in prns remain at this variance, that is, unknown.
  for (int i = kFirstAmbiguityState; i < kMaxStates; ++i) Pp[i][i] = kUnknownVariance;
  c.remote.pos[0] = x;
  c.remote.pos[1] = y;
  c.remote.pos[2] = z;
  for (int i = 0; i < 3; ++i) Pp[i][i] = kGivenPositionVar;
  const auto base = static_cast<std::int32_t>(c.lists.dd_prn_list[0]);
  for (std::int32_t n = 0; n < count; ++n) {
    const std::int32_t prn = prns[n];
    const int k = ClearAmbiguity(c, prn);
    // A satellite missing from the state list ends the load here, with not_fixed set and P not yet
    // rewritten.
    if (k < 0) return;
    // The entry is k - 1 because k counts the base, and the two integers are 0 because values[n]
    // is taken directly.
    set_integer_ambiguity(c, prn, base, k - 1, 0, 0, 0, var, 1, values[n]);
  }
  CopyCovariance(c);
  if (var < kFixedVar) c.lists.not_fixed = 0;
}

void position_update(LegacyContext& context, double x, double y, double z, double var) {
  LegacyContext& c = context;
  double** H = c.position_obs.H.get();
  double** R = c.position_obs.R.get();
  if (H == nullptr || R == nullptr) {
    log_message(c, kNoMemory);
    return;
  }
  // The position is observed directly: H picks states 0 to 2, and R gives the three axes the same
  // variance without correlation.
  for (int i = 0; i < kPositionObs; ++i) {
    std::fill(H[i], H[i] + kMaxStates, 0.0);
    H[i][i] = 1.0;
    std::fill(R[i], R[i] + kPositionObs, 0.0);
    R[i][i] = var;
  }
  const double target[3] = {x, y, z};
  double w[kPositionObs];
  // Current minus target, which is why the correction is subtracted below: with a gain of 0.75, a
  // difference of 0.4 m moves the position 0.3 m towards the target.
  for (int i = 0; i < kPositionObs; ++i) w[i] = c.remote.pos[i] - target[i];
  double* corr = c.filter.state_corr;
  std::fill(corr, corr + 4, 0.0);
  kalman_update(c, H, R, w, kPositionObs, c.filter.num_states, "Position");
  // Only the position takes its correction: the velocity's and the
  // ambiguities' parts stay out of the estimates.
  for (int i = 0; i < 3; ++i) c.remote.pos[i] -= corr[i];
  // The correction has been applied; left in place it could be applied a second time.
  std::fill(corr, corr + 4, 0.0);
}

// Moves the remote and scales its 3 x 3 covariance by one factor, so the correlations between the
// axes survive. Unlike the loads, it works on P and copies the block to P_post. With a zero
// carrier variance or trace the factor stays 1.
void set_remote_position_scaled(LegacyContext& context, double x, double y, double z, double ppm) {
  LegacyContext& c = context;
  c.remote.pos[0] = x;
  c.remote.pos[1] = y;
  c.remote.pos[2] = z;
  const double* m = c.master.pos;
  const double d = std::hypot(x - m[0], y - m[1], z - m[2]);
  double** P = c.matrices.P.get();
  double** Pp = c.matrices.P_post.get();
  double s = 1.0;
  if (ppm >= 0.0) {
    // The carrier's own noise stands for the position's: the distance part
    // widens it by the ratio of the two.
    const double sigma = std::sqrt(c.filter.var_phase);
    if (sigma > 0.0) {
      // At 10 km, 1 ppm and a sigma of 0.01 m, r = 0.01 / 0.01 + 1 = 2 and the covariance grows
      // fourfold.
      const double r = d * ppm * kPpm / sigma + 1.0;
      s = r * r;
    }
  } else {
    const double trace = P[0][0] + P[1][1] + P[2][2];
    if (trace > 0.0) {
      // A negative ppm sets the size outright: at 10 km, -1 gives 0.010 + 0.005 = 0.015 m, and the
      // trace becomes 0.015^2 whatever it was before.
      const double sd = std::fabs(ppm) * d * kPpm + kCentimetreFloor;
      s = sd * sd / trace;
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      P[i][j] *= s;
      Pp[i][j] = P[i][j];
    }
  }
}

std::int32_t recalc_integer_positions(LegacyContext& context, double* x, double* y, double* z,
                                      std::int32_t resolve, double amb_var, double ppm) {
  LegacyContext& c = context;
  const qs_intersection& best = c.tables.qs_table[0];
  // Runs before x, y and z are overwritten: the filter takes the caller's position, while the
  // caller gets back the intersection's or the re-solved one.
  set_remote_position_scaled(c, *x, *y, *z, ppm);
  SetPosition(x, y, z, best.pos);
  reset_dd_dop_history(c);

  const auto base = static_cast<std::int32_t>(c.lists.dd_prn_list[0]);
  if (resolve != 0) {
    // The epoch record lives on the stack: a load allocates nothing.
    otf_epoch_rec rec;
    // The 0 stands where restore_integer_position passes use_l2. A failure returns before the
    // ambiguity states are touched, though the position and its covariance are already set.
    if (fill_otf_list(c, 0, base, *x, *y, *z, &rec) != 0) return kRecalcNoList;
    std::int32_t prns[kListEntries], ints[kListEntries];
    std::int32_t n = 0;
    const int listed = std::min(c.otf.listed_count, static_cast<std::int32_t>(kListEntries));
    for (int j = 0; j < listed; ++j) {
      const std::int32_t prn = c.otf.listed[j];
      // Unresolved satellites are left out of the solve, so prns and ints stay parallel and hold n
      // entries.
      if (best.amb[j] == 0) {
        const std::int32_t e = otf_entry_index(&rec, prn);
        if (e >= 0) rec.sats[e].l2_missing = 1;
        continue;
      }
      prns[n] = prn;
      ints[n] = best.amb[j];
      ++n;
    }
    log_message(c, kRecalculating);
    if (calc_NA(c, &rec, base, n, prns) == 0) {
      // The solve writes into a copy, because best refers to the table itself and its integers are
      // still needed below. If either step fails, the intersection's position stands.
      qs_intersection work = best;
      if (resolve_intersection(c, &rec, 0, n, prns, ints, nullptr, &work) == 0) {
        SetPosition(x, y, z, work.pos);
      }
    }
  }

  std::fill(c.filter.state_corr, c.filter.state_corr + kMaxStates, 0.0);
  double** Pp = c.matrices.P_post.get();
  KeepBlock(Pp, 0, kTimeOffsetState);
  const double lambda = NominalWavelength(c);
  const int count = std::min(c.lists.state_count, static_cast<std::int32_t>(kListEntries));
  for (int k = 1; k < count; ++k) {
    const std::uint32_t prn = c.lists.dd_prn_list[k];
    if (prn == 0 || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    channel_rec& ch = c.tables.channels[prn];
    const int state = kTimeOffsetState + k;
    // Each satellite starts as unknown and is overwritten if the intersection has its integer: 5
    // cycles at 0.19 m become 0.95 m with variance amb_var.
    ch.float_amb = 0.0;
    Pp[state][state] = kUnknownVariance;
    const int j = ResolvedEntry(c, best, static_cast<std::int32_t>(prn));
    if (j >= 0) {
      ch.float_amb = best.amb[j] * lambda;
      Pp[state][state] = amb_var;
    }
  }
  CopyCovariance(c);
  return kRecalcDone;
}

void restore_integer_position(LegacyContext& context, double* x, double* y, double* z,
                              std::int32_t resolve, double amb_var, std::int32_t count,
                              const std::int32_t* prns, std::int32_t use_l2) {
  LegacyContext& c = context;
  const qs_intersection& best = c.tables.qs_table[0];
  double** Pp = c.matrices.P_post.get();
  // Comes before position_update: with zero covariances to the ambiguities, the position
  // observation cannot move them. Their variances are set after the solve.
  KeepBlock(Pp, 0, kTimeOffsetState);
  SetPosition(x, y, z, best.pos);
  const auto base = static_cast<std::int32_t>(c.lists.dd_prn_list[0]);

  if (resolve != 0) {
    otf_epoch_rec rec;
    bool solved = false;
    if (fill_otf_list(c, use_l2, base, *x, *y, *z, &rec) == 0) {
      std::int32_t list[kListEntries], first[kListEntries], second[kListEntries];
      std::int32_t n = 0;
      bool l2 = use_l2 != 0;
      const int listed = std::min(c.otf.listed_count, static_cast<std::int32_t>(kListEntries));
      for (int j = 0; j < listed; ++j) {
        const std::int32_t prn = c.otf.listed[j];
        if (best.amb[j] == 0) continue;
        // The first satellite without an L2 integer ends the L2 use.
        if (best.amb_l2[j] == 0) l2 = false;
        // A satellite enters the solve only if the caller asked for it and the epoch record has
        // it. The L2 test above comes first, so a satellite skipped here can still end the L2 use.
        const std::int32_t* end = prns + count;
        const std::int32_t e = otf_entry_index(&rec, prn);
        if (std::find(prns, end, prn) == end || e < 0) continue;
        list[n] = prn;
        first[n] = best.amb[j];
        second[n] = rec.sats[e].l2_missing != 0 ? 0 : best.amb_l2[j];
        ++n;
      }
      if (n < kMinResolveSats) {
        // Counting this as solved avoids the warning and the not_fixed mark; the filter's own
        // position is not updated in this case.
        solved = true;  // too few to solve: the intersection's position stays
      } else if (calc_NA(c, &rec, base, n, list) == 0) {
        qs_intersection work = best;
        const std::int32_t model = l2 ? kModelIono : kModelL1;
        // The L2 integers go along only with the model that solves for both carriers; otherwise
        // null is passed.
        if (resolve_intersection(c, &rec, model, n, list, first, l2 ? second : nullptr, &work) ==
            0) {
          solved = true;
          // A high RMS is only reported, and the position is used all the same: 0.12 cycles logs
          // the warning, 0.08 prints the position in verbose runs alone.
          if (work.rms > kRestoreRmsLimit) {
            print_position(c, work.pos[0], work.pos[1], work.pos[2], kIntegerPosition);
            log_format(c, kHighRms, work.rms);
          } else if (c.settings.verbose != 0) {
            print_position(c, work.pos[0], work.pos[1], work.pos[2], kIntegerPosition);
          }
          SetPosition(x, y, z, work.pos);
          // The caller receives the solved position exactly, while the filter is drawn towards it
          // with a variance of 0.1 m^2, about 0.32 m per axis.
          position_update(c, *x, *y, *z, kRestoreVar);
        }
      }
    }
    if (!solved) {
      char reason[kLastErrorSize];
      // Copied before the first message is logged, so the reason does not depend on what logging
      // does to the last-error text.
      std::snprintf(reason, sizeof reason, "%s", GetLastErrorText());
      log_message(c, kRecalcFailed);
      log_message(c, reason);
      c.lists.not_fixed = 1;
    }
  }

  for (int i = kFirstAmbiguityState; i < kMaxStates; ++i) Pp[i][i] = kUnknownVariance;
  for (std::int32_t n = 0; n < count; ++n) {
    const std::int32_t prn = prns[n];
    const int k = ClearAmbiguity(c, prn);
    if (k < 0) return;
    Pp[kTimeOffsetState + k][kTimeOffsetState + k] = kUnknownVariance;
    const int j = ResolvedEntry(c, best, prn);
    if (j >= 0) {
      const std::int32_t n2 = best.amb_l2[j];
      // L2 use is decided for each satellite here, while in the solve one missing L2 integer ends
      // it for all: n2 = 0 loads this satellite from its L1 integer alone.
      set_integer_ambiguity(c, prn, base, k - 1, best.amb[j], n2, use_l2 != 0 && n2 != 0 ? 1 : 0,
                            amb_var, 0, 0.0);
    }
  }
  // set_integer_ambiguity wrote to P_post alone, so P takes over the new variances here.
  CopyCovariance(c);
  if (amb_var < kFixedVar) c.lists.not_fixed = 0;
}

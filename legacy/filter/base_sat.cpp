#include "legacy/filter/base_sat.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/row_matrix.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/sat_positions.h"

namespace {

constexpr const char* kBaseDropped = "Base satellite %d dropped below %.1lf";
constexpr const char* kBaseDropOut =
    "Warning: Base prn %d dropped out for %d epoch--previous epoch skipped";
constexpr const char* kBaseChanged = "Base satellite changed from PRN %d to PRN %d";
constexpr const char* kFirstBase = "First base satellite is %d elev %.3lf";
constexpr const char* kMasterDropOut =
    "Warning: PRN %d dropped out on master for %d epoch--previous epoch skipped";
constexpr const char* kRemoteDropOut =
    "Warning: PRN %d dropped out on remote for %d epoch--previous epochs skipped";
constexpr const char* kBelowCutOff = "Satellite %d is below cut-off elev.";
constexpr const char* kRising = "Satellite %d is rising or re-appearing";
constexpr const char* kSlipOrDropOut = "Cycle slip/drop-out detected on PRN %d";
constexpr const char* kShortDropOut = "Satellite drop-out PRN %d for %.1lf seconds";
constexpr const char* kCandidate =
    "BasePrn: %2d, dd_dop=%9.5lf, elev=%8.5lf, elev_rate=%8.5lf, locktime=%.0lf points=%2d";
constexpr const char* kBest = "Best base is PRN %d with %d points and elevation of %.1lf degrees";
constexpr const char* kSecond =
    "Second best is PRN %d with %d points and elevation of %.1lf degrees";
constexpr const char* kStabilized = "Stabilized Co-variance";

constexpr double kRadToDeg = 1.0 / kDegreesToRadians;
constexpr double kBaseHeadroom = 10.0 * kDegreesToRadians;  // a base stands this far above the mask
constexpr double kMarginStep = 0.1 * kDegreesToRadians;     // the margin flag's raise
constexpr double kDropOutWatch = 1.0 * kDegreesToRadians;   // a lost satellite above mask + this
constexpr double kMinDropOutGap = 5.0;                      // s, the drop-out gap at least
constexpr double kDropOutGapSteps = 3.0;                    // epochs of the drop-out gap
constexpr double kSlipMessageGap = 31.0;         // s, longer absences are not announced as slips
constexpr double kReadAheadLock = 4.0;           // s, the least lock time of a read-ahead epoch
constexpr std::int32_t kOneEpoch = 1;            // the length of a read-ahead drop-out
constexpr std::uint32_t kReverseLockFull = 254;  // a reverse lock indicator below it costs
constexpr double kMinDiagonal = 1e-20;
constexpr double kCorrelationLimit = 0.99999999;
constexpr double kCorrelationSet = 0.9;
constexpr int kFirstAmbiguity = 6;  // state of list entry i: 6 + i
constexpr int kKeptStates = 7;      // position, velocity and the time offset

// Channel status values.
constexpr std::uint8_t kContinuing = 0;
constexpr std::uint8_t kNew = 1;
constexpr std::uint8_t kSlipped = 2;
constexpr std::uint8_t kBelowMask = 3;
constexpr std::uint8_t kCarried = 4;
// Channel flag bits.
constexpr std::uint8_t kRisingAnnounced = 1;
constexpr std::uint8_t kSlipMarked = 2;

constexpr std::int32_t kNone = -1;

// Position of prn in the zero-terminated list, or kNone.
std::int32_t list_index(std::uint32_t prn, const std::uint32_t* list) {
  for (std::int32_t i = 0; i < kListEntries && list[i] != 0; ++i) {
    if (list[i] == prn) return i;
  }
  return kNone;
}

bool verbose_message(const LegacyContext& c, std::int32_t quiet) {
  return c.settings.verbose != 0 && quiet == 0;
}

// Points of the dd_dop value (refusals are negative).
std::int32_t dop_points(double dop) {
  if (dop < 0.0) return -5;
  if (dop < 1.0) return 2;
  if (dop < 2.0) return 1;
  if (dop < 3.0) return 0;
  if (dop < 5.0) return -1;
  if (dop < 7.0) return -2;
  if (dop < 12.0) return -3;
  return -5;
}

// Points of the mean elevation (rad); the class limits in degrees.
std::int32_t elevation_points(double elevation) {
  const double deg = kDegreesToRadians;
  if (elevation < 10.0 * deg) return -5;
  if (elevation < 15.0 * deg) return -3;
  if (elevation < 25.0 * deg) return -2;
  if (elevation < 35.0 * deg) return -1;
  if (elevation < 40.0 * deg) return 0;
  if (elevation < 50.0 * deg) return 1;
  if (elevation < 60.0 * deg) return 2;
  return 3;
}

// Points of the smaller lock indicator: a satellite just locked may slip
// again soon. Reverse, the receiver's count runs the other way: only a full
// indicator tells a long arc.
std::int32_t lock_points(std::uint32_t lock, bool reverse) {
  if (reverse) return lock < kReverseLockFull ? -2 : 0;
  if (lock < 31) return -2;
  if (lock < 61) return -1;
  return 0;
}

// A satellite missing from a station's epoch looked for in that station's
// next raw epoch (reverse: the previous one), when the reader's current
// epoch lacks it too. 1 found (the reader now stands on it), 0 not, -1 a
// read error with the reader's text in the last-error text.
std::int32_t read_ahead(LegacyContext& c, RvxClass& rvx, const sat_meas_rec* prev_meas,
                        std::uint32_t prn) {
  const int p = static_cast<int>(prn);
  if (rvx.ChannelByPrn(p, &rvx.record, rvx.channels) != nullptr) return 0;
  const int r = rvx.ReadEpochIfLocked(p, c.settings.reverse != 0 ? 1 : 0,
                                      static_cast<double>(prev_meas[prn].lock), kReadAheadLock);
  if (r < 0) {
    SetLastErrorText(rvx.error_text);
    return -1;
  }
  return r;
}

// Before the list is formed: every satellite of the last state list lost
// by a station while well above the mask there, looked for in its next raw
// epoch. kBaseChosen when none is found.
std::int32_t search_lost_satellites(LegacyContext& c, std::uint32_t base, std::int32_t quiet) {
  const epoch_lists& l = c.lists;
  sat_tables& t = c.tables;
  const double watch = c.settings.elev_mask + kDropOutWatch;
  for (int i = 0; i < kListEntries && l.prev_dd_prn_list[i] != 0; ++i) {
    const std::uint32_t prn = l.prev_dd_prn_list[i];
    if (prn == base || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    if (prn_in_list(prn, l.master_prns) == 0 && t.master_sats[prn].elevation > watch) {
      const std::int32_t r = read_ahead(c, c.master_rvx, t.prev_master_meas.get(), prn);
      if (r < 0) return kBaseReadError;
      if (r > 0) {
        if (quiet == 0) log_format(c, kMasterDropOut, static_cast<int>(prn), kOneEpoch);
        return kBaseSkipPrevious;
      }
    }
    if (prn_in_list(prn, l.remote_prns) == 0 && t.remote_sats[prn].elevation > watch) {
      const std::int32_t r = read_ahead(c, c.remote_rvx, t.prev_remote_meas.get(), prn);
      if (r < 0) return kBaseReadError;
      if (r > 0) {
        if (quiet == 0) log_format(c, kRemoteDropOut, static_cast<int>(prn), kOneEpoch);
        return kBaseSkipPrevious;
      }
    }
  }
  return kBaseChosen;
}

// A satellite below the mask at a station: status 3, announced once.
void mark_below_mask(LegacyContext& c, channel_rec& ch, std::uint32_t prn, std::int32_t quiet) {
  if (ch.status != kBelowMask && verbose_message(c, quiet))
    log_format(c, kBelowCutOff, static_cast<int>(prn));
  ch.status = kBelowMask;
}

}  // namespace

void reset_first_base_message(LegacyContext& context) { context.base.first_message = 0; }

std::int32_t prn_in_list(std::uint32_t prn, const std::uint32_t* list) {
  return list_index(prn, list) != kNone ? 1 : 0;
}

double base_candidate_dd_dop(LegacyContext& context, std::uint32_t candidate_prn) {
  LegacyContext& c = context;
  const sat_tables& t = c.tables;
  const double mask = c.settings.elev_mask;
  if (candidate_prn >= static_cast<std::uint32_t>(kSatSlots)) return kDopBelowMask;
  if (t.master_sats[candidate_prn].elevation < mask ||
      t.remote_sats[candidate_prn].elevation < mask)
    return kDopBelowMask;

  std::uint32_t used[kListEntries];
  std::int32_t k = 0;
  const epoch_lists& l = c.lists;
  for (int i = 0; i < kListEntries && l.master_prns[i] != 0; ++i) {
    const std::uint32_t prn = l.master_prns[i];
    if (prn == candidate_prn || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    if (prn_in_list(prn, l.remote_prns) == 0) continue;
    const sat_meas_rec& mm = t.master_meas[prn];
    const sat_meas_rec& rm = t.remote_meas[prn];
    if ((mm.gps_eph == nullptr && mm.gln_eph == nullptr) ||
        (rm.gps_eph == nullptr && rm.gln_eph == nullptr))
      continue;
    if (t.master_sats[prn].elevation < mask || t.remote_sats[prn].elevation < mask) continue;
    used[k++] = prn;
  }
  if (k < 3) return kDopFewSats;

  filter_matrices& m = c.matrices;
  matrix_zero(m.PHt.get(), kMaxStates, kMaxDdRows);
  matrix_zero(m.HPHt.get(), kMaxDdRows, kMaxDdRows);
  matrix_zero(m.H_code.get(), kMaxDdRows, kMaxStates);
  // Unit vectors from the satellite towards the remote, the candidate's
  // taken off each row: the double difference's position partials.
  const double* xr = c.remote.pos;
  double uc[3];
  {
    const double* xs = t.remote_sats[candidate_prn].pos;
    const double r = EcefHypotDistance(xr, xs);
    for (int a = 0; a < 3; ++a) uc[a] = (xr[a] - xs[a]) / r;
  }
  for (std::int32_t row = 0; row < k; ++row) {
    const double* xs = t.remote_sats[used[row]].pos;
    const double r = EcefHypotDistance(xr, xs);
    for (int a = 0; a < 3; ++a) m.H_code[row][a] = (xr[a] - xs[a]) / r - uc[a];
  }
  double** N = m.HPHt.get();
  mat_mult(m.H_code.get(), k, 3, m.H_code.get(), k, 3, N, 1);
  if (matrix_cholesky_invert(N, 3) != 0) return kDopSingular;
  const double kd = static_cast<double>(k);
  return (N[0][0] + N[1][1] + N[2][2]) * kd / (kd + 1.0);
}

std::int32_t rank_base_candidates(LegacyContext& context, std::uint32_t* out,
                                  std::int32_t excluded_prn, std::int32_t quiet) {
  LegacyContext& c = context;
  const sat_tables& t = c.tables;
  const epoch_lists& l = c.lists;
  const bool verbose = c.settings.verbose != 0;
  const bool reverse = c.settings.reverse != 0;
  const double least = c.settings.elev_mask + kBaseHeadroom;  // rad
  const double lat = l.master_geo[0], lon = l.master_geo[1];
  std::int32_t points[kListEntries];
  double elevation[kListEntries];  // rad, mean of both stations
  std::int32_t n = 0;
  for (int i = 0; i < kListEntries && l.master_prns[i] != 0; ++i) {
    const std::uint32_t prn = l.master_prns[i];
    if (static_cast<std::int32_t>(prn) == excluded_prn ||
        prn > static_cast<std::uint32_t>(kMaxGpsPrn))
      continue;
    if (t.master_meas[prn].gps_eph == nullptr || t.remote_meas[prn].gps_eph == nullptr) continue;
    if (prn_in_list(prn, l.remote_prns) == 0) continue;
    const double dop = base_candidate_dd_dop(c, prn);
    const pos_rec& ms = t.master_sats[prn];
    const pos_rec& rs = t.remote_sats[prn];
    const double mean = 0.5 * (ms.elevation + rs.elevation);
    if (mean < least) continue;
    // Both rates at the master's latitude and longitude: over a baseline the
    // verticals differ too little to matter for the sign.
    const double rate =
        0.5 * (elevation_rate(ms, c.master, lat, lon) + elevation_rate(rs, c.remote, lat, lon));
    const std::uint32_t lock = std::min(t.master_meas[prn].lock, t.remote_meas[prn].lock);
    const std::int32_t score = dop_points(dop) + elevation_points(mean) + (rate >= 0.0 ? 1 : -1) +
                               lock_points(lock, reverse);
    if (verbose) {
      log_format(c, kCandidate, static_cast<int>(prn), dop, mean * kRadToDeg, rate * kRadToDeg,
                 static_cast<double>(lock), score);
    }
    out[n] = prn;
    points[n] = score;
    elevation[n] = mean;
    ++n;
  }
  // Pairwise exchange: more points first, the higher satellite on a tie.
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = i + 1; j < n; ++j) {
      if (points[j] > points[i] || (points[j] == points[i] && elevation[j] > elevation[i])) {
        std::swap(out[i], out[j]);
        std::swap(points[i], points[j]);
        std::swap(elevation[i], elevation[j]);
      }
    }
  }
  if (verbose && quiet == 0 && n > 0) {
    log_format(c, kBest, static_cast<int>(out[0]), points[0], elevation[0] * kRadToDeg);
    if (n > 1) {
      log_format(c, kSecond, static_cast<int>(out[1]), points[1], elevation[1] * kRadToDeg);
    }
  }
  return n;
}

void stabilize_covariance(LegacyContext& context, double** P, std::int32_t n) {
  bool limited = false;
  for (std::int32_t i = 0; i < n; ++i) {
    P[i][i] = std::max(std::fabs(P[i][i]), kMinDiagonal);
    for (std::int32_t j = 0; j < i; ++j) {
      const double scale = std::sqrt(P[j][j] * P[i][i]);
      if (std::fabs(P[j][i]) / scale > kCorrelationLimit) {
        P[j][i] = std::copysign(kCorrelationSet * scale, P[j][i]);
        limited = true;
      }
      P[i][j] = P[j][i];
    }
  }
  if (limited && context.settings.verbose != 0) log_message(context, kStabilized);
}

namespace {

// What the steps of one base choice hand on.
struct base_choice {
  std::int32_t quiet = 0;
  double raise = 0.0;        // rad the mask is raised by
  std::uint32_t b0 = 0;      // the last epoch's base (0: no list yet)
  std::int32_t slipped = 0;  // the base the slip test blamed, or kNone
  std::uint32_t base = 0;
  bool master_lost = false;  // the last base is missing at the master
  bool remote_lost = false;  // or at the remote
  bool first = false;        // the first epoch or the first list: nothing changes
  bool changed = false;      // the base moved to another satellite
};

// The base: the configured BASE_SAT for the first list when both stations
// see it, else the last base while it is seen high enough at both, else the
// best of the ranking (the blamed base left out). False when no satellite
// can be the base.
bool PickBase(LegacyContext& c, base_choice& b) {
  const proc_settings& s = c.settings;
  const epoch_lists& l = c.lists;
  const sat_tables& t = c.tables;
  bool rank = true;
  if (b.b0 == 0) {
    const std::int32_t wanted = s.base_sat;
    if (wanted >= 1 && wanted <= kMaxGpsPrn &&
        prn_in_list(static_cast<std::uint32_t>(wanted), l.master_prns) != 0 &&
        prn_in_list(static_cast<std::uint32_t>(wanted), l.remote_prns) != 0) {
      b.base = static_cast<std::uint32_t>(wanted);
      rank = false;
    }
  } else if (static_cast<std::int32_t>(b.b0) == b.slipped) {
    // the detector blamed the base: rank without it
  } else if (prn_in_list(b.b0, l.master_prns) == 0) {
    b.master_lost = true;
  } else if (prn_in_list(b.b0, l.remote_prns) == 0) {
    b.remote_lost = true;
  } else {
    const double least = s.elev_mask + kBaseHeadroom + b.raise;
    if (t.master_sats[b.b0].elevation >= least && t.remote_sats[b.b0].elevation >= least) {
      b.base = b.b0;
      rank = false;
    } else if (verbose_message(c, b.quiet)) {
      log_format(c, kBaseDropped, static_cast<int>(b.b0),
                 (s.elev_mask + kBaseHeadroom) * kRadToDeg);
    }
  }
  if (!rank) return true;
  std::uint32_t candidates[kListEntries];
  if (rank_base_candidates(c, candidates, b.slipped, b.quiet) == 0) return false;
  b.base = candidates[0];
  return true;
}

// A changed base: when the old base is back at the next epoch of the
// station that lost it, it only dropped out for one epoch and the previous
// epoch is skipped; otherwise the change is reported. kBaseChosen to go on.
std::int32_t BaseChange(LegacyContext& c, base_choice& b) {
  if (b.base == b.b0 || b.first) return kBaseChosen;
  sat_tables& t = c.tables;
  std::int32_t found = 0;
  if (c.settings.search_forward > 0 && (b.master_lost || b.remote_lost)) {
    found = b.master_lost ? read_ahead(c, c.master_rvx, t.prev_master_meas.get(), b.b0)
                          : read_ahead(c, c.remote_rvx, t.prev_remote_meas.get(), b.b0);
    if (found < 0) return kBaseReadError;
  }
  if (found > 0) {
    if (b.quiet == 0) log_format(c, kBaseDropOut, static_cast<int>(b.b0), kOneEpoch);
    return kBaseSkipPrevious;
  }
  if (b.quiet == 0) log_format(c, kBaseChanged, static_cast<int>(b.b0), static_cast<int>(b.base));
  b.changed = true;
  return kBaseChosen;
}

// P is kept as it was in the time update's work matrix F.P (free until the
// prediction) and rebuilt: the position, velocity and time-offset block
// stays, the rest starts empty.
void KeepPositionBlock(LegacyContext& c) {
  double** P = c.matrices.P.get();
  double** saved = c.matrices.FP.get();
  for (int i = 0; i < kMaxStates; ++i) std::copy(P[i], P[i] + kMaxStates, saved[i]);
  matrix_zero(P, kMaxStates, kMaxStates);
  for (int i = 0; i < kKeptStates; ++i) std::copy(saved[i], saved[i] + kKeptStates, P[i]);
}

// The new list after the base: the satellites of both stations above the
// mask, in master-list order, each with its place in the last list when its
// ambiguity carries on (entry 0 of the last list was its base, which had no
// ambiguity state). The list's length.
std::int32_t ListSatellites(LegacyContext& c, const base_choice& b, double mask,
                            std::int32_t* prev_index) {
  const proc_settings& s = c.settings;
  epoch_lists& l = c.lists;
  const sat_tables& t = c.tables;
  channel_rec* channels = c.tables.channels.get();
  std::int32_t count = 1;
  for (int i = 0; i < kListEntries && l.master_prns[i] != 0; ++i) {
    const std::uint32_t prn = l.master_prns[i];
    if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    channel_rec& ch = channels[prn];
    if (t.master_sats[prn].elevation < mask) {
      mark_below_mask(c, ch, prn, b.quiet);
      continue;
    }
    if (prn == b.base || prn_in_list(prn, l.remote_prns) == 0) continue;
    if (t.remote_sats[prn].elevation < mask) {
      mark_below_mask(c, ch, prn, b.quiet);
      continue;
    }
    const std::int32_t old = list_index(prn, l.prev_dd_prn_list);
    if (ch.base_prn != b.base) ch.status = b.changed ? kCarried : kNew;
    if (ch.status != kContinuing && ch.status != kSlipped && ch.status != kCarried && !b.first &&
        (ch.flags & kRisingAnnounced) == 0) {
      if (verbose_message(c, b.quiet) && s.strip == 0) {
        log_format(c, kRising, static_cast<int>(prn));
      }
      ch.flags |= kRisingAnnounced;
    }
    const bool keeps = ch.status == kContinuing || ch.status == kCarried;
    prev_index[count] = keeps && old >= 1 ? old : kNone;
    l.dd_prn_list[count++] = prn;
  }
  return count;
}

// A satellite without a place in the last list: reset after a gap of `gap`
// s or under another base; back within the gap, a kinematic ambiguity
// carries over the drop-out while a static session takes it as new.
void PlaceNewAmbiguity(LegacyContext& c, const base_choice& b, std::int32_t i, double gap) {
  const epoch_lists& l = c.lists;
  const std::uint32_t prn = l.dd_prn_list[i];
  channel_rec& ch = c.tables.channels[prn];
  double** P = c.matrices.P.get();
  const int si = kFirstAmbiguity + i;
  // No week unfolding: a satellite back across the week end is reset.
  const double away = std::fabs(l.epoch_time - ch.dd_time);
  if (away >= gap || ch.base_prn != b.base) {
    if (away < kSlipMessageGap && verbose_message(c, b.quiet))
      log_format(c, kSlipOrDropOut, static_cast<int>(prn));
    ch.flags |= kSlipMarked;
    P[si][si] = kAmbiguityStartVariance;
    ch.carried_amb_var = kAmbiguityStartVariance;
    ++ch.slip_count;
    if (ch.status == kContinuing) ch.status = kNew;
    return;
  }
  if (l.kinematic != 0) {
    P[si][si] = ch.carried_amb_var;
  } else {
    P[si][si] = kAmbiguityStartVariance;
    ++ch.slip_count;
  }
  if (verbose_message(c, b.quiet) && c.settings.strip == 0)
    log_format(c, kShortDropOut, static_cast<int>(prn), away);
  ch.status = kContinuing;
}

// Each ambiguity moved from its old place in the kept P (with its
// covariances with the kept block and with the other moved ambiguities),
// or placed anew.
void PlaceAmbiguities(LegacyContext& c, const base_choice& b, std::int32_t count,
                      const std::int32_t* prev_index, double gap) {
  double** P = c.matrices.P.get();
  double** saved = c.matrices.FP.get();
  for (std::int32_t i = 1; i < count; ++i) {
    const std::int32_t p = prev_index[i];
    if (p == kNone) {
      PlaceNewAmbiguity(c, b, i, gap);
      continue;
    }
    channel_rec& ch = c.tables.channels[c.lists.dd_prn_list[i]];
    const int si = kFirstAmbiguity + i;
    const int sp = kFirstAmbiguity + p;
    for (int k = 0; k < kKeptStates; ++k) {
      P[si][k] = saved[sp][k];
      P[k][si] = saved[k][sp];
    }
    P[si][si] = saved[sp][sp];
    ch.carried_amb_var = P[si][si];
    for (std::int32_t j = 1; j < i; ++j) {
      if (prev_index[j] == kNone) continue;
      const int sj = kFirstAmbiguity + j;
      const int spj = kFirstAmbiguity + prev_index[j];
      P[si][sj] = saved[sp][spj];
      P[sj][si] = saved[spj][sp];
    }
  }
}

// The new list becomes the memory of the next epoch and names the filter's
// states; P is steadied and copied to P+.
void KeepList(LegacyContext& c, std::int32_t count) {
  epoch_lists& l = c.lists;
  l.state_count = count;
  c.filter.num_states = count + kFirstAmbiguity;
  std::copy(std::begin(l.dd_prn_list), std::end(l.dd_prn_list), std::begin(l.prev_dd_prn_list));
  std::fill(std::begin(c.filter.state_prn), std::end(c.filter.state_prn), 0u);
  for (std::int32_t i = 1; i < count; ++i)
    c.filter.state_prn[kFirstAmbiguity + i] = l.dd_prn_list[i];
}

}  // namespace

std::int32_t update_base_sat(LegacyContext& context, std::int32_t* slipped_base, std::int32_t quiet,
                             std::int32_t margin) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  epoch_lists& l = c.lists;

  // The mask (raised by the margin) and the gap after which a satellite
  // that was away restarts its ambiguity.
  base_choice b;
  b.quiet = quiet;
  b.raise = margin != 0 ? kMarginStep : 0.0;
  const double mask = s.elev_mask + b.raise;
  const double step = std::max(std::fabs(static_cast<double>(s.interval[0])),
                               std::fabs(static_cast<double>(s.interval[1])));
  const double gap =
      kDropOutGapSteps * step > kMinDropOutGap ? kDropOutGapSteps * step : kMinDropOutGap;

  // Both stations must see something.
  if (l.master_prns[0] == 0 || l.remote_prns[0] == 0) return kBaseSkipPrevious;
  std::fill(std::begin(l.dd_prn_list), std::end(l.dd_prn_list), 0u);

  b.b0 = l.prev_dd_prn_list[0];
  b.slipped = slipped_base != nullptr ? *slipped_base : kNone;
  if (!PickBase(c, b)) return kBaseNone;
  b.first = l.epoch_time == l.prev_epoch_time || b.b0 == 0;
  if (const std::int32_t r = BaseChange(c, b); r != kBaseChosen) return r;

  if (c.base.first_message == 0) {
    log_format(c, kFirstBase, static_cast<int>(b.base),
               c.tables.master_sats[b.base].elevation * kRadToDeg);
    c.base.first_message = 1;
  }
  // Satellites lost for one epoch.
  if (s.search_forward > 0) {
    const std::int32_t r = search_lost_satellites(c, b.base, quiet);
    if (r != kBaseChosen) return r;
  }

  l.dd_prn_list[0] = b.base;
  c.tables.channels[b.base].status = kNew;
  KeepPositionBlock(c);
  std::int32_t prev_index[kListEntries];
  const std::int32_t count = ListSatellites(c, b, mask, prev_index);
  PlaceAmbiguities(c, b, count, prev_index, gap);
  KeepList(c, count);
  if (slipped_base != nullptr) *slipped_base = kNone;
  double** P = c.matrices.P.get();
  stabilize_covariance(c, P, c.filter.num_states);
  double** P_post = c.matrices.P_post.get();
  for (int i = 0; i < kMaxStates; ++i) std::copy(P[i], P[i] + kMaxStates, P_post[i]);
  return kBaseChosen;
}

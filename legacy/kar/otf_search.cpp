/*
 * Searches for the integer carrier-phase ambiguities of one epoch. fill_otf_list copies the epoch
 * into a record with the base satellite first; first_onthefly has calc_NA build the least-squares
 * operator, gives each searched satellite an integer range and lets search_node walk the
 * combinations. calc_position solves a position for each combination and keeps those of small RMS
 * in qs_table, which is then sorted and listed. The steps share context.otf and context.otf_work,
 * so alloc_otf_search must run first, and calc_NA before a search, with the same record and
 * satellite order.
 */
#include "legacy/kar/otf_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/math/vec3.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/time_coord_helpers.h"

namespace {

constexpr double kC = 299792458.0;
constexpr double kF1 = 1575420000.0;  // Hz
constexpr double kF2 = 1227600000.0;
constexpr double kLambda1 = 0.190293672798;       // m
constexpr double kLambda2 = 0.24421021342456825;  // m, L2 as primary
// Six satellites with 11 values each make 1771561 combinations and pass; seven make 19487171 and
// the search is not started.
constexpr std::int64_t kNodeBound = 10000000;     // nodes a search may visit
// Floor of the baseline length in the weight 1/d^2, which would otherwise grow without bound on
// short baselines: 2 km is weighted as 6 km, 1/36, while 10 km gets 1/100.
constexpr double kMinDistanceKm = 6.0;
constexpr double kIonoLimit = 5.0;   // m
constexpr double kL2Absent = 0.001;  // cycles
// Correlation of two double differences that share the base satellite, given equal noise on the
// single differences.
constexpr double kWeightOff = 0.5;
constexpr double kMaxCovShift = 3.0;  // cycles
constexpr std::int32_t kMaxGps = 32;
// List position 3, for example, has its ambiguity variance at P[9][9].
constexpr std::int32_t kFirstAmbiguityState = 6;  // + the list position
constexpr std::int32_t kPercentReportNodes = 100000;
constexpr std::int32_t kPercentAfterNodes = 1000;
constexpr std::int32_t kFirstStageMode = 0;
constexpr std::int32_t kFixInitMode = 1;
constexpr std::int32_t kDerivedL1Model = 1;
// Counts the base satellite too, so the first stage needs at least four searched satellites.
constexpr std::int32_t kMinKarSats = 5;
// A fixed-solution search moves the progress value from 0 up to this figure, not to 100.
constexpr double kFixProgressShare = 33.0;
constexpr double kCombShrink = 0.7692307692307692;
constexpr std::int32_t kGlonassPrnEnd = 72;

constexpr const char* kFillError = "Error: Error in otf filling";
constexpr const char* kMissing = "Error: missing satellite in otf list";
constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kBaseCalcNa = "Error: Different base in calc_NA()";
constexpr const char* kBaseFirst = "Error: Invalid base in first_onthefly()";
constexpr const char* kBaseCalcPos = "Error: Different base in calc_position()";
constexpr const char* kInversion1 = "Inversion error 1 -- ambiguity search aborted";
constexpr const char* kInversion2 = "Inversion error 2 -- ambiguity search aborted";
constexpr const char* kOutOfRange =
    "Invalid ambiguity value detected in ambiguity search--Number out of range";
constexpr const char* kFewSats = "Error: KAR will not work with less than 5 satellites";
constexpr const char* kPosSd = "PosSd=%.3lf,%.3lf,%.3lf";
constexpr const char* kMissingCov = "Missing ambiguity covariance for PRN %d";
constexpr const char* kACov = "A-Cov PRN: %d, N=%.2lf, N1=%d, N2=%d, Ashift=%.2lfcyc, Asd=%.4lfm";
constexpr const char* kNotInList = "Error: Cannot find satellite in otf list in first_onthefly()";
constexpr const char* kPrnLine = "  PRN: %2d  N: %.3lf MIN: %10ld  MID: %10ld  MAX: %10ld\n";
constexpr const char* kWillSearch = "    Will search %ld nodes....";
constexpr const char* kNoIntersections = "No intersections found, AMBIGUITY SEARCH aborted";
constexpr const char* kPercent = "    %d percent complete.";
constexpr const char* kFull = "Warning: ambiguity intersections full; may run slower";
constexpr const char* kWeightInversion = "Inversion error forming weight matrix";
constexpr const char* kKarHeading =
    "\n\n  *********** Kinematic Ambiguity Resolution (first pass) **********\n\n"
    "  GPS_TIME: %.1lf\n\n  INITIAL APPROX: %4d %02d %6.3lf  %4d %02d %6.3lf  %10.3lf\n\n";
constexpr const char* kFixHeading =
    "\n\n  *********** Fixed solution (inialization) ********** GPS_TIME: %.1lf\n\n"
    "  INITIAL APPROX: %4d %02d %6.3lf  %4d %02d %6.3lf  %10.3lf\n\n";
constexpr const char* kListHead = "\n  GPS_TIME: %.1lf  NUM_SATS: %d  BASE_PRN: %d  PRN_LIST:";
constexpr const char* kListPos = "  POS: %3d  %02d  %07.4lf   %4d  %02d  %07.4lf   %10.3lf\n";
constexpr const char* kListDrms = "  DRMS/RMS/SUM: %5.3lf %5.3lf/%-5.3lf  ";
constexpr const char* kListChange = "RMS: %.3lf ";
constexpr const char* kListDist = "  RMS: %5.3lf DIST: %.3lf AMB:";
constexpr const char* kListRms = "  RMS: %5.3lf   AMB:";

double PrimaryFrequency(const LegacyContext& c) { return c.settings.l2_main != 0 ? kF2 : kF1; }

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The cast is undefined outside the
// 32-bit range, which is why SetRange tests its limits before it rounds.
std::int32_t RoundHalfAway(double v) { return static_cast<std::int32_t>(std::round(v)); }

// The solution file when the listings go to it, else null.
std::FILE* ListingFile(const LegacyContext& c) {
  // The context keeps ownership of the file; callers write to the pointer but must not close it.
  return c.settings.verbose != 0 ? c.files.solution.get() : nullptr;
}

// Exact comparison of doubles works here because fill_otf_list stores this very constant. A
// wavelength computed some other way could miss it by a rounding error and be treated as the
// primary one.
bool IsWidelane(const otf_epoch_rec* rec) { return rec->wavelength == kOtfWideLane; }

// Converts the record's remote position for the heading and takes the antenna height off, so the
// printed height refers to the mark below the antenna. Without a listing file it returns before
// the conversion.
void WriteHeading(LegacyContext& c, const otf_epoch_rec* rec, std::int32_t mode) {
  std::FILE* out = ListingFile(c);
  if (out == nullptr) return;
  double lat = 0.0, lon = 0.0, h = 0.0;
  ecef_to_geo(c, rec->remote_pos[0], rec->remote_pos[1], rec->remote_pos[2], &lat, &lon, &h);
  std::int32_t latd = 0, latm = 0, lond = 0, lonm = 0;
  double lats = 0.0, lons = 0.0;
  rad_to_dms(lat, &latd, &latm, &lats);
  rad_to_dms(lon, &lond, &lonm, &lons);
  std::fprintf(out, mode == kFirstStageMode ? kKarHeading : kFixHeading, rec->time, latd, latm,
               lats, lond, lonm, lons, h - static_cast<double>(c.remote.antenna_height));
}

// The range of searched satellite i from the float ambiguity: the cube, or
// with KAR_COV_L2 the filter's ambiguity variance. 0, or -1 with the text.
std::int32_t SetRange(LegacyContext& c, const otf_epoch_rec* rec, std::int32_t i, std::int32_t prn,
                      std::int32_t half, bool from_cov) {
  otf_search_state& o = c.otf;
  const double n = o.float_amb[i];
  if (!from_cov) {
    if (otf_entry_index(rec, prn) < 0) {
      SetLastErrorText(kNotInList);
      return -1;
    }
    // Both ends of the cube are tested, not just the centre, because the whole range is stored in
    // 32-bit integers and walked by search_node.
    if (n - half < kOtfMinAmbiguity || n + half > kOtfMaxAmbiguity) {
      SetLastErrorText(kOutOfRange);
      return -1;
    }
    // With n = 12.3 and half = 5 the middle is 12 and the range 7 to 17, which is 11 values.
    o.amb_mid[i] = RoundHalfAway(n);
    o.amb_min[i] = o.amb_mid[i] - half;
    o.amb_max[i] = o.amb_mid[i] + half;
    return 0;
  }
  const epoch_lists& l = c.lists;
  std::int32_t k = -1;
  // The search starts at 1 because position 0 of the list holds the base satellite, which has no
  // double difference of its own. The position found also selects the state in P.
  for (std::int32_t j = 1; j < l.state_count && j < kListEntries; ++j) {
    if (static_cast<std::int32_t>(l.dd_prn_list[j]) == prn) k = j;
  }
  double var = 0.0;
  if (k > 0 && c.matrices.P.get() != nullptr) {
    var = c.matrices.P[kFirstAmbiguityState + k][kFirstAmbiguityState + k];
  }
  // The test !(var > 0.0) also turns away a zero variance, which is what remains when P is not
  // allocated, so the square root below gets a positive finite number.
  if (l.state_count < 2 || k < 0 || !std::isfinite(var) || !(var > 0.0)) {
    SetLastError(kMissingCov, prn);
    return -1;
  }
  const double sd = std::sqrt(var);
  const kar_cov_search& cov = c.settings.kar_cov_l2;
  // The standard deviation is in metres and is scaled, offset and then divided by the wavelength
  // to give cycles. The cap keeps a poorly known ambiguity from blowing up the number of nodes.
  const double shift = std::min((cov.scale * sd + cov.offset) / rec->wavelength, kMaxCovShift);
  // Rounding outward keeps both ends of the interval inside the range: n = 12.3 with a shift of
  // 1.5 spans 10.8 to 13.8 and gives 10 to 14, five values.
  const double lo = std::floor(n - shift), hi = std::ceil(n + shift);
  if (lo < kOtfMinAmbiguity || hi > kOtfMaxAmbiguity) {
    SetLastErrorText(kOutOfRange);
    return -1;
  }
  o.amb_mid[i] = RoundHalfAway(n);
  o.amb_min[i] = static_cast<std::int32_t>(lo);
  o.amb_max[i] = static_cast<std::int32_t>(hi);
  if (c.settings.verbose != 0) {
    log_format(c, kACov, prn, n, o.amb_min[i], o.amb_max[i], shift, sd);
  }
  return 0;
}

// Keeps the candidate of RMS `rms` at position x: appended, or over the
// worst record of a full table whose RMS exceeds it.
void KeepCandidate(LegacyContext& c, const double* x, double rms, double dist_weight,
                   bool derived) {
  // rec->amb receives searched_count integers in the order of o.searched, so a record can only be
  // read together with that satellite list. With a derived solution they are L1 integers instead
  // of the wide-lane ones that were walked.
  otf_search_state& o = c.otf;
  sat_tables& t = c.tables;
  qs_intersection* rec = nullptr;
  if (t.qs_count < kQsCandidates) {
    rec = &t.qs_table.get()[t.qs_count++];
  } else {
    // The warning is logged once per search; first_onthefly clears the flag.
    if (o.full_warned == 0) {
      log_message(c, kFull);
      o.full_warned = 1;
    }
    // Starting from the new RMS means a record must be strictly worse to be replaced. With a worst
    // stored RMS of 0.08, a new 0.05 takes that place, while a new 0.09 finds nothing worse and is
    // dropped.
    double worst = rms;
    for (std::int32_t i = 0; i < t.qs_count; ++i) {
      if (t.qs_table.get()[i].rms > worst) {
        worst = t.qs_table.get()[i].rms;
        rec = &t.qs_table.get()[i];
      }
    }
    if (rec == nullptr) return;
  }
  std::copy(x, x + 3, rec->pos);
  rec->rms = rms;
  if (c.settings.kar_dist_weight != 0) {
    // Weighted sum of squares from which rms_from_sum gets the RMS back. It uses the same factor,
    // searched_count - 3 times the distance weight, that first_onthefly puts into weighted_dof.
    rec->sum = (o.searched_count - 3) * dist_weight * rms * rms;
  }
  const std::int32_t* amb = derived ? o.derived_l1 : o.candidate;
  std::copy(amb, amb + o.searched_count, rec->amb);
}

// Tells whether a has to come after b. Key 0 puts the smallest rms_sum first, key 1 the largest
// mean_cos, key 2 the smallest float_distance with ties going to the larger mean_cos, and other
// keys the smallest rms. Equal records must give false, or CombSort would exchange them forever.
bool CombOutOfOrder(const qs_intersection& a, const qs_intersection& b, std::int32_t key) {
  switch (key) {
    case 0:
      return a.rms_sum > b.rms_sum;
    case 1:
      return a.mean_cos < b.mean_cos;
    case 2:
      return a.float_distance > b.float_distance ||
             (a.float_distance == b.float_distance && a.mean_cos < b.mean_cos);
    default:
      return a.rms > b.rms;
  }
}

constexpr std::int32_t kRmsKey = -1;

// Comb sort: distant records are compared first and the gap shrinks until a pass with gap 1 makes
// no exchange. Twelve records use the gaps 11, 8, 6, 4, 3, 2, 1. Whole records are exchanged, so
// an index or pointer into qs_table kept from before no longer belongs to the same candidate.
// Records that compare equal may change their relative order.
void CombSort(LegacyContext& c, std::int32_t key) {
  const std::int32_t count = c.tables.qs_count;
  if (count < 2) return;
  qs_intersection* table = c.tables.qs_table.get();
  std::int32_t gap = count;
  bool exchanged = true;
  while (gap > 1 || exchanged) {
    gap = static_cast<std::int32_t>(gap * kCombShrink);
    if (gap == 0) gap = 1;
    // Replacing 9 and 10 by 11 leads the last gaps through 8, 6, 4, 3, 2, 1. It cannot loop, since
    // 11 shrinks to 8.
    if (gap == 9 || gap == 10) gap = 11;
    exchanged = false;
    for (std::int32_t i = 0; i + gap < count; ++i) {
      if (CombOutOfOrder(table[i], table[i + gap], key)) {
        const qs_intersection temporary = table[i];
        table[i] = table[i + gap];
        table[i + gap] = temporary;
        exchanged = true;
      }
    }
  }
}

}  // namespace

// Returns the position in rec->sats, where 0 is the base satellite, so callers must test for a
// negative result and not for zero.
std::int32_t otf_entry_index(const otf_epoch_rec* rec, std::int32_t prn) {
  for (std::int32_t i = 0; i < rec->num_sats && i < kListEntries; ++i) {
    if (rec->sats[i].prn == prn) return i;
  }
  return -1;
}

// Written as a negated test so that a NaN fails it too.
bool otf_ambiguity_fits(double amb) {
  return std::isfinite(amb) && !(std::fabs(amb) > kOtfMaxAmbiguity);
}

double otf_primary_wavelength(const LegacyContext& context) {
  return context.settings.l2_main != 0 ? kLambda2 : kLambda1;
}

std::int32_t alloc_otf_search(LegacyContext& context) {
  // The chain stops at the first matrix that cannot be taken. Those already taken stay in otf_work
  // until free_otf_search resets them.
  otf_matrices& w = context.otf_work;
  const bool ok = take_matrix(context, w.op, 3, kListEntries) &&
                  take_matrix(context, w.A, kListEntries, 3) &&
                  take_matrix(context, w.C, kListEntries, kListEntries) &&
                  take_matrix(context, w.T, 3, kListEntries) && take_matrix(context, w.N, 3, 3) &&
                  take_matrix(context, w.W, kListEntries, kListEntries);
  // W is new memory, so an inverse remembered from an earlier allocation must not be taken as
  // present; otf_weighted_sum builds it again on its next call.
  context.otf.weight_size = 0;
  if (ok) return 0;
  SetLastErrorText(kNoMemory);
  return 1;
}

// Builds the record the search works on, with the base satellite in entry 0 and the others after
// it in list order. Returns 1 with the error text when the base is not in the list or an entry
// could not be used. The record is cleared first, so after a failure it is only partly filled.
std::int32_t fill_otf_list(LegacyContext& context, std::int32_t widelane, std::int32_t base_prn,
                           double x, double y, double z, otf_epoch_rec* rec) {
  *rec = otf_epoch_rec{};
  const epoch_lists& l = context.lists;
  const sat_tables& t = context.tables;
  rec->time = l.epoch_time;
  rec->wavelength = widelane != 0 ? kOtfWideLane : otf_primary_wavelength(context);
  std::copy(context.master.pos, context.master.pos + 3, rec->master_pos);
  rec->remote_pos[0] = x;
  rec->remote_pos[1] = y;
  rec->remote_pos[2] = z;
  std::copy(context.remote.vel, context.remote.vel + 3, rec->remote_vel);
  rec->distance_km = EcefDistance(rec->remote_pos, rec->master_pos) / 1000.0;
  const double d = std::max(rec->distance_km, kMinDistanceKm);
  rec->dist_weight = 1.0 / (d * d);
  rec->dd_dop = context.output.dd_dop;
  rec->master_height = context.master.height;
  rec->remote_height = context.remote.height;
  const std::int32_t states = std::min(l.state_count, static_cast<std::int32_t>(kListEntries));
  rec->num_sats = states;

  // Wide-lane phase is L1 minus L2 in cycles. All sd and obs values go through this one function
  // and therefore stay in the unit of rec->wavelength.
  const auto phase = [&](const sat_meas_rec& m) {
    return widelane != 0 ? m.phase - m.l2_phase : m.phase;
  };
  const auto fill_common = [&](otf_list_rec& e, std::int32_t prn) {
    e.prn = prn;
    e.slip_count = t.channels.get()[prn].slip_count;
    e.l2_slip_count = t.channels.get()[prn].l2_slip_count;
    std::copy(t.master_sats.get()[prn].pos, t.master_sats.get()[prn].pos + 3, e.master_pos);
    std::copy(t.remote_sats.get()[prn].pos, t.remote_sats.get()[prn].pos + 3, e.remote_pos);
    std::copy(t.master_sats.get()[prn].vel, t.master_sats.get()[prn].vel + 3, e.master_vel);
    std::copy(t.remote_sats.get()[prn].vel, t.remote_sats.get()[prn].vel + 3, e.remote_vel);
  };
  bool base_found = false;
  for (std::int32_t j = 0; j < states; ++j) {
    base_found = base_found || static_cast<std::int32_t>(l.dd_prn_list[j]) == base_prn;
  }
  // The range test comes before the base number indexes the measurement tables.
  if (!base_found || base_prn <= 0 || base_prn >= kSatSlots) {
    SetLastErrorText(kFillError);
    return 1;
  }
  const sat_meas_rec& mb = t.master_meas.get()[base_prn];
  const sat_meas_rec& rb = t.remote_meas.get()[base_prn];
  otf_list_rec& base = rec->sats[0];
  fill_common(base, base_prn);
  base.sd = phase(rb) - phase(mb);
  // Counting starts at 1 for the base already in entry 0. As the base occurs in the list, the loop
  // below can add at most states - 1 entries and stays inside the record.
  std::int32_t filled = 1;
  std::int32_t gps = 1;
  for (std::int32_t j = 0; j < states; ++j) {
    const std::int32_t prn = static_cast<std::int32_t>(l.dd_prn_list[j]);
    if (prn == 0 || prn == base_prn || prn >= kSatSlots) continue;
    otf_list_rec& e = rec->sats[filled++];
    fill_common(e, prn);
    if (prn <= kMaxGps) ++gps;
    const sat_meas_rec& ms = t.master_meas.get()[prn];
    const sat_meas_rec& rs = t.remote_meas.get()[prn];
    // A phase below 0.001 cycles at either receiver counts as no L2. In wide-lane mode the
    // satellite keeps its entry but is marked, and calc_NA and calc_position then take it out of
    // the position solution.
    const bool has_l2 = std::fabs(ms.l2_phase) >= kL2Absent && std::fabs(rs.l2_phase) >= kL2Absent;
    if (widelane != 0) e.l2_missing = has_l2 ? 0 : 1;
    e.sd = phase(rs) - phase(ms);
    // Equals this satellite's sd minus the base's sd, the form set_otf_base uses. With base phases
    // 100 and 103 and satellite phases 50 and 58 (master, remote), the single differences are 3
    // and 8 and obs is 5.
    e.obs = (phase(mb) - phase(rb)) - phase(ms) + phase(rs);
    e.dd_l1 = (mb.phase - rb.phase) - ms.phase + rs.phase;
    if (widelane != 0 && has_l2) e.dd_l2 = (mb.l2_phase - rb.l2_phase) - ms.l2_phase + rs.l2_phase;
    if (context.settings.iono_model == kIonoFree && (widelane == 0 || has_l2)) {
      e.dd_iono_free =
          (mb.iono_free_phase - rb.iono_free_phase) - ms.iono_free_phase + rs.iono_free_phase;
    }
  }
  rec->num_gps = gps;
  // A zero number, one beyond the tables or a second mention of the base was passed over above and
  // leaves fewer entries than num_sats announces, so the record is refused.
  if (filled < states) {
    SetLastErrorText(kFillError);
    return 1;
  }
  return 0;
}

// Changes the reference satellite without going back to the measurements: the new base is
// exchanged into entry 0 and obs is formed again from the stored single differences. Returns 1 and
// leaves the record as it was when the satellite is not in it.
std::int32_t set_otf_base(otf_epoch_rec* rec, std::int32_t base_prn) {
  if (rec->sats[0].prn == base_prn) return 0;
  const std::int32_t k = otf_entry_index(rec, base_prn);
  if (k < 0) return 1;
  std::swap(rec->sats[0], rec->sats[k]);
  for (std::int32_t i = 1; i < rec->num_sats && i < kListEntries; ++i) {
    // Uses the new entry 0, so this has to follow the exchange.
    rec->sats[i].obs = rec->sats[i].sd - rec->sats[0].sd;
  }
  return 0;
}

// Linearizes the double differences at the record's remote position and leaves the 3 x n operator
// op = (At C^-1 A)^-1 At C^-1, which turns range residuals into a position correction. It also
// stores rho_mb, rho_ms, dd_range and obs by search position; first_onthefly and calc_position
// read them, so prns must keep its order until the search is over.
std::int32_t calc_NA(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t base_prn,
                     std::int32_t n, const std::int32_t* prns) {
  if (rec->sats[0].prn != base_prn) {
    SetLastErrorText(kBaseCalcNa);
    return 1;
  }
  otf_matrices& w = context.otf_work;
  if (w.op.get() == nullptr || w.A.get() == nullptr || w.C.get() == nullptr ||
      w.T.get() == nullptr || w.N.get() == nullptr || n < 1 || n > kListEntries) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  otf_search_state& o = context.otf;
  const double* m = rec->master_pos;
  const double* r = rec->remote_pos;
  const otf_list_rec& b = rec->sats[0];
  o.rho_mb = EcefDistance(m, b.master_pos);
  const double rho_rb = EcefDistance(r, b.remote_pos);
  const bool widelane = IsWidelane(rec);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t k = otf_entry_index(rec, prns[i]);
    if (k < 0) {
      SetLastErrorText(kMissing);
      return 1;
    }
    const otf_list_rec& s = rec->sats[k];
    o.rho_ms[i] = EcefDistance(m, s.master_pos);
    const double rho_rs = EcefDistance(r, s.remote_pos);
    // Signed as base minus satellite and master minus remote, the same way round as obs, so that
    // range and phase can be added directly.
    o.dd_range[i] = o.rho_mb - rho_rb - o.rho_ms[i] + rho_rs;
    o.obs[i] = s.obs;
    // Derivative of the double-difference range with respect to the remote position: unit vector
    // from the satellite minus unit vector from the base. A zero row lets a satellite without L2
    // have no influence on the wide-lane position.
    for (int a = 0; a < 3; ++a) {
      w.A[i][a] = widelane && s.l2_missing != 0
                      ? 0.0
                      : (r[a] - s.remote_pos[a]) / rho_rs - (r[a] - b.remote_pos[a]) / rho_rb;
    }
  }
  // The variance scales C as a whole and cancels out of op; what shapes the solution is the
  // correlation of one half. It must still be positive for the inversion to succeed.
  const double var = context.filter.var_phase;
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) w.C[i][j] = i == j ? var : var * kWeightOff;
  }
  // Replaces C by its inverse in place, which the product below relies on.
  if (choleski(context, w.C.get(), n) != 0) {
    log_message(context, kInversion1);
    return 1;
  }
  // T = At C^-1 (3 x n), N = T A.
  mat_mult(w.A.get(), n, 3, w.C.get(), n, n, w.T.get(), 1);
  mat_mult(w.T.get(), 3, n, w.A.get(), n, 3, w.N.get(), 0);
  if (choleski(context, w.N.get(), 3) != 0) {
    log_message(context, kInversion2);
    return 1;
  }
  mat_mult(w.N.get(), 3, 3, w.T.get(), 3, n, w.op.get(), 0);
  return 0;
}

// Runs a whole search at one epoch. Returns 0 with qs_table sorted by RMS; 1 when calc_NA fails,
// there are too few satellites, the node limit is exceeded or no candidate is kept; and -1 for a
// wrong base, a failed ambiguity range or an error inside the search.
std::int32_t first_onthefly(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t base_prn,
                            std::int32_t n, const std::int32_t* prns, std::int32_t mode) {
  if (rec->sats[0].prn != base_prn) {
    SetLastErrorText(kBaseFirst);
    return -1;
  }
  otf_search_state& o = context.otf;
  const proc_settings& s = context.settings;
  o.mode = mode;
  WriteHeading(context, rec, mode);
  if (calc_NA(context, rec, base_prn, n, prns) != 0) return 1;
  o.dof = n - 3;
  context.tables.qs_count = 0;
  o.node_counter = 0;
  o.total_nodes = 1;
  o.last_percent = -1;
  o.full_warned = 0;
  o.base_prn = base_prn;
  // Edge of the search cube in cycles, made odd so that it lies evenly about the rounded float
  // value. A cube of 2 m on L1 gives 10.51 + 0.6, cut to 11, and half is 5; a result of 10 would
  // be raised to 11.
  o.cube = static_cast<std::int32_t>(static_cast<double>(o.kar_cube) / rec->wavelength + 0.6);
  if (o.cube % 2 == 0) ++o.cube;
  const std::int32_t half = o.cube / 2;
  if (mode == kFirstStageMode && n + 1 < kMinKarSats) {
    log_message(context, kFewSats);
    return 1;
  }
  const bool from_cov =
      mode == kFirstStageMode && s.kar_cov_l2.on != 0 && s.dual_frequency != 0 && s.use_l2 != 0;
  if (mode == kFirstStageMode && s.kar_cov_l2.on != 0 && s.verbose != 0 &&
      context.matrices.P.get() != nullptr) {
    const row_matrix& P = context.matrices.P;
    log_format(context, kPosSd, std::sqrt(P[0][0]), std::sqrt(P[1][1]), std::sqrt(P[2][2]));
  }
  std::fill(std::begin(o.searched), std::end(o.searched), 0);
  std::FILE* out = ListingFile(context);
  std::int64_t nodes = 1;  // the cube's true size
  for (std::int32_t i = 0; i < n; ++i) {
    o.searched[i] = prns[i];
    // The integer that would bring the residual in calc_position to zero at the starting position.
    // With a dd_range of 10 wavelengths and obs = -22.3 the float ambiguity is 12.3.
    const double amb = -(o.dd_range[i] / rec->wavelength + o.obs[i]);
    o.float_amb[i] = amb;
    if (!otf_ambiguity_fits(amb)) {
      SetLastErrorText(kOutOfRange);
      return -1;
    }
    if (SetRange(context, rec, i, prns[i], half, from_cov) != 0) return -1;
    if (o.amb_min[i] > o.amb_max[i]) std::swap(o.amb_min[i], o.amb_max[i]);
    o.total_nodes *= o.cube;
    const std::int64_t span = static_cast<std::int64_t>(o.amb_max[i]) - o.amb_min[i] + 1;
    // Multiplication stops once the limit is passed. Up to there the product is at most ten
    // million times a span of 32-bit values, which fits in 64 bits.
    nodes = nodes > kNodeBound ? nodes : nodes * span;
    if (out != nullptr) {
      std::fprintf(out, kPrnLine, prns[i], amb, static_cast<long>(o.amb_min[i]),
                   static_cast<long>(o.amb_mid[i]), static_cast<long>(o.amb_max[i]));
    }
  }
  o.searched_count = n;
  // Starting point of each candidate's position; it has to be the position at which calc_NA formed
  // op.
  std::copy(rec->remote_pos, rec->remote_pos + 3, o.float_pos);
  if (s.verbose != 0) log_format(context, kWillSearch, static_cast<long>(o.total_nodes));
  if (nodes > kNodeBound) {
    log_message(context, kNoIntersections);
    return 1;
  }
  if (search_node(context, 0, rec, s.l2_noise, base_prn) != 0) return -1;
  if (context.tables.qs_count == 0) {
    log_message(context, kNoIntersections);
    return 1;
  }
  if (mode == kFirstStageMode && s.kar_dist_weight != 0) {
    // Must be set before rms_from_sum, which divides the sums stored by KeepCandidate by it.
    o.weighted_dof = (n - 3) * rec->dist_weight;
    rms_from_sum(context);
  }
  sort_intersections(context);
  // list_intersections prints the satellites from listed and not from searched, so the copy has to
  // precede the listing.
  std::copy(o.searched, o.searched + n, o.listed);
  o.listed_count = n;
  o.update_count = n;
  list_intersections(context, std::min(context.tables.qs_count, 10), rec->time);
  return 0;
}

// Depth-first walk with one level per searched satellite. Each level sets its own integer in
// o.candidate, and the last level hands the complete set to calc_position, so three satellites
// with 11 values each lead to 1331 calls. An error at any level ends the whole walk.
std::int32_t search_node(LegacyContext& context, std::int32_t level, const otf_epoch_rec* rec,
                         std::int32_t model, std::int32_t base_prn) {
  otf_search_state& o = context.otf;
  const bool last = level + 1 == o.searched_count;
  // The 64-bit counter can step past amb_max even where that is the largest 32-bit integer.
  for (std::int64_t v = o.amb_min[level]; v <= o.amb_max[level]; ++v) {
    o.candidate[level] = static_cast<std::int32_t>(v);
    const std::int32_t r = last ? calc_position(context, rec, model, base_prn)
                                : search_node(context, level + 1, rec, model, base_prn);
    if (r != 0) return 1;
  }
  return 0;
}

// Solves the remote position for the integers in o.candidate and offers it to the table if its RMS
// is small enough. Returns 1 only for a wrong base or a satellite not in the record; a candidate
// that fits badly still returns 0 so that the walk goes on.
std::int32_t calc_position(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t model,
                           std::int32_t base_prn) {
  otf_search_state& o = context.otf;
  ++o.node_counter;
  // Integer division gives steps of 20 percent: 250000 of 500000 nodes makes 2 * 20 = 40.
  const std::int32_t p = static_cast<std::int32_t>((o.node_counter * 5) / o.total_nodes) * 20;
  if (p != o.last_percent && o.total_nodes > kPercentReportNodes &&
      o.node_counter > kPercentAfterNodes) {
    SetLastError(kPercent, p);
    o.last_percent = p;
  }
  if (o.mode == kFixInitMode) {
    context.progress.Report(
        context.engine_config.ProgressFunc,
        static_cast<float>(static_cast<double>(o.node_counter) * kFixProgressShare /
                           static_cast<double>(o.total_nodes)));
  }
  if (rec->sats[0].prn != base_prn) {
    SetLastErrorText(kBaseCalcPos);
    return 1;
  }
  const std::int32_t n = o.searched_count;
  const bool widelane = IsWidelane(rec);
  const bool derive = model == kDerivedL1Model && widelane;
  const double lambda1 = otf_primary_wavelength(context);
  const otf_list_rec& b = rec->sats[0];
  const row_matrix& op = context.otf_work.op;
  double x[3] = {o.float_pos[0], o.float_pos[1], o.float_pos[2]};
  const otf_list_rec* entry[kListEntries];
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t k = otf_entry_index(rec, o.searched[i]);
    if (k < 0) {
      SetLastErrorText(kMissing);
      return 1;
    }
    entry[i] = &rec->sats[k];
  }
  // The first two passes correct the position; the third only forms the residuals at the final
  // position, so that the RMS belongs to the position being stored. op is not formed again, while
  // the ranges from the remote receiver are.
  for (int pass = 0; pass < 3; ++pass) {
    const double rho_rb = EcefDistance(x, b.remote_pos);
    for (std::int32_t i = 0; i < n; ++i) {
      const otf_list_rec& s = *entry[i];
      const double delta = o.rho_mb - rho_rb - o.rho_ms[i] + EcefDistance(x, s.remote_pos);
      if (derive) {
        // Searching wide-lane integers but taking residuals on the primary phase gives a much
        // finer test. The derived integer depends on phases alone and is therefore the same in
        // each pass.
        wl_to_l1_amb(context, s.prn, s.dd_l1, o.obs[i], o.candidate[i], &o.derived_l1[i]);
        o.resid[i] = (o.derived_l1[i] + s.dd_l1) * lambda1 + delta;
      } else {
        o.resid[i] = delta + (o.candidate[i] + o.obs[i]) * rec->wavelength;
      }
      // Matches the zero row in calc_NA: without L2 the wide-lane phase means nothing, and its
      // residual would spoil both the correction and the RMS.
      if (s.l2_missing != 0) o.resid[i] = 0.0;
    }
    if (pass == 2) break;
    for (int a = 0; a < 3; ++a) {
      double dx = 0.0;
      for (std::int32_t i = 0; i < n; ++i) dx += op[a][i] * o.resid[i];
      o.dx[a] = dx;
      x[a] -= dx;
    }
  }
  double rms = 0.0;
  // The RMS is in cycles of the record's wavelength. Three satellites determine the position
  // exactly and leave it at 0. A negative failure value from otf_weighted_sum turns into NaN here,
  // fails the comparison below and drops the candidate.
  if (n > 3) rms = std::sqrt(otf_weighted_sum(context, o.resid, n) / o.dof) / rec->wavelength;
  if (rms < static_cast<double>(o.rms_keep_tol)) {
    KeepCandidate(context, x, rms, rec->dist_weight, derive && context.settings.use_l2 != 0);
  }
  return 0;
}

// Quadratic form of v with the inverse of a matrix holding 1 on the diagonal and 0.5 elsewhere, so
// that errors shared through the base satellite are not counted as independent. For two residuals,
// (1, 1) gives 4/3 but (1, -1) gives 4.
double otf_weighted_sum(LegacyContext& context, const double* v, std::int32_t n) {
  row_matrix& W = context.otf_work.W;
  if (W.get() == nullptr) {
    SetLastErrorText(kNoMemory);
    return -999.0;
  }
  if (n < 1) return 0.0;
  otf_search_state& o = context.otf;
  // The inverse depends on n alone and is kept between calls, since a search needs it for each
  // candidate. The size is set to 0 first, so that a failed inversion is not taken for a finished
  // one next time.
  if (n != o.weight_size) {
    o.weight_size = 0;
    for (std::int32_t i = 0; i < kListEntries; ++i) {
      for (std::int32_t j = 0; j < kListEntries; ++j) W[i][j] = i == j ? 1.0 : kWeightOff;
    }
    if (matrix_cholesky_invert(W.get(), n) != 0) {
      SetLastErrorText(kWeightInversion);
      return -999.9;
    }
    o.weight_size = n;
  }
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    double y = 0.0;
    for (std::int32_t j = 0; j < n; ++j) y += W[i][j] * v[j];
    sum += y * v[i];
  }
  return sum;
}

void sort_intersections(LegacyContext& context) { CombSort(context, kRmsKey); }

void sort_qs_table(LegacyContext& context, std::int32_t key) { CombSort(context, key); }

// Needs weighted_dof and the sums of the same search; it overwrites rms, so sorting by RMS must
// come afterwards.
void rms_from_sum(LegacyContext& context) {
  const double wdof = context.otf.weighted_dof;
  for (std::int32_t i = 0; i < context.tables.qs_count; ++i) {
    qs_intersection& r = context.tables.qs_table.get()[i];
    r.rms = std::sqrt(r.sum / wdof);
  }
}

void list_intersections(LegacyContext& context, std::int32_t count, double time) {
  std::FILE* out = ListingFile(context);
  otf_search_state& o = context.otf;
  if (count < 1) {
    if (out != nullptr) std::fputs("\n\n\n", out);
    return;
  }
  if (out != nullptr) {
    std::fprintf(out, kListHead, time, o.listed_count + 1,
                 static_cast<int>(context.lists.dd_prn_list[0]));
    for (std::int32_t i = 0; i < o.listed_count; ++i) {
      std::fprintf(out, " %d%c", o.listed[i], i + 1 < o.listed_count ? ',' : ' ');
    }
    std::fputs("\n\n", out);
    const double antenna = static_cast<double>(context.remote.antenna_height);
    for (std::int32_t r = 0; r < count && r < context.tables.qs_count; ++r) {
      const qs_intersection& q = context.tables.qs_table.get()[r];
      double lat = 0.0, lon = 0.0, h = 0.0;
      ecef_to_geo(context, q.pos[0], q.pos[1], q.pos[2], &lat, &lon, &h);
      std::int32_t latd = 0, latm = 0, lond = 0, lonm = 0;
      double lats = 0.0, lons = 0.0;
      rad_to_dms(lat, &latd, &latm, &lats);
      rad_to_dms(lon, &lond, &lonm, &lons);
      std::fprintf(out, kListPos, latd, latm, lats, lond, lonm, lons, h - antenna);
      // A nonzero mean_cos or float_distance selects the layout, so these fields must be zero in
      // records for which they have not been computed.
      if (q.mean_cos != 0.0) {
        std::fprintf(out, kListDrms, q.rms_sum_copy / 2.0, q.rms_sum / o.listing_count, q.mean_cos);
        if (context.settings.use_l2 == 0) {
          std::fputs("\n", out);
          std::fprintf(out, kListChange, q.change_rms);
        }
      } else if (q.float_distance != 0.0) {
        std::fprintf(out, kListDist, q.rms, q.float_distance);
      } else {
        std::fprintf(out, kListRms, q.rms);
      }
      for (std::int32_t i = 0; i < o.listed_count; ++i) {
        std::fprintf(out, " %8ld", static_cast<long>(q.amb[i]));
      }
      std::fputs("\n", out);
    }
  }
  // Counts calls with at least one record, with or without a listing file, because it is the
  // divisor that turns rms_sum into a mean above.
  ++o.listing_count;
  if (out != nullptr) std::fputs("\n\n", out);
}

// Ionospheric delay on the first frequency from the difference of the two phase ranges in metres.
// On GPS L1 and L2 the factor is 1.546, so a difference of 2 m gives about 3.09 m. One of 4 m
// gives 6.18 m, beyond the limit, and returns 0, which callers cannot tell from no delay.
double iono_from_amb(const LegacyContext& context, std::int32_t prn, double dd_l1, double dd_l2,
                     std::int32_t n1, std::int32_t n2) {
  double f1 = PrimaryFrequency(context), f2 = kF2;
  // Bounds the number before it indexes the table. GLONASS satellites transmit on their own
  // frequencies, so the pair in the ephemeris record replaces the GPS one.
  if (prn > 0 && prn < kGlonassPrnEnd && context.tables.master_meas != nullptr) {
    const GlnEphRecord* g = context.tables.master_meas.get()[prn].gln_eph;
    if (g != nullptr) {
      f1 = g->l1_freq;
      f2 = g->l2_freq;
    }
  }
  const double iono =
      f2 * f2 / (f1 * f1 - f2 * f2) * (-(n1 + dd_l1) * kC / f1 + (n2 + dd_l2) * kC / f2);
  return std::fabs(iono) > kIonoLimit ? 0.0 : iono;
}

std::int32_t wl_to_l1_amb(const LegacyContext& context, std::int32_t prn, double dd_l1,
                          double dd_wl, std::int32_t nw, std::int32_t* n1) {
  (void)prn;
  // The wide-lane range is expressed in L1 cycles by f1 / (f1 - f2), about 4.529, and the L1 phase
  // is taken off before rounding. With nw + dd_wl = 10 and dd_l1 = 5.3 this is 45.294 - 5.3 =
  // 39.994, giving 40.
  const double f1 = PrimaryFrequency(context);
  *n1 = RoundHalfAway(f1 / (f1 - kF2) * (nw + dd_wl) - dd_l1);
  return 0;
}

void free_otf_search(LegacyContext& context) {
  otf_matrices& w = context.otf_work;
  for (row_matrix* m : {&w.op, &w.A, &w.C, &w.T, &w.N, &w.W}) m->reset();
  // Without this, a later allocation would be used as if it already held the inverse.
  context.otf.weight_size = 0;
  context.otf.full_warned = 0;
}

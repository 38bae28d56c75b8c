/*
 * Carries the candidate table of a first search onward: one pass extends every candidate to all
 * satellites of the first epoch, another adds each later epoch, and a conversion turns one
 * candidate's widelane integers into L1 ones. Both passes call calc_NA, run resolve_intersection
 * on every candidate, then AdvanceDof, then the sort. This order matters, because the re-solve
 * reads the operator and ranges calc_NA left in the context and the degrees of freedom of the
 * epochs before. The first pass also stores the satellite order by which later epochs find a
 * candidate's integers.
 */
#include "legacy/kar/otf_update.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/message_log.h"
#include "legacy/kar/otf_search.h"

namespace {

constexpr double kF2 = 1227600000.0;  // Hz
constexpr double kF1 = 1575420000.0;
constexpr std::int32_t kMaxIterations = 10;
constexpr double kConverged = 0.001;  // m
// Counts the base satellite, while kMinMatched does not: 5 entries give 4 double differences, one
// more than the three coordinates need.
constexpr std::int32_t kMinRecordSats = 5;
constexpr std::int32_t kMinMatched = 4;
constexpr std::int32_t kListedMax = 10;
constexpr double kDoubtful = 0.25;  // cycles
constexpr std::int32_t kIonoNoiseModel = 3;
constexpr std::int32_t kWidelaneModel = 0;

constexpr const char* kMissing = "Error: missing satellite in otf list";
constexpr const char* kFirstPass =
    "\n\n  ***** Kinematic Ambiguity Resolution (first pass with all satellites) ****\n";
constexpr const char* kNoStructs = "Error: Cannot update struct with no structures";
constexpr const char* kFewSats = "Error: KAR will not work with less than 5 satellites";
constexpr const char* kNoMatches = "No matches found in first search, AMBIGUITY SEARCH aborted";
constexpr const char* kOtherBase = "Error: Different base sat. KAR update failed";
constexpr const char* kNotInRecord = "Error: Satellite missing in on-the-fly list";
constexpr const char* kNotVisible = "Warning: PRN %d visible in first pass is not visible now";
constexpr const char* kFewMatching = "Error: Current epoch has too few matching satellites";
constexpr const char* kAborted = "       Ambiguity search aborted";
constexpr const char* kOutOfRange =
    "Invalid ambiguity value detected in ambiguity search--Number out of range";
constexpr const char* kDoubtfulText =
    "  Possible problem converting LW amb. to L1 on PRN %d (%.2lf cycles)";

bool Contains(const std::int32_t* prns, std::int32_t n, std::int32_t prn) {
  return std::find(prns, prns + n, prn) != prns + n;
}

// The double-difference range of list entry i at x from the kept master
// ranges of the latest calc_NA.
double RangeAt(const LegacyContext& c, const otf_epoch_rec* rec, const otf_list_rec& s,
               std::int32_t i, const double* x) {
  // Forms (master to base - x to base) - (master to s - x to s). The index i into rho_ms is the
  // place in the list given to calc_NA, not the place in the record, so both must come from the
  // same list.
  const otf_search_state& o = c.otf;
  return o.rho_mb - EcefDistance(x, rec->sats[0].remote_pos) - o.rho_ms[i] +
         EcefDistance(x, s.remote_pos);
}

// The pooled degrees of freedom after an epoch of n satellites, weighted
// with KAR_DIST_WEIGHT in KAR mode.
void AdvanceDof(LegacyContext& c, const otf_epoch_rec* rec, std::int32_t n, bool restart) {
  otf_search_state& o = c.otf;
  // n double differences less three coordinates: 6 satellites and then 5 give 3, then 3 + 2 = 5.
  // It must run after the last candidate of the epoch, since resolve_intersection adds the epoch's
  // own n - 3 to the old value.
  o.dof = restart ? n - 3 : o.dof + n - 3;
  if (o.mode == 0 && c.settings.kar_dist_weight != 0) {
    const double w = (n - 3) * rec->dist_weight;
    o.weighted_dof = restart ? w : o.weighted_dof + w;
    // Replaces the pooled RMS of every candidate, so the sort by RMS has to follow.
    rms_from_sum(c);
  }
}

}  // namespace

// Iterates from q->pos, so the caller chooses the starting point. The candidate is written only at
// the end; a missing satellite leaves it as it was.
std::int32_t resolve_intersection(LegacyContext& context, const otf_epoch_rec* rec,
                                  std::int32_t model, std::int32_t n, const std::int32_t* prns,
                                  const std::int32_t* first, const std::int32_t* second,
                                  qs_intersection* q) {
  otf_search_state& o = context.otf;
  const double lambda1 = otf_primary_wavelength(context);
  const bool primary = rec->wavelength == lambda1;
  const row_matrix& op = context.otf_work.op;
  double x[3] = {q->pos[0], q->pos[1], q->pos[2]};
  // Shared buffer in the context: each call overwrites the misclosures of the candidate before.
  double* v = o.resid;
  for (std::int32_t iteration = 0; iteration < kMaxIterations; ++iteration) {
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t k = otf_entry_index(rec, prns[i]);
      if (k < 0) {
        SetLastErrorText(kMissing);
        return 1;
      }
      const otf_list_rec& s = rec->sats[k];
      const double delta = RangeAt(context, rec, s, i, x);
      // The misclosure in metres is (N + phase) wavelength + DDrho, near zero for the right
      // integer. With N = 7, phase 3.1, wavelength 0.19 m and DDrho -1.92 m it is 1.919 - 1.92 =
      // -0.001 m.
      if (primary) {
        v[i] = (first[i] + s.obs) * lambda1 + delta;
      } else if (model != 0) {
        // A widelane record solved with L1 integers: obs is then in widelane cycles, so the L1
        // phase and wavelength have to be used together instead.
        v[i] = (first[i] + s.dd_l1) * lambda1 + delta;
        if (model == kIonoNoiseModel && second != nullptr) {
          v[i] -= iono_from_amb(context, s.prn, s.dd_l1, s.dd_l2, first[i], second[i]);
        }
      } else {
        // Without L2 there is no widelane phase; a zero misclosure keeps the satellite from moving
        // the position.
        v[i] = s.l2_missing != 0 ? 0.0 : (first[i] + s.obs) * rec->wavelength + delta;
      }
    }
    double dx[3] = {0.0, 0.0, 0.0};
    for (int a = 0; a < 3; ++a) {
      for (std::int32_t i = 0; i < n; ++i) dx[a] += op[a][i] * v[i];
    }
    // Tested before the step is applied, so that on convergence v belongs to exactly the x that is
    // kept. Running out of iterations is not an error; the last x is then used.
    if (std::fabs(dx[0]) < kConverged && std::fabs(dx[1]) < kConverged &&
        std::fabs(dx[2]) < kConverged) {
      break;
    }
    for (int a = 0; a < 3; ++a) x[a] -= dx[a];
  }
  // Metres squared become cycles squared of the record's wavelength, the unit of the pooled RMS.
  const double qsum = otf_weighted_sum(context, v, n) / (rec->wavelength * rec->wavelength);
  const double d = o.dof;
  const double dof = d + n - 3;
  // Undoes the old RMS into its sum of squares and adds this epoch. With d = 3, RMS 0.04, qsum
  // 0.0102 and n = 5: sqrt((0.0048 + 0.0102) / 5) = 0.055. Three satellites at a first epoch leave
  // no freedom and give 0.
  const double rms = dof > 0.0 ? std::sqrt((d * q->rms * q->rms + qsum) / dof) : 0.0;
  q->rms = rms;
  q->rms_sum += rms;
  if (context.settings.kar_dist_weight != 0) q->sum += qsum * rec->dist_weight;
  std::copy(x, x + 3, q->pos);
  return 0;
}

// Keeps only each candidate's position from the first search and derives the integers of all n
// satellites from it anew. The table is changed in place, so an error midway leaves the earlier
// candidates already rewritten.
std::int32_t update_first_struct(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t n,
                                 const std::int32_t* prns, std::int32_t model) {
  std::FILE* out = context.settings.verbose != 0 ? context.files.solution.get() : nullptr;
  if (out != nullptr) std::fputs(kFirstPass, out);
  sat_tables& t = context.tables;
  if (t.qs_count == 0) {
    log_message(context, kNoStructs);
    return -1;
  }
  if (rec->num_sats < kMinRecordSats) {
    log_message(context, kFewSats);
    return 1;
  }
  if (calc_NA(context, rec, rec->sats[0].prn, n, prns) != 0) return 1;
  otf_search_state& o = context.otf;
  // Together with the zeroed q.rms this makes resolve_intersection pool nothing from before.
  o.dof = 0;
  const double lambda1 = otf_primary_wavelength(context);
  // Every model but the widelane one (0) re-solves the integers as L1
  // integers on a widelane record (resolve_intersection), so they are
  // rounded as L1 integers for all of them: the driver's pass after the
  // widelane conversion runs with the HIGH or IONO model in use.
  const bool l1_float =
      model != kWidelaneModel && context.settings.use_l2 != 0 && rec->wavelength != lambda1;
  // The ionospheric model's candidates carry L2 integers from the widelane
  // conversion, each pair differing by the candidate's widelane. The new
  // L1 integer moves its L2 integer by as many cycles, so that the pair
  // keeps that widelane.
  const bool keep_widelane = l1_float && model == kIonoNoiseModel;
  // o.listed still holds the order of the former list here, which is the order of q.amb and
  // q.amb_l2; it is replaced only after the loop. The clamp bounds the search in it.
  const std::int32_t listed =
      std::clamp(o.listed_count, 0, static_cast<std::int32_t>(kListEntries));
  std::int32_t integers[kListEntries] = {};
  std::int32_t second[kListEntries] = {};
  const std::int32_t zeros[kListEntries] = {};
  for (std::int32_t r = 0; r < t.qs_count; ++r) {
    qs_intersection& q = t.qs_table.get()[r];
    q.rms = 0.0;
    q.mean_cos = 0.0;
    q.sum = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t k = otf_entry_index(rec, prns[i]);
      if (k < 0) {
        SetLastErrorText(kMissing);
        return -1;
      }
      const otf_list_rec& s = rec->sats[k];
      const double delta = RangeAt(context, rec, s, i, q.pos);
      // Solves (N + phase) wavelength + DDrho = 0 for N: DDrho -1.92 m, 0.19 m and phase 3.1 give
      // 10.105 - 3.1 = 7.005, rounded to 7.
      const double amb =
          l1_float ? -(delta / lambda1 + s.dd_l1) : -(delta / rec->wavelength + s.obs);
      // A value that is not a number or no i32 holds is refused before
      // its cast, as the first search refuses it.
      if (!otf_ambiguity_fits(amb)) {
        SetLastErrorText(kOutOfRange);
        return -1;
      }
      integers[i] = static_cast<std::int32_t>(std::round(amb));
      second[i] = 0;
      if (!keep_widelane) continue;
      const std::int32_t* at = std::find(o.listed, o.listed + listed, prns[i]);
      const auto j = static_cast<std::size_t>(at - o.listed);
      // A satellite new to the list, or one with a zero integer, has no pair to preserve and its
      // L2 integer stays 0.
      if (at == o.listed + listed || q.amb[j] == 0 || q.amb_l2[j] == 0) continue;
      // Summed wide: two i32 integers far apart overflow an i32.
      const double l2 = static_cast<double>(q.amb_l2[j]) +
                        (static_cast<double>(integers[i]) - static_cast<double>(q.amb[j]));
      if (!otf_ambiguity_fits(l2)) {
        SetLastErrorText(kOutOfRange);
        return -1;
      }
      // Already a whole number, so the cast loses nothing: a pair 12 and 8 whose L1 integer
      // becomes 14 gets 10, and the widelane stays 4.
      second[i] = static_cast<std::int32_t>(l2);
    }
    // Copied only once all satellites are done, because the loop looks up the old integers by
    // their former places.
    std::copy(integers, integers + n, q.amb);
    if (keep_widelane) std::copy(second, second + n, q.amb_l2);
    if (resolve_intersection(context, rec, model, n, prns, integers, zeros, &q) != 0) return -1;
  }
  AdvanceDof(context, rec, n, true);
  sort_intersections(context);
  // From here on place i of every q.amb belongs to prns[i]. Sorting moves whole records and does
  // not disturb this.
  std::copy(prns, prns + n, o.listed);
  o.listed_count = n;
  o.update_count = n;
  list_intersections(context, std::min(t.qs_count, kListedMax), rec->time);
  // The list update_otf_search matches against; a non-zero searched_count is also its sign that
  // there is something to continue.
  std::copy(o.listed, o.listed + n, o.searched);
  o.searched_count = n;
  return 0;
}

// Holds the integers fixed and only re-solves the position, so a wrong set shows itself by an RMS
// that grows as epochs are pooled.
std::int32_t update_otf_search(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t n,
                               const std::int32_t* prns) {
  otf_search_state& o = context.otf;
  if (o.searched_count == 0) {
    log_message(context, kNoMatches);
    return -1;
  }
  // The integers are differences against the base satellite and mean nothing against another one.
  if (rec->sats[0].prn != o.base_prn) {
    log_message(context, kOtherBase);
    return -1;
  }
  std::int32_t matched[kListEntries] = {};
  std::int32_t place[kListEntries] = {};
  std::int32_t m = 0;
  for (std::int32_t j = 0; j < o.searched_count; ++j) {
    const std::int32_t prn = o.searched[j];
    // A satellite lost since the first pass is dropped with a warning. One that is new now is
    // never looked at, as the candidates hold no integer for it.
    if (!Contains(prns, n, prn)) {
      SetLastError(kNotVisible, prn);
      continue;
    }
    if (otf_entry_index(rec, prn) < 0) {
      SetLastErrorText(kNotInRecord);
      return -1;
    }
    matched[m] = prn;
    // Keeps where the integer sits in q.amb: searched 3, 7, 11, 19, 22 without 7 gives places 0,
    // 2, 3, 4, so matched[1] = 11 reads q.amb[2].
    place[m++] = j;
  }
  if (m < kMinMatched) {
    log_message(context, kFewMatching);
    log_message(context, kAborted);
    return 1;
  }
  if (calc_NA(context, rec, o.base_prn, m, matched) != 0) return 1;
  sat_tables& t = context.tables;
  std::int32_t integers[kListEntries] = {};
  for (std::int32_t r = 0; r < t.qs_count; ++r) {
    qs_intersection& q = t.qs_table.get()[r];
    // The remote may have moved since the last epoch, so the iteration starts from this epoch's
    // float position.
    std::copy(rec->remote_pos, rec->remote_pos + 3, q.pos);
    for (std::int32_t i = 0; i < m; ++i) integers[i] = q.amb[place[i]];
    if (resolve_intersection(context, rec, context.settings.l2_noise, m, matched, integers, nullptr,
                             &q) != 0) {
      return -1;
    }
  }
  AdvanceDof(context, rec, m, false);
  sort_intersections(context);
  o.update_count = m;
  return 0;
}

// Works in place on q->amb, whose order must be that of prns. A second call would take the L1
// integers for widelane ones.
std::int32_t convert_wl_to_l1(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t n,
                              const std::int32_t* prns, qs_intersection* q, std::int32_t report) {
  const sat_tables& t = context.tables;
  const std::int32_t base = rec->sats[0].prn;
  const double f1 = context.settings.l2_main != 0 ? kF2 : kF1;
  std::int32_t doubtful = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t k = otf_entry_index(rec, prns[i]);
    // Checked before the PRNs index the measurement tables.
    if (k < 0 || base <= 0 || base >= kSatSlots || prns[i] <= 0 || prns[i] >= kSatSlots) {
      SetLastErrorText(kMissing);
      return -1;
    }
    const otf_list_rec& s = rec->sats[k];
    const sat_meas_rec& mb = t.master_meas.get()[base];
    const sat_meas_rec& rb = t.remote_meas.get()[base];
    const sat_meas_rec& ms = t.master_meas.get()[prns[i]];
    const sat_meas_rec& rs = t.remote_meas.get()[prns[i]];
    const double phi1 = (mb.phase - rb.phase) - ms.phase + rs.phase;
    // Without L2 there is nothing to convert: 0, never counted doubtful.
    if (s.l2_missing != 0) {
      q->amb[i] = 0;
      continue;
    }
    // Nw + obs is the range in widelane cycles; the factor, 4.529 for L1, restates it in L1
    // cycles, and taking off the L1 phase leaves N1. With Nw = 3, obs 0.5 and phi1 3.8: 15.853 -
    // 3.8 = 12.053, so 12.
    const double amb = f1 / (f1 - kF2) * (q->amb[i] + s.obs) - phi1;
    if (!otf_ambiguity_fits(amb)) {
      SetLastErrorText(kOutOfRange);
      return -1;
    }
    q->amb[i] = static_cast<std::int32_t>(std::round(amb));
    // At most 0.5. A value such as 12.31 is 0.31 off: it is still stored as 12 but counted,
    // whether or not it is logged.
    const double off = std::fabs(q->amb[i] - amb);
    if (off > kDoubtful) {
      ++doubtful;
      if (report != 0 && context.settings.verbose != 0)
        log_format(context, kDoubtfulText, s.prn, off);
    }
  }
  return doubtful;
}

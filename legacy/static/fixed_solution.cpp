// The fixed-static solution of the static data set, read top to bottom in
// calc_fixed_solution: the seed and the tolerances, the rewind to the first
// static epoch, the cube search and sequential least squares, the RMS pass,
// the continuous solution, the multi-satellite (NewFixed) solution, their
// comparison, the single-frequency retry, the application to the float
// filter, the solution epoch, the tests report, the summary and the type-4
// record. The passes themselves live in fixed_passes.cpp.
#include "legacy/static/fixed_solution.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/math/dms.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/solution_output.h"
#include "legacy/filter/summary_file.h"
#include "legacy/filter/time_coord_helpers.h"
#include "legacy/kar/integer_positions.h"
#include "legacy/kar/otf_search.h"
#include "legacy/static/fixed_init.h"
#include "legacy/static/fixed_lsq.h"
#include "legacy/static/fixed_tracks.h"
#include "legacy/static/new_fixed.h"
#include "legacy/static/result_records.h"

namespace {

// Texts of the solution, in the order the steps use them.
constexpr const char* kCalculating = "Calculating fixed solution";
constexpr const char* kIonoModel = "  Performing ionopheric modeling fixed solution";
constexpr const char* kIonoSeed = "  Using iono-free position as seed";
constexpr const char* kWillRefine = "  Will try to refine L1/L2 fixed solution";
constexpr const char* kStricterRms = "  Using stricter RMS tolerance";
constexpr const char* kManualRel = "  Using manual reliability tolerance of %.2lf";
constexpr const char* kStricterRel = "  Using stricter reliability tolerance";
constexpr const char* kTolerances = "  RMS tolerance is %.4lf m, Reliability tolerance is %.3lf";
constexpr const char* kLongBaseline =
    "  Warning: Fixed solution may not be reliable for baselines over 50 km";
constexpr const char* kNoData = "Error: Fixed solution failed, not enough acceptable data";
constexpr const char* kShortSpan =
    "Warning: Fixed solution may fail. Should have at least %d seconds";
constexpr const char* kNoIntersections =
    "Fixed solution failed most likely due to no suitable intersections (i.e. noisy data)";
constexpr const char* kTryingSingle =
    "Dual frequency fixed solution failed, trying single frequency....";
constexpr const char* kContinuousLabel = "Continuous fixed solution";
constexpr const char* kNewFixedLabel = "New fixed solution";
constexpr const char* kContinuousUsed = "  Continuous solution used %d satellites over %s";
constexpr const char* kSpanHours = "%d hour(s), %d minute(s) and %d second(s)";
constexpr const char* kSpanMinutes = "%d minute(s) and %d second(s)";
constexpr const char* kSpanSeconds = "%.0lf seconds";
constexpr const char* kBothFailed = "  Both fixed solutions failed statistics";
constexpr const char* kNoSolutions = "No fixed solutions have a solution--try single frequency";
constexpr const char* kContinuousBest =
    "  Continuous (old-style) fixed solution had the best statistics";
constexpr const char* kMultiBest =
    "  Multi-satellite (NewFixed) fixed solution had the best statistics";
constexpr const char* kSimilar =
    "  Both fixed solutions had similar statistics.  Using new multi-satellite (NewFixed)";
constexpr const char* kDualFailed =
    "  Dual frequency fixed solution FAILED, will try single frequency";
constexpr const char* kDualRms =
    "  Dual Freq RMS is %.3lf, RMS tolerance is %.3lf, Reliability is %s";
constexpr const char* kRaisePpm = "  Increase distance PPM to raise dual frequency RMS tolerance";
constexpr const char* kNotUsed = "NOTE: Fixed solution not used due to poor statistics";
constexpr const char* kFloatKinematic = "      Kinematic initialized using float solution!";
constexpr const char* kNoisy = "  Fixed solution failed due to noisy data";

constexpr const char* kNoValidSolution = "  No valid solution for '%s'";
constexpr const char* kReportNoRel = "  %s reliability: N/A (%s),  RMS: %.4f m (%s), STD: %.4lf m";
constexpr const char* kReport = "  %s reliability: %.2f (%s),  RMS: %.4f m (%s), STD: %.4lf m";
constexpr const char* kReportPosition = "  %s position is: %s, %s, %.4lf m";

constexpr const char* kOnlyMulti = "  Only multi-satellite fixed solution passed statistics";
constexpr const char* kOnlyContinuous = "  Only continuous fixed solution passed statistics";
constexpr const char* kPoints = "  Continuous has %d points, multi-satellite has %d points";

constexpr const char* kNoFixedIntersections = "Error: No fixed intersections found";
constexpr const char* kTestsNoRel = "  Fixed static reliability: N/A,  Best RMS: %.3f";
constexpr const char* kTestsRel = "  Fixed static reliability: %.2f,  Best RMS: %.3f";
constexpr const char* kTestsTitle = "Fixed Static Tests";
constexpr const char* kTestsTextNoRel =
    "RMS:\t%.4f\t%s\nReliability:\tN/A\t%s\nFrequency:\t%s\nTime:\t%d:%02d:%02.0lf\nType:\t%s";
constexpr const char* kTestsText =
    "RMS(m):\t%.4f\t%s\nReliability:\t%.3f\t%s\nFrequency:\t%s\nTime:\t%d:%02d:%02.0lf\nType:\t"
    "%s";
constexpr const char* kPassed = "PASSED";
constexpr const char* kFailed = "FAILED";

constexpr std::int32_t kChannelNew = 1;
constexpr double kRetryDistance = 10000.0;     // m: shorter dual failures retry on L1 alone
constexpr double kLongBaselineWarn = 50000.0;  // m
constexpr double kNoCandidateRms = 10.0;       // m
constexpr double kFixedAmbVariance = 1e-10;    // m^2, the loaded integers held
constexpr std::uint32_t kShowFlag = 1;         // the report window waits for the user

const char* pass_word(std::int32_t passed) { return passed != 0 ? kPassed : kFailed; }

bool has_covariance(const fixed_solution_rec* r) {
  return r->allocated != 0 && r->normal.get() != nullptr;
}

// The trace of the record's position covariance (the inverted normal
// matrix), m^2.
double covariance_trace(const fixed_solution_rec* r) {
  return r->normal[0][0] + r->normal[1][1] + r->normal[2][2];
}

bool qualifies(const fixed_solution_rec* r) {
  return has_covariance(r) && r->has_solution != 0 && r->rms_pass != 0 && r->rel_pass != 0;
}

bool tests_failed(const fixed_solution_rec* r) { return r->rms_pass == 0 || r->rel_pass == 0; }

double station_distance(const LegacyContext& c) {
  const double* m = c.master.pos;
  const double* r = c.remote.pos;
  return EcefHypotDistance(r, m);
}

bool iono_model(const LegacyContext& c, std::int32_t dual) {
  return dual != 0 && c.settings.l2_noise == kL2NoiseIono;
}

void end_progress(LegacyContext& c) { c.progress.End(c.engine_config.ProgressFunc); }

// The epoch times of a pass that starts again from the files' beginning.
void clear_epoch_times(LegacyContext& c) {
  epoch_lists& l = c.lists;
  l.epoch_time = 0.0;
  l.prev_epoch_time = 0.0;
  l.master_time = 0.0;
  l.remote_time = 0.0;
}

// The right-hand sides the sequential updates accumulate, of the first n
// table entries.
void clear_right_hand_sides(LegacyContext& c, std::int32_t n) {
  qs_intersection* table = c.tables.qs_table.get();
  for (std::int32_t i = 0; i < n; ++i) {
    std::fill(std::begin(table[i].normal), std::end(table[i].normal), 0.0);
    table[i].normal_count = 0;
  }
}

// What both return-2 paths leave for the single-frequency attempt.
std::int32_t give_way_to_single(LegacyContext& c, std::int32_t entries) {
  clear_right_hand_sides(c, entries);
  fixed_static_state& f = c.fixed;
  f.first_pass = 0;
  free_fixed_lsq(&f.continuous);
  free_fixed_lsq(&f.multi);
  return kFixedRetrySingle;
}

// The files back at the first static epoch of the data set, the
// satellites of the set new against its base. 0, or 1 with the reader's
// reason.
std::int32_t stand_at_first_static_epoch(LegacyContext& c, std::int32_t dual) {
  const static_data_set& set = c.fixed.data_set;
  rewind_pass(c, c.run.working_start, c.settings.reverse != 0 ? 1 : 0);
  clear_epoch_times(c);
  // The set's list as this and the previous epoch's state list: the base
  // maintenance keeps the set's base while it stays usable.
  epoch_lists& l = c.lists;
  std::fill(std::begin(l.dd_prn_list), std::end(l.dd_prn_list), 0u);
  std::fill(std::begin(l.prev_dd_prn_list), std::end(l.prev_dd_prn_list), 0u);
  channel_rec* channels = c.tables.channels.get();
  for (int i = 0; i < kListEntries && set.prns[i] != 0; ++i) {
    const std::uint32_t prn = set.prns[i];
    l.dd_prn_list[i] = prn;
    l.prev_dd_prn_list[i] = prn;
    if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    channel_rec& ch = channels[prn];
    ch.status = kChannelNew;
    ch.base_prn = set.prns[0];
    ch.slip_count = 0;
    ch.l2_slip_count = 0;
  }
  c.fixed.static_epochs = 0;
  if (read_static_epoch(c, iono_model(c, dual) ? 1 : 0, &set) == kStaticError) return 1;
  std::copy(channels, channels + kSatSlots, c.tables.saved_channels.get());
  return 0;
}

// The continuous solution's span, truncated to whole hours, minutes and seconds.
void log_continuous_span(LegacyContext& c) {
  const static_data_set& set = c.fixed.data_set;
  const double span = set.span;
  const auto total = static_cast<std::int32_t>(span);
  char text[96];
  if (span >= 3600.0) {
    std::snprintf(text, sizeof text, kSpanHours, total / 3600, total % 3600 / 60, total % 60);
  } else if (span >= 60.0) {
    std::snprintf(text, sizeof text, kSpanMinutes, total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, kSpanSeconds, span);
  }
  log_format(c, kContinuousUsed, set.sat_count, text);
}

// The multi-satellite solution's four passes. 0, also when modes
// 1 or 2 leave it without a solution; 1 when the computation must stop.
std::int32_t solve_new_fixed(LegacyContext& c, std::int32_t dual, const fixed_tolerances& tol) {
  fixed_static_state& f = c.fixed;
  fixed_solution_rec* r = &f.multi;
  if (init_fixed_lsq(c, r, kFixedRows, kFixedUnknowns, c.filter.var_phase) != 0 ||
      search_new_fixed(c, dual, f.chosen, r, 0, tol.rms, tol.reliability) != 0) {
    end_progress(c);
    return 1;
  }
  if (search_new_fixed(c, dual, f.chosen, r, 1, tol.rms, tol.reliability) != 0 ||
      search_new_fixed(c, dual, f.chosen, r, 2, tol.rms, tol.reliability) != 0) {
    end_progress(c);
    log_message(c, GetLastErrorText());
    return 0;
  }
  if (search_new_fixed(c, dual, f.chosen, r, 3, tol.rms, tol.reliability) != 0) {
    end_progress(c);
    return 1;
  }
  if (c.settings.verbose != 0) list_intersections(c, c.tables.qs_count, c.lists.epoch_time);
  report_fixed_solution(c, r, kNewFixedLabel);
  return 0;
}

// The chosen record, null when neither has a solution (the reason
// in the last-error text, logged).
fixed_solution_rec* choose_solution(LegacyContext& c) {
  fixed_static_state& f = c.fixed;
  switch (compare_fixed_solutions(c, &f.continuous, &f.multi)) {
    case 1:
      log_message(c, kContinuousBest);
      return &f.continuous;
    case 2:
      log_message(c, kMultiBest);
      return &f.multi;
    case 0:
      log_message(c, kSimilar);
      return &f.multi;
    default:
      break;
  }
  log_message(c, kBothFailed);
  if (f.multi.has_solution != 0) return &f.multi;
  if (f.continuous.has_solution != 0) return &f.continuous;
  SetLastErrorText(kNoSolutions);
  log_message(c, kNoSolutions);
  return nullptr;
}

// The report of a dual-frequency solution that failed its RMS test.
void log_dual_failure(LegacyContext& c, const fixed_solution_rec* chosen, double rms_tol) {
  log_message(c, kDualFailed);
  char rel[32] = "N/A";
  if (chosen->candidates >= 2) std::snprintf(rel, sizeof rel, "%.2lf", chosen->reliability);
  log_format(c, kDualRms, chosen->rms, rms_tol, rel);
  log_message(c, kRaisePpm);
}

// The chosen position covariance into both filter covariances,
// every other off-diagonal element cleared, the diagonal beyond the
// position kept.
void apply_position_covariance(LegacyContext& c, const fixed_solution_rec* chosen) {
  for (double** P : {c.matrices.P.get(), c.matrices.P_post.get()}) {
    for (int i = 0; i < kMaxStates; ++i) {
      for (int j = 0; j < kMaxStates; ++j) {
        if (i < kFixedUnknowns && j < kFixedUnknowns) {
          P[i][j] = chosen->normal[i][j];
        } else if (i != j) {
          P[i][j] = 0.0;
        }
      }
    }
  }
}

// The chosen position (and with the continuous solution, or any
// with kinematic start, its integers) loaded into the filter.
void load_fixed_position(LegacyContext& c, const fixed_solution_rec* chosen,
                         std::int32_t kinematic_start) {
  const bool precise = CountAltFiles(&c.names.alt_files, kAltFileSp3, 1) > 0;
  double* pos = c.remote.pos;
  if (chosen->multi == 0 || kinematic_start != 0) {
    c.tables.qs_table[0] = chosen->best;
    c.tables.qs_table[1] = chosen->second;
    recalc_integer_positions(c, &pos[0], &pos[1], &pos[2], 0, kFixedAmbVariance,
                             precise ? 0.75 : 1.0);
  } else {
    const double* best = chosen->best.pos;
    set_remote_position_scaled(c, best[0], best[1], best[2], precise ? 0.5 : 0.75);
  }
}

}  // namespace

void keep_continuous_solution(LegacyContext& context, const fixed_tolerances& tol) {
  LegacyContext& c = context;
  fixed_solution_rec& r = c.fixed.continuous;
  const qs_intersection* table = c.tables.qs_table.get();
  const std::int32_t count = c.tables.qs_count;
  r.best = count > 0 ? table[0] : qs_intersection{};
  r.second = count > 1 ? table[1] : qs_intersection{};
  r.multi = 0;
  r.candidates = std::min(count, 2);
  r.reliability = 0.0;
  r.rel_pass = 1;
  if (count >= 2) {
    r.reliability = table[1].rms / table[0].rms;
    r.rel_pass = r.reliability >= tol.reliability ? 1 : 0;
  }
  r.rms = count > 0 ? table[0].rms : kNoCandidateRms;
  r.rms_pass = r.rms <= tol.rms ? 1 : 0;
  r.span = c.fixed.data_set.span;
  r.has_solution = 1;
  if (c.settings.verbose != 0) list_intersections(c, count, c.lists.epoch_time);
  report_fixed_solution(c, &r, kContinuousLabel);
  log_continuous_span(c);
}

fixed_tolerances fixed_solution_tolerances(LegacyContext& context, std::int32_t dual,
                                           double distance) {
  const proc_settings& s = context.settings;
  const double ppm = static_cast<double>(s.rms_ppm);
  fixed_tolerances t{};
  if (dual == 0) {
    t.rms = ppm * std::min(distance, 15000.0) * 1e-6 + 0.015;
    t.reliability = 1.5;
  } else if (s.fix_refine == 0) {
    t.rms = ppm * std::min(distance, 30000.0) * 1e-6 + 0.025;
    t.reliability = 2.0;
  } else {
    // The ionospheric model leaves less of the distance in the residuals.
    const double share = s.l2_noise == kL2NoiseIono ? 5e-7 : 1e-6;
    t.rms = ppm * std::min(distance, 30000.0) * share + 0.02;
    t.reliability = 1.75;
  }
  if (s.fix_strict[0] != 0) {
    t.rms -= 0.005;
    log_message(context, kStricterRms);
  }
  if (s.fix_rel_tol.on != 0) {
    t.reliability = dual != 0 ? s.fix_rel_tol.dual_frequency : s.fix_rel_tol.single_frequency;
    log_format(context, kManualRel, t.reliability);
  } else if (s.fix_strict[1] != 0) {
    t.reliability += 0.75;
    log_message(context, kStricterRel);
  }
  log_format(context, kTolerances, t.rms, t.reliability);
  return t;
}

std::int32_t calc_fixed_solution(LegacyContext& context, std::int32_t dual,
                                 std::int32_t kinematic_start) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  fixed_static_state& f = c.fixed;

  // The float position as a seed.
  log_message(c, kCalculating);
  c.lists.static_reads = 0;
  c.lists.kinematic_reads = 0;
  if (f.chosen != nullptr) export_float_seed(c, f.chosen);

  if (iono_model(c, dual)) {
    log_message(c, kIonoModel);
    if (f.chosen != nullptr && f.chosen->seed_valid != 0) log_message(c, kIonoSeed);
  }
  if (s.verbose != 0 && s.fix_refine != 0) log_message(c, kWillRefine);

  // The tolerances.
  const double d = station_distance(c);
  const fixed_tolerances tol = fixed_solution_tolerances(c, dual, d);
  if (d > kLongBaselineWarn) log_message(c, kLongBaseline);

  if (f.data_set.has_data == 0) {
    SetLastErrorText(kNoData);
    return kFixedSolutionFailed;
  }
  const std::int32_t shortest = s.use_l2 != 0 ? 180 : 900;  // s
  if (f.data_set.span < shortest) log_format(c, kShortSpan, shortest);

  if (init_fixed_lsq(c, &f.continuous, kFixedRows, kFixedUnknowns, c.filter.var_phase) != 0) {
    return kFixedSolutionFailed;
  }
  if (stand_at_first_static_epoch(c, dual) != 0) return kFixedSolutionFailed;

  // The cube search and the sequential least squares.
  if (fixed_first_pass(c, dual) != 0) {
    end_progress(c);
    SetLastErrorText(kNoIntersections);
    if (dual == 0 || d >= kRetryDistance) return kFixedSolutionFailed;
    log_message(c, kNoIntersections);
    log_message(c, kTryingSingle);
    return give_way_to_single(c, kQsCandidates);
  }

  if (fixed_rms_pass(c, dual) != 0) {
    end_progress(c);
    return kFixedSolutionFailed;
  }
  sort_qs_table(c, 0);
  remove_duplicate_intersections(c);  // an empty table means no intersection

  // The continuous solution, then the seed as a candidate.
  keep_continuous_solution(c, tol);
  if (f.chosen != nullptr) add_seed_intersection(c, dual, f.chosen);

  // The multi-satellite solution and the choice.
  if (solve_new_fixed(c, dual, tol) != 0) return kFixedSolutionFailed;
  fixed_solution_rec* chosen = choose_solution(c);
  if (chosen == nullptr) return kFixedSolutionFailed;
  end_progress(c);

  // A dual-frequency RMS failure on a shorter baseline: L1 alone.
  if (dual != 0 && chosen->rms_pass == 0 && d < kRetryDistance) {
    log_dual_failure(c, chosen, tol.rms);
    return give_way_to_single(c, c.tables.qs_count);
  }

  // The application.
  if (kinematic_start != 0 && tests_failed(chosen)) {
    log_message(c, kNotUsed);
    log_message(c, kFloatKinematic);
    c.lists.not_fixed = 1;
  } else {
    apply_position_covariance(c, chosen);
    if (kinematic_start == 0) {
      c.lists.epochs_processed =
          chosen->multi == 0 ? f.static_epochs : (f.chosen != nullptr ? f.chosen->epochs : 0);
    } else if (rewind_static_data(c, &f.data_set) != 0) {
      return kFixedSolutionFailed;
    }
    load_fixed_position(c, chosen, kinematic_start);
    c.lists.not_fixed = 0;
    if (write_solution(c, 0) == kOutputWriteFailed) return kFixedSolutionFailed;
  }

  // The report, the summary and the record.
  if (fixed_static_tests(c, dual, chosen) != 0) return kFixedSolutionFailed;
  sum_fixed_static(c, dual);
  c.outcome.fixed_static = tests_failed(chosen) ? kStaticTestsFailed : kStaticSolved;
  send_fixed_result(c, dual, chosen, f.static_start, chosen->multi != 0 ? f.chosen : nullptr);
  if (tests_failed(chosen)) {
    SetLastErrorText(kNoisy);
    log_message(c, kNoisy);
  }
  return 0;
}

void report_fixed_solution(LegacyContext& context, const fixed_solution_rec* record,
                           const char* label) {
  if (!has_covariance(record) || record->candidates == 0 || record->has_solution == 0) {
    log_format(context, kNoValidSolution, label);
  } else {
    const double sd = std::sqrt(std::max(covariance_trace(record), 0.0));
    const char* rel = pass_word(record->rel_pass);
    const char* rms = pass_word(record->rms_pass);
    if (record->reliability == 0.0) {
      log_format(context, kReportNoRel, label, rel, record->rms, rms, sd);
    } else {
      log_format(context, kReport, label, record->reliability, rel, record->rms, rms, sd);
    }
  }
  const double* p = record->best.pos;
  double latitude = 0.0, longitude = 0.0, height = 0.0;
  ecef_to_geo(context, p[0], p[1], p[2], &latitude, &longitude, &height);
  char lat[32], lon[32];
  FormatDms(latitude * kRadiansToDegrees, lat, sizeof lat);
  FormatDms(longitude * kRadiansToDegrees, lon, sizeof lon);
  const float mark =
      static_cast<float>(height - static_cast<double>(context.remote.antenna_height));
  log_format(context, kReportPosition, label, lat, lon, static_cast<double>(mark));
}

std::int32_t compare_fixed_solutions(LegacyContext& context, const fixed_solution_rec* continuous,
                                     const fixed_solution_rec* multi) {
  const bool c_ok = qualifies(continuous);
  const bool n_ok = qualifies(multi);
  if (!c_ok && !n_ok) return -1;
  if (!c_ok) {
    log_message(context, kOnlyMulti);
    return 2;
  }
  if (!n_ok) {
    log_message(context, kOnlyContinuous);
    return 1;
  }
  std::int32_t cp = 0, np = 0;
  // The smaller of two values scores, the multi-satellite one on a tie; a
  // clear margin scores once more.
  const auto smaller_scores = [&cp, &np](double cv, double nv, double margin) {
    std::int32_t& winner = cv < nv ? cp : np;
    ++winner;
    const double lo = std::min(cv, nv), hi = std::max(cv, nv);
    if (cv != 0.0 && nv != 0.0 && hi > margin * lo) ++winner;
  };
  smaller_scores(covariance_trace(continuous), covariance_trace(multi), 1.5);
  smaller_scores(continuous->rms, multi->rms, 1.75);
  const double cr = continuous->reliability, nr = multi->reliability;
  if (cr <= 0.0 && nr <= 0.0) {
    ++cp;
    ++np;
  } else if (cr <= 0.0) {
    ++cp;
  } else if (nr <= 0.0) {
    ++np;
  } else {
    std::int32_t& winner = cr > nr ? cp : np;
    ++winner;
    if (std::max(cr, nr) > 2.0 * std::min(cr, nr)) ++winner;
  }
  log_format(context, kPoints, cp, np);
  if (cp > np) return 1;
  if (np > cp) return 2;
  return 0;
}

std::int32_t fixed_static_tests(LegacyContext& context, std::int32_t dual,
                                const fixed_solution_rec* record) {
  LegacyContext& c = context;
  if (c.tables.qs_count == 0) {
    SetLastErrorText(kNoFixedIntersections);
    log_message(c, kNoFixedIntersections);
    return 1;
  }
  fixed_test_values& kept = c.fixed_tests;
  kept.rms = static_cast<float>(record->rms);
  kept.reliability = static_cast<float>(record->reliability);
  kept.rms_pass = record->rms_pass;
  kept.rel_pass = record->rel_pass;
  kept.new_fixed = record->multi;
  const double span = std::fabs(record->span);
  const auto hours = static_cast<std::int32_t>(span / 3600.0);
  const auto minutes = static_cast<std::int32_t>((span - hours * 3600.0) / 60.0);
  const double seconds = span - hours * 3600.0 - minutes * 60.0;

  if (record->has_solution != 0) {
    if (record->reliability == 0.0) {
      log_format(c, kTestsNoRel, record->rms);
    } else {
      log_format(c, kTestsRel, record->reliability, record->rms);
    }
  }
  const ShowTextFuncType show = c.engine_config.ShowTextFunc;
  if (show == nullptr) return 0;
  const bool iono = c.settings.l2_noise == kL2NoiseIono;
  const char* label = nullptr;
  if (record->multi != 0) {
    label = iono ? "IonoNewFixed (multi-sat)" : "NewFixed (multi-sat)";
  } else {
    label = iono ? "IonoFixed (continuous)" : "Fixed (continuous)";
  }
  const char* rms_word = pass_word(record->rms_pass);
  const char* rel_word = pass_word(record->rel_pass);
  char text[kLastErrorSize];
  if (record->reliability == 0.0) {
    const char* frequency =
        dual != 0 ? "DUAL" : (c.settings.l2_main != 0 ? "SINGLE (L2)" : "SINGLE (L1)");
    std::snprintf(text, sizeof text, kTestsTextNoRel, record->rms, rms_word, rel_word, frequency,
                  hours, minutes, seconds, label);
  } else {
    std::snprintf(text, sizeof text, kTestsText, record->rms, rms_word, record->reliability,
                  rel_word, dual != 0 ? "DUAL" : "SINGLE", hours, minutes, seconds, label);
  }
  show(kTestsTitle, text, kShowFlag);
  return 0;
}

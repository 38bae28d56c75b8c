/*
 * Searches the position of a static remote by testing trial points in a cube for nearly integer
 * ambiguities, then testing the survivors again at a later epoch. find_quick_static_times picks
 * the two epochs and the span, and quick_static_pass, called epoch by epoch, waits out the span,
 * rewinds, and starts quick_static first for the grid and then for the final test. quick_static
 * prepares the satellite list, master ranges and observations that the point tests read from the
 * shared quick static state. Phases, slip counts and candidates saved by the grid are needed by
 * the final test, so the grid has to run first.
 */
#include "legacy/static/quick_static.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gnss/core/last_error.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/summary_file.h"
#include "legacy/filter/time_coord_helpers.h"
#include "legacy/kar/integer_positions.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/otf_update.h"
#include "legacy/kar/result_position.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kWeekSeconds = 604800.0;
// Far more than a static session's length and less than half a week, so a difference beyond it is
// taken as a week change.
constexpr double kWeekFold = 300000.0;      // s, time differences beyond lie in two weeks
constexpr double kEndWindow = 100000.0;     // s, the processing end time's window
constexpr double kOutOfSynch = 0.0001;      // s
constexpr double kWindowFirst = 20.0;       // s, the grid epoch's window after the first epoch
constexpr double kWindowLast = 100.0;       // s, also the end scan's window before the last epoch
constexpr std::int32_t kDefaultSpan = 550;  // s
constexpr float kDefaultOffset = 50.0f;     // s
constexpr std::int32_t kMinSats = 5;
constexpr std::uint32_t kLastGps = 32;
constexpr double kL2Absent = 0.001;  // cycles
constexpr double kL2MissingShare = 0.19;
// The cosine is 0.5 when an ambiguity lies one sixth of a cycle from an integer, so anything
// further away rejects the point.
constexpr double kRejectCosine = 0.5;
constexpr std::int32_t kMaxKept = 999;
constexpr std::int64_t kMaxTrials = 10000000;  // the search's bound on trial positions
constexpr std::int64_t kPercentAfter = 10000;  // ten times the trial count
constexpr double kMergeDistance = 0.0001;      // m
constexpr std::int32_t kListed = 10;
constexpr double kTinyRms = 1e-06;
// Start value of the minima in single_rms_reliability, above ordinary RMS values.
constexpr double kRatioStart = 1000.0;
constexpr double kBestRmsLimit = 0.07;
constexpr double kBestSumLimit = 0.875;
constexpr double kRmsRelLimit = 1.5;
// Slightly below 1, so the best candidate by RMS still passes when the second one's cosine sum is
// larger by a hair.
constexpr double kSumRelLimit = 0.999;
constexpr std::uint32_t kQuickMask = 0x62;
constexpr double kFixAmbVariance = 1e-10;
constexpr double kFixPpm = -2.0;
constexpr std::int32_t kSummaryFlag = 2;
constexpr std::int32_t kByRmsSum = 0;
constexpr std::int32_t kByMeanCos = 1;

constexpr const char* kOutOfSynchText =
    "WARNING: Master time: %.3lf  Remote time %.3lf - These are out of synch";
constexpr const char* kTimesLine = "1st: %.3lf   2nd: %.3lf  1st Epoch: %.1f Num Epochs: %d";
constexpr const char* kKinematicSpan =
    "Num static epochs: %d  Local Epochs: %.1f  First time: %.1lf ";
constexpr const char* kKinematicEnd = "Error: Data is kinematic at %.1lf. Use RAPID_TIME command";
constexpr const char* kEndPass1 = "End of pass 1, rewinding the files";
constexpr const char* kSkipped = "Skipped %d epochs (not enough L2)";
constexpr const char* kNoRewind = "Cannot rewind file -- filter will continue";
constexpr const char* kStarting = "Starting Quick static....";
constexpr const char* kFourSats = "WARNING: Quick static will not work reliably with 4 satellites";
constexpr const char* kMoreSats =
    "WARNING: You may wish to look for epochs with more than 4 satellites";
constexpr const char* kWidelane = "  Using widelane L1-L2 carrier phase observations";
constexpr const char* kCubeSize = "  Search cube size is %.2lf metres";
constexpr const char* kFirstHeading =
    "\n\n    *********** QUICK STATIC (first pass) ********** GPS_TIME: %.1lf\n\n"
    "  INITIAL APPROX: %4d %02d %6.3lf  %4d %02d %6.3lf  %10.3lf\n\n";
constexpr const char* kProgress = "Calculating Quick Static Solution";
constexpr const char* kPercent = "  %d percent complete.  Found %d intersections";
constexpr const char* kFull = "Returning to main program - structures full ";
constexpr const char* kNoIntersections = "Error: No intersections found, bad search cube NS: %d";
constexpr const char* kSuggestCube = "SUGGESTION: Increase/decrease \"RAPID_CUBE\" = in .cfg file";
constexpr const char* kSuggestTime = "SUGGESTION: Increase/decrease \"RAPID_TIME\" = in .cfg file";
constexpr const char* kNoQuick = "Error: No Quick Static intersections found";
constexpr const char* kRepeatHeading =
    "\n\n      *********** QUICK STATIC (repeat pass) **********\n\n";
constexpr const char* kSearching = "  Searching EPOCH #%d  Possible intersections = %d ";
constexpr const char* kAmbNotFound = "Quick static error: Ambiguity not found for sv %d";
constexpr const char* kNoneKept = "WARNING: No intersections found";
constexpr const char* kChangeInput = "SUGGESTION: Change input parameters for quick static";
constexpr const char* kNoStructures = "Internal error: No structures after removal";
constexpr const char* kUnique = "  %d out of %d intersections unique";
constexpr const char* kConverting = "  Converting wide-lane to L1 ambiguities";
constexpr const char* kL1Positions = "  Computing L1 integer positions";
constexpr const char* kCheckingL2 = "  Checking for sufficient L2 phases";
constexpr const char* kNoBaseL2 = "Warning: L2 not present for base sv %d";
constexpr const char* kNoRoverL2 = "Warning: L2 not present for rover sv %d";
constexpr const char* kMissingSat = "Error: Missing satellite %d in Quick Static";
constexpr const char* kNoValues = "  No quick static values found";
constexpr const char* kTooMany = "Warning: you got more than %d possible intersections";
constexpr const char* kAborted = "Quick static aborted. Try with different parameters";
constexpr const char* kTestsTitle = "Quick Static Tests";

double fold_week(double dt) {
  // Folds in both directions, as callers pass differences of either sign: -604700 becomes 100 and
  // 604700 becomes -100.
  if (dt < -kWeekFold) return dt + kWeekSeconds;
  if (dt > kWeekFold) return dt - kWeekSeconds;
  return dt;
}

double distance(const double* a, double x, double y, double z) {
  const double dx = a[0] - x, dy = a[1] - y, dz = a[2] - z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int32_t round_half_away(double v) { return static_cast<std::int32_t>(std::round(v)); }

// The first entry of the list is the base by convention, which qs_gps_list establishes. It is 0
// when the list is empty.
std::int32_t base_prn(const LegacyContext& c) { return static_cast<std::int32_t>(c.quick.prns[0]); }

// Includes the base, so there are count - 1 double differences and loops over them start at 1.
std::int32_t state_count(const LegacyContext& c) { return c.quick.count; }

bool valid_prn(std::uint32_t prn) { return prn > 0 && prn < static_cast<std::uint32_t>(kSatSlots); }

// A forward epoch at or past the processing end time.
bool past_end(const proc_settings& s, double t) {
  // The window keeps an end time near the start of a week from stopping epochs late in the
  // previous one: with end_time 1000, t = 604000 lies too far away to count as past it.
  return s.reverse == 0 && std::fabs(t - s.end_time) < kEndWindow && t >= s.end_time;
}

// The next epoch of the static data in the processing direction: false at
// the end of the data, a kinematic remote epoch or (forward) the end time.
bool read_static_epoch(LegacyContext& c, double interval) {
  const std::int32_t direction = c.settings.reverse != 0 ? 1 : 0;
  // Starts at the repeat code so that the loop reads at least once, and it goes on until the
  // stations line up or the data end.
  std::int32_t r = kLineupAgain;
  while (r == kLineupAgain) r = read_next_epoch(c, c.run.working_start, interval, direction);
  if (r == kLineupEnd) return false;
  // The first kinematic epoch closes the static stretch, so both scans in find_quick_static_times
  // stay within it.
  if (c.remote_rvx.IsKinematic() != 0) return false;
  return !past_end(c.settings, c.lists.epoch_time);
}

// The primary ambiguities of a record: the float ambiguities at its
// position rounded, in the order of the state list without the base.
void set_primary_ambiguities(LegacyContext& c, qs_intersection& q) {
  const quick_static_state& qs = c.quick;
  const std::int32_t n = state_count(c);
  for (std::int32_t j = 1; j < n; ++j) {
    const std::uint32_t prn = c.quick.prns[j];
    std::int32_t value = 0;
    if (valid_prn(prn)) {
      // The arrays are cleared at the start of each quick_static call, so an exact zero means that
      // qs_eval_point computed no ambiguity for this satellite.
      if (qs.float_amb[prn] == 0.0) {
        log_format(c, kAmbNotFound, static_cast<int>(prn));
      } else {
        value = round_half_away(qs.float_amb[prn]);
      }
    }
    // Shifted by one because the base has no ambiguity. quick_static fills its list of satellites
    // with the same shift, so the two stay parallel.
    q.amb[j - 1] = value;
  }
}

void write_first_heading(LegacyContext& c, double x, double y, double z) {
  // The heading goes to the solution file in verbose runs alone, and a closed file suppresses it
  // as well.
  std::FILE* out = c.settings.verbose != 0 ? c.files.solution.get() : nullptr;
  if (out == nullptr) return;
  double lat = 0.0, lon = 0.0, h = 0.0;
  ecef_to_geo(c, x, y, z, &lat, &lon, &h);
  std::int32_t latd = 0, latm = 0, lond = 0, lonm = 0;
  double lats = 0.0, lons = 0.0;
  rad_to_dms(lat, &latd, &latm, &lats);
  rad_to_dms(lon, &lond, &lonm, &lons);
  std::fprintf(out, kFirstHeading, c.lists.epoch_time, latd, latm, lats, lond, lonm, lons,
               h - static_cast<double>(c.remote.antenna_height));
}

// The end of the search when the grid left no candidate: the progress
// closes and the log suggests a larger cube or a longer time.
void report_no_candidates(LegacyContext& c) {
  c.progress.End(c.engine_config.ProgressFunc);
  log_format(c, kNoIntersections, 0);
  log_message(c, kSuggestCube);
  log_message(c, kSuggestTime);
  SetLastErrorText(kNoQuick);
}

// Trial positions along one axis: offsets 0, step, 2 step, ... below the
// edge; 0 when the grid is not searchable (a step or edge that is not a
// positive finite number, or more than kMaxTrials positions in the cube).
std::int64_t axis_points(double edge, double step) {
  // Rejects zero, negative, infinite and NaN settings before the division below.
  if (!std::isfinite(edge) || !std::isfinite(step) || edge <= 0.0 || step <= 0.0) return 0;
  // One more than may be needed, to absorb rounding in the division. The loop further down trims
  // it to offsets below the edge.
  const double n = std::ceil(edge / step) + 1.0;
  // The volume is checked in floating point before the conversion, since a tiny step could exceed
  // the integer range. The doubled bound is only coarse, and the exact limit is applied at the
  // end.
  if (!(n * n * n < 2.0 * static_cast<double>(kMaxTrials))) return 0;
  // With edge 2.0 and step 0.5 the count starts at 5 and drops to 4, as offset 2.0 reaches the
  // edge. That leaves 0, 0.5, 1.0 and 1.5, or 64 points in the cube.
  std::int64_t count = static_cast<std::int64_t>(n);
  while (count > 0 && static_cast<double>(count - 1) * step >= edge) --count;
  return count * count * count <= kMaxTrials ? count : 0;
}

// The grid of trial positions around (x, y, z). false when the
// table filled up (the search ends at this epoch without ranking).
bool grid_search(LegacyContext& c, double x, double y, double z, std::int32_t mode) {
  quick_static_state& qs = c.quick;
  // A value above 0 sends the next call of quick_static to the final evaluation. It is set even if
  // the grid then finds nothing.
  qs.eval_epoch = 1;
  // quick_static_tests subtracts this count to average over the listings made from here on.
  qs.listing_start = c.otf.listing_count;
  write_first_heading(c, x, y, z);
  sat_tables& t = c.tables;
  if (mode == kQuickGrid) {
    std::fill(t.qs_table.get(), t.qs_table.get() + kQsCandidates, qs_intersection{});
    t.qs_count = 0;
  }
  const double edge = c.otf.qs_cube;
  const double step = c.otf.qs_step;
  const std::int64_t axis = axis_points(edge, step);
  if (axis == 0) {
    report_no_candidates(c);
    // Not the table-full case, so the caller goes on and finds the count at 0.
    return true;
  }
  const double h = edge / 2.0;
  // For x = 100, edge 2.0 and step 0.5 the trials run from 99.0 to 100.5. The lower face of the
  // cube is included, the upper one is not.
  const double corner[3] = {x - h, y - h, z - h};
  const std::int64_t per_axis = static_cast<std::int64_t>(std::trunc(edge / step));
  // Serves the progress figures alone. The minimum of 1 avoids a division by zero when the step is
  // larger than the edge.
  const std::int64_t total = std::max<std::int64_t>(per_axis * per_axis * per_axis, 1);
  const ProgressFuncType progress = c.engine_config.ProgressFunc;
  c.progress.Start(progress, kProgress);
  std::int64_t trials = 0;
  std::int64_t last_percent = -1;
  for (std::int64_t k = 0; k < axis; ++k) {
    const double tz = corner[2] + static_cast<double>(k) * step;
    for (std::int64_t i = 0; i < axis; ++i) {
      const double tx = corner[0] + static_cast<double>(i) * step;
      for (std::int64_t j = 0; j < axis; ++j) {
        const double ty = corner[1] + static_cast<double>(j) * step;
        ++trials;
        // Integer division steps in tens: 2500 trials of 8000 give 25000 / 8000 = 3 and so 30
        // percent.
        const std::int64_t p = ((trials * 10) / total) * 10;
        // Logs a step once, and nothing in the first 1000 trials, so a small grid does not flood
        // the log.
        if (p != last_percent && trials * 10 > kPercentAfter) {
          log_format(c, kPercent, static_cast<int>(p), qs.kept);
          last_percent = p;
        }
        if (progress != nullptr) {
          c.progress.Report(progress, static_cast<float>(static_cast<double>(trials) * 100.0 /
                                                         static_cast<double>(total)));
        }
        // Non-zero means that no further candidate may be stored. The table is left unsorted, and
        // the caller ends without ranking it.
        if (qs_grid_point(c, tx, ty, tz) != 0) {
          log_message(c, kFull);
          c.progress.End(progress);
          return false;
        }
      }
    }
  }
  // Best mean cosine first, which is also the order in which quick_static resolves the candidates.
  if (t.qs_count > 1) sort_qs_table(c, kByMeanCos);
  if (t.qs_count == 0) report_no_candidates(c);
  c.progress.End(progress);
  return true;
}

// Every candidate tested again at this epoch; the kept ones move
// down the table.
void final_evaluation(LegacyContext& c) {
  quick_static_state& qs = c.quick;
  std::FILE* out = c.settings.verbose != 0 ? c.files.solution.get() : nullptr;
  if (out != nullptr) std::fputs(kRepeatHeading, out);
  // Follows the grid's value of 1, so the evaluation below runs with the rejection by single
  // satellites switched on.
  ++qs.eval_epoch;
  sat_tables& t = c.tables;
  log_format(c, kSearching, qs.eval_epoch, t.qs_count);
  std::int32_t kept = 0;
  qs_intersection* table = t.qs_table.get();
  for (std::int32_t r = 0; r < t.qs_count; ++r) {
    qs_intersection& q = table[r];
    // This fills the shared ranges, cosines and float ambiguities for this one position. The
    // statistics and the integers below read them, so the three calls must stay in this order for
    // each candidate.
    if (qs_eval_point(c, q.pos[0], q.pos[1], q.pos[2], qs.eval_epoch) != 0) continue;
    if (qs_repeat_stats(c, &q, qs.eval_epoch) != 0) continue;
    // Moves the candidate over dropped ones. kept never passes r, so no entry is overwritten
    // before it has been tested.
    if (kept != r) table[kept] = q;
    // The integers of the grid epoch are replaced by those of this epoch, which belong to the
    // observations now in use.
    set_primary_ambiguities(c, table[kept]);
    ++kept;
  }
  t.qs_count = kept;
  // The count of 0 is the signal to the callers, and the messages only advise the user.
  if (kept == 0) {
    log_message(c, kNoneKept);
    log_message(c, kChangeInput);
  }
}

}  // namespace

bool qs_merge_duplicates(LegacyContext& context) {
  LegacyContext& c = context;
  sat_tables& t = c.tables;
  qs_intersection* table = t.qs_table.get();
  const std::int32_t before = t.qs_count;
  for (std::int32_t i = 0; i < t.qs_count; ++i) {
    for (std::int32_t j = i + 1; j < t.qs_count;) {
      // Compared axis by axis with a limit of 0.1 mm, so two positions merge only when all three
      // coordinates agree.
      if (std::fabs(table[i].pos[0] - table[j].pos[0]) < kMergeDistance &&
          std::fabs(table[i].pos[1] - table[j].pos[1]) < kMergeDistance &&
          std::fabs(table[i].pos[2] - table[j].pos[2]) < kMergeDistance) {
        // The earlier entry survives but takes over the better cosine sum of the pair. Its other
        // values stay its own.
        table[i].mean_cos = std::max(table[i].mean_cos, table[j].mean_cos);
        // Closes the gap and keeps the order of the rest. The source range lies behind the
        // destination, which std::copy permits for overlapping ranges.
        std::copy(table + j + 1, table + t.qs_count, table + j);
        --t.qs_count;
        j = i + 1;
      } else {
        ++j;
      }
    }
  }
  if (t.qs_count == 0) {
    log_message(c, kNoStructures);
    return false;
  }
  log_format(c, kUnique, t.qs_count, before);
  return true;
}

namespace {

// The best candidate's widelane integers as L1 integers and its
// position solved again with them.
void widelane_to_l1(LegacyContext& c) {
  quick_static_state& qs = c.quick;
  otf_search_state& o = c.otf;
  qs_intersection& best = c.tables.qs_table.get()[0];
  const std::int32_t base = base_prn(c);
  log_message(c, kConverting);
  // Needs the record still filled with widelane observations, so it comes before the refill in the
  // next step. The integers in best are changed in place.
  convert_wl_to_l1(c, &qs.rec, o.listed_count, o.listed, &best, 1);
  // The 0 asks for the primary carrier, where quick_static passed 1 for the widelane. On failure
  // the candidate keeps the widelane position.
  if (fill_otf_list(c, 0, base, best.pos[0], best.pos[1], best.pos[2], &qs.rec) != 0) return;
  std::int32_t prns[kListEntries] = {};
  std::int32_t ambs[kListEntries] = {};
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < o.listed_count; ++i) {
    // A zero integer is taken as not available and its satellite left out. The PRNs and integers
    // are packed together so that their indices still match.
    if (best.amb[i] == 0) continue;
    prns[n] = o.listed[i];
    ambs[n] = best.amb[i];
    ++n;
  }
  log_message(c, kL1Positions);
  // Prepares the record for exactly the satellites in prns, and has to precede the solution as it
  // does in quick_static.
  if (calc_NA(c, &qs.rec, base, n, prns) != 0) return;
  // The solution runs on a copy of the position, so a failed one leaves the best candidate where
  // it was.
  qs_intersection work{};
  std::copy(best.pos, best.pos + 3, work.pos);
  if (resolve_intersection(c, &qs.rec, 0, n, prns, ambs, nullptr, &work) == 0) {
    std::copy(work.pos, work.pos + 3, best.pos);
  }
}

// The largest of three ratios of the other records' smallest value to the
// best record's, for the single-frequency RMS reliability. A ratio whose
// best value is not positive is left out.
double single_rms_reliability(const qs_intersection* table, std::int32_t count) {
  double copy = kRatioStart, change = kRatioStart, sum = kRatioStart;
  // Starts at 1 because the best candidate must not compete with itself. The three minima may come
  // from different candidates.
  for (std::int32_t r = 1; r < count; ++r) {
    copy = std::min(copy, table[r].rms_sum_copy);
    change = std::min(change, table[r].change_rms);
    sum = std::min(sum, table[r].rms_sum);
  }
  const qs_intersection& best = table[0];
  double result = 0.0;
  if (best.rms_sum_copy > 0.0) result = std::max(result, copy / best.rms_sum_copy);
  if (best.change_rms > 0.0) result = std::max(result, change / best.change_rms);
  // With 0.02 for the best and 0.05 and 0.03 for the others this ratio is 0.03 / 0.02 = 1.5.
  if (best.rms_sum > 0.0) result = std::max(result, sum / best.rms_sum);
  return result;
}

}  // namespace

std::int32_t find_quick_static_times(LegacyContext& context, double interval, double first_time) {
  LegacyContext& c = context;
  quick_static_state& qs = c.quick;
  epoch_lists& l = c.lists;
  const bool reverse = c.settings.reverse != 0;
  // The grid epoch.
  qs.times = qs_times{};
  qs_times scratch{};
  std::int64_t master_pos = 0, remote_pos = 0;
  // Remembers where both files stand, because the two scans below read ahead to the end of the
  // static data.
  if (tell_epoch_pos(c, &master_pos, &remote_pos) != 0) return -1;
  // The scans overwrite these times in the epoch lists, so they are kept here and put back at the
  // end.
  const double master_time = l.master_time, remote_time = l.remote_time;
  const double epoch_time = l.epoch_time, prev_epoch_time = l.prev_epoch_time;
  if (std::fabs(master_time - remote_time) > kOutOfSynch) {
    // A warning only, and the search for the times goes on.
    log_format(c, kOutOfSynchText, master_time, remote_time);
  }
  qs_times& w = qs.times;
  while (read_static_epoch(c, interval)) {
    const double t = l.epoch_time;
    w.count = c.remote_rvx.record.channel_count;
    w.last = reverse ? t - 2.0 * interval : t;
    const double dt = fold_week(reverse ? first_time - t : t - first_time);
    // Restricts the grid epoch to 20 to 100 s after the first epoch, in either direction of
    // processing.
    if (dt >= kWindowFirst && dt <= kWindowLast) {
      // scratch holds the epoch before, so start moves when the channel count rises from one epoch
      // to the next. The first epoch in the window always sets it if it has channels.
      if (w.count > scratch.count) w.start = t;
      scratch = w;
    }
  }
  // The end.
  scratch = qs_times{};
  // The second scan needs the last epoch found by the first one, so the stretch has to be read
  // twice.
  if (seek_epoch_pos(c, master_pos, remote_pos) != 0) return -1;
  while (read_static_epoch(c, interval)) {
    const double t = l.epoch_time;
    // Distance back from the last epoch. The test below excludes that epoch itself and takes those
    // up to 100 s before it.
    const double dt = fold_week(reverse ? t - w.last : w.last - t);
    if (dt > 0.0 && dt <= kWindowLast) {
      w.count = c.remote_rvx.record.channel_count;
      // Equality counts too, so among epochs with a steady channel count the one nearest to the
      // end is taken.
      if (w.count >= scratch.count) w.end = t;
      scratch = w;
    }
  }
  // Returns the files to where the caller left them, so its next read continues as if nothing had
  // been scanned.
  if (seek_epoch_pos(c, master_pos, remote_pos) != 0) return -1;
  l.master_time = master_time;
  l.remote_time = remote_time;
  l.epoch_time = epoch_time;
  l.prev_epoch_time = prev_epoch_time;

  // The span.
  const double s =
      reverse ? fold_week(first_time - w.end) + interval : fold_week(w.end - first_time) - interval;
  // A configured span takes precedence but is cut to the time available. Without one the available
  // time itself is used.
  std::int32_t r = c.otf.qs_span != 0 ? c.otf.qs_span : static_cast<std::int32_t>(std::trunc(s));
  if (static_cast<double>(r) > s) r = static_cast<std::int32_t>(std::trunc(s));
  // Reached when no end epoch was found or the data are too short for a positive span.
  if (r <= 0) r = kDefaultSpan;
  // Rounded down to tens and shortened by the whole seconds of the interval: 607 s at an interval
  // of 1 s gives 600 - 1 = 599.
  const std::int32_t span =
      (r / 10) * 10 - static_cast<std::int32_t>(std::trunc(std::fabs(interval)));
  // Replaces the configured value, and quick_static_pass compares the elapsed time with it.
  c.otf.qs_span = span;
  // The grid epoch's distance from the first epoch, in either direction
  // (measured to the end, a reverse run would search at the epoch where
  // its candidates are to be tested again).
  float offset = static_cast<float>(reverse ? fold_week(first_time - w.start) + interval
                                            : fold_week(w.start - first_time) - interval);
  // The grid epoch must not lie behind the span's end, where the final test needs its candidates.
  offset = std::min(offset, static_cast<float>(span));
  if (offset <= 0.0f) offset = kDefaultOffset;
  w.offset = offset;
  // No epoch fell into the window, so nominal times are filled in. They serve the log line, as the
  // passes go by the offset and the span.
  if (w.start <= 0.0) w.start = first_time + kDefaultOffset;
  if (w.end <= 0.0) w.end = first_time + static_cast<double>(span);
  log_format(c, kTimesLine, w.start, w.end, static_cast<double>(w.offset), span);
  return 0;
}

std::int32_t quick_static_pass(LegacyContext& context, std::uint32_t* pass, std::uint32_t* started,
                               std::uint32_t* finished, std::uint32_t* skipped, double start) {
  LegacyContext& c = context;
  epoch_lists& l = c.lists;
  double& first = c.run.qs_first_time;
  // A negative value means that no run is in progress. The first epoch seen then becomes the
  // origin of the elapsed time.
  if (first < 0.0) first = l.epoch_time;
  // The magnitude after folding makes the elapsed time positive in reverse runs and across the end
  // of a week.
  const float dt = static_cast<float>(std::fabs(fold_week(l.epoch_time - first)));
  const float span = static_cast<float>(c.otf.qs_span);
  const pos_rec& remote = c.remote;

  // The first pass ends after the span: the files go back to the start for
  // the second (a kinematic start cannot wait and fails).
  if (dt >= span && *pass == 1) {
    if (l.kinematic != 0) {
      log_format(c, kKinematicSpan, c.otf.qs_span, static_cast<double>(dt), first);
      log_format(c, kKinematicEnd, l.epoch_time);
      // Clears the origin, so a later attempt starts its clock anew.
      first = -1.0;
      return kQuickPassFailed;
    }
    log_message(c, kEndPass1);
    // The start time of the run survives the rewind, so the second pass measures its elapsed time
    // from the same first epoch.
    rewind_pass(c, start, c.settings.reverse != 0 ? 1 : 0);
    sum_new_pass(c);
    *pass = 2;
    return kQuickPassRewound;
  }
  // The grid search at the grid epoch of the second pass, tried again at
  // the next epochs until it runs.
  if (dt >= c.quick.times.offset && *pass == 2 && *started == 0) {
    // A result of 0 says that the search ran, not that it found something. An empty table is dealt
    // with in the final step.
    if (quick_static(c, remote.pos[0], remote.pos[1], remote.pos[2], kQuickGrid) == 0) {
      *started = 1;
      *skipped = 0;
    } else {
      // Too few satellites or missing L2 at this epoch: started stays 0, so the next call tries
      // again.
      ++*skipped;
      log_format(c, kSkipped, static_cast<int>(*skipped));
    }
  }
  // The candidates tested again at the span's end, and the best one taken.
  if (dt >= span && *pass == 2 && *finished == 0) {
    if (quick_static(c, remote.pos[0], remote.pos[1], remote.pos[2], kQuickFinal) == 0) {
      *finished = 1;
      *pass = 3;
      *skipped = 0;
      // Ends the run. Together with pass 3 and the cleared setting below, it keeps this function
      // from searching again for the same data.
      first = -1.0;
      c.settings.quick_static = 0;
      // The test ran but left no candidate, so the float position stays in place and the epoch is
      // marked as not fixed.
      if (c.tables.qs_count == 0) {
        log_message(c, kNoRewind);
        l.not_fixed = 1;
        return 0;
      }
      // The remote's own position words: the step moves them onto the best
      // candidate.
      double* pos = c.remote.pos;
      // Has to run before the summary and the result, which both report the remote's position.
      recalc_integer_positions(c, &pos[0], &pos[1], &pos[2], 0, kFixAmbVariance, kFixPpm);
      sum_quick_static(c, kSummaryFlag);
      const qs_test_values& v = c.qs_tests;
      // All four tests must pass for the solved outcome. A failure changes only the outcome code,
      // and the position is still taken over.
      const bool passed =
          v.rms_pass != 0 && v.sum_pass != 0 && v.rms_rel_pass != 0 && v.sum_rel_pass != 0;
      c.outcome.quick_static = passed ? kStaticSolved : kStaticTestsFailed;
      // Only now does the remote hold the fixed solution the summary
      // reports: the host's record carries it, not the float of this epoch.
      send_quick_static_result(c);
      l.not_fixed = 0;
      return kQuickPassRewound;
    }
    // The final test could not run at this epoch. finished stays 0, so it is repeated at the next
    // one.
    ++*skipped;
    log_format(c, kSkipped, static_cast<int>(*skipped));
    l.not_fixed = 1;
  }
  return 0;
}

std::int32_t quick_static(LegacyContext& context, double x, double y, double z, std::int32_t mode) {
  LegacyContext& c = context;
  quick_static_state& qs = c.quick;
  otf_search_state& o = c.otf;
  sat_tables& t = c.tables;
  const proc_settings& s = c.settings;
  log_message(c, kStarting);
  // Comes first because all later steps read the list and its count.
  qs_gps_list(c);
  const std::int32_t n = state_count(c);
  // The count includes the base, so at least four double differences are required. The 1 makes
  // quick_static_pass try the next epoch.
  if (n < kMinSats) {
    log_message(c, kFourSats);
    log_message(c, kMoreSats);
    return 1;
  }
  if (s.use_l2 != 0) log_message(c, kWidelane);
  log_format(c, kCubeSize, o.qs_cube);
  // Returns without touching the candidates, so a grid already made stays available for a later
  // final evaluation.
  if (check_l2_phases(c, 0) != 0) return 1;
  // A grid search starts its counts afresh; the final evaluation goes on
  // from those of the grid.
  if (mode == kQuickGrid) {
    // Zero selects the grid branch further down.
    qs.eval_epoch = 0;
    o.dof = 0;
    qs.kept = 0;
  }
  // Values of an earlier epoch would otherwise pass as current ones for satellites that are now
  // missing.
  std::fill(std::begin(qs.cosines), std::end(qs.cosines), 0.0);
  std::fill(std::begin(qs.float_amb), std::end(qs.float_amb), 0.0);
  qs_master_ranges(c);
  const std::int32_t base = base_prn(c);
  // The first argument selects widelane or single-carrier observations. qs_eval_point takes the
  // phases and the wavelength from this record.
  if (fill_otf_list(c, s.use_l2 != 0 ? 1 : 0, base, x, y, z, &qs.rec) != 0) return 1;
  // The counter decides and not the mode, so a final call without a preceding grid performs the
  // grid search itself.
  if (qs.eval_epoch == 0) {
    // The table filled up, so the candidates stay unresolved and unranked. The epoch still counts
    // as done.
    if (!grid_search(c, x, y, z, mode)) return 0;
  } else {
    final_evaluation(c);
  }
  if (t.qs_count == 0) return 0;
  // Every candidate resolved at its own position over the listed
  // satellites, then ranked and listed.
  o.listed_count = n - 1;
  // Keeps the order of the state list without the base, in which the candidates' integers are
  // stored.
  for (std::int32_t j = 1; j < n; ++j) o.listed[j - 1] = static_cast<std::int32_t>(c.quick.prns[j]);
  o.base_prn = base;
  qs_intersection* table = t.qs_table.get();
  for (std::int32_t r = 0; r < t.qs_count; ++r) {
    qs_intersection& q = table[r];
    // The solution moves q.pos. After a grid search the trial point is restored, so the final
    // epoch is tested at the point that the saved ranges belong to.
    const double kept_pos[3] = {q.pos[0], q.pos[1], q.pos[2]};
    std::copy(q.pos, q.pos + 3, qs.rec.remote_pos);
    // Prepares the record at the position set just before. If that fails, the candidate stays in
    // the table with its former values.
    if (calc_NA(c, &qs.rec, base, o.listed_count, o.listed) == 0) {
      q.rms = 0.0;
      resolve_intersection(c, &qs.rec, 0, o.listed_count, o.listed, q.amb, nullptr, &q);
    }
    if (mode == kQuickGrid) std::copy(kept_pos, kept_pos + 3, q.pos);
  }
  // n - 1 double differences less three coordinates. Seven satellites add 3 at the grid and 3 more
  // at the final epoch.
  o.dof += n - 4;
  // Neighbouring grid points can resolve to the same position, so duplicates are sought only after
  // the solutions. Grid positions are distinct and need no merging.
  if (mode != kQuickGrid && !qs_merge_duplicates(c)) return 0;
  for (std::int32_t r = 0; r < t.qs_count; ++r) {
    qs_intersection& q = table[r];
    // Keeps the plain sum before it is changed below, because single_rms_reliability compares both
    // versions.
    q.rms_sum_copy = q.rms_sum;
    // Mixes in how well the phase change since the grid epoch fits: a change RMS of 0.01 and a sum
    // of 0.04 give 0.01 + 0.02 = 0.03.
    if (q.change_samples != 0) q.rms_sum = q.change_rms + q.rms_sum / 2.0;
  }
  // After the grid the cosine ranks the candidates, and at the end the RMS sum does. Record 0 is
  // the best one for the steps that follow.
  sort_qs_table(c, mode == kQuickGrid ? kByMeanCos : kByRmsSum);
  list_intersections(c, std::min(t.qs_count, kListed), c.lists.epoch_time);
  if (mode == kQuickFinal) {
    // Only the best candidate is converted, so this has to follow the sort. The tests then see its
    // converted position and integers.
    if (s.use_l2 != 0) widelane_to_l1(c);
    quick_static_tests(c);
  }
  return 0;
}

void qs_gps_list(LegacyContext& context) {
  quick_static_state& qs = context.quick;
  const epoch_lists& l = context.lists;
  std::fill(std::begin(qs.prns), std::end(qs.prns), 0u);
  qs.count = 0;
  const std::int32_t n = std::min(l.state_count, static_cast<std::int32_t>(kListEntries));
  // Without a GPS base no double difference is possible. The empty list makes quick_static stop at
  // its minimum.
  if (n < 1 || !valid_prn(l.dd_prn_list[0]) || l.dd_prn_list[0] > kLastGps) return;
  for (std::int32_t j = 0; j < n; ++j) {
    const std::uint32_t prn = l.dd_prn_list[j];
    // Closes gaps, so 5, 12, 40, 7 becomes 5, 12, 7. The base was checked above and therefore
    // stays in front.
    if (valid_prn(prn) && prn <= kLastGps) qs.prns[qs.count++] = prn;
  }
}

void qs_master_ranges(LegacyContext& context) {
  quick_static_state& qs = context.quick;
  std::fill(std::begin(qs.rho_ms), std::end(qs.rho_ms), 0.0);
  const pos_rec* sats = context.tables.master_sats.get();
  const double* m = context.master.pos;
  const std::uint32_t base = context.quick.prns[0];
  // The master does not move with the trial points, so its ranges are computed once per epoch and
  // reused by each call of qs_eval_point.
  qs.rho_mb = valid_prn(base) ? distance(sats[base].pos, m[0], m[1], m[2]) : 0.0;
  const std::int32_t n = state_count(context);
  for (std::int32_t j = 1; j < n; ++j) {
    const std::uint32_t prn = context.quick.prns[j];
    if (valid_prn(prn)) qs.rho_ms[prn] = distance(sats[prn].pos, m[0], m[1], m[2]);
  }
}

std::int32_t check_l2_phases(LegacyContext& context, std::int32_t quiet) {
  LegacyContext& c = context;
  quick_static_state& qs = c.quick;
  // Cleared before the early return, so a single-frequency run finds no satellite marked.
  std::fill(std::begin(qs.l2_missing), std::end(qs.l2_missing), 0);
  if (c.settings.use_l2 == 0) return 0;
  if (quiet == 0) log_message(c, kCheckingL2);
  const sat_meas_rec* master = c.tables.master_meas.get();
  const sat_meas_rec* remote = c.tables.remote_meas.get();
  // One station without L2 is enough, since the double difference needs the phase at both.
  const auto missing = [&](std::uint32_t prn) {
    return std::fabs(master[prn].l2_phase) < kL2Absent ||
           std::fabs(remote[prn].l2_phase) < kL2Absent;
  };
  const std::uint32_t base = c.quick.prns[0];
  if (!valid_prn(base) || missing(base)) {
    if (quiet == 0) log_format(c, kNoBaseL2, static_cast<int>(base));
    // The base enters every double difference, so its missing L2 cannot be made up for by the
    // others.
    return 1;
  }
  const std::int32_t n = state_count(c);
  std::int32_t count = 0;
  for (std::int32_t j = 1; j < n; ++j) {
    const std::uint32_t prn = c.quick.prns[j];
    if (!valid_prn(prn) || !missing(prn)) continue;
    // A marked satellite stays in the list but gets a cosine of 0, which keeps it out of the sums.
    qs.l2_missing[prn] = 1;
    if (quiet == 0) log_format(c, kNoRoverL2, static_cast<int>(prn));
    ++count;
  }
  // The share is taken of the count with the base. One missing of 5 is 0.2 and fails, one of 6 is
  // 0.167 and passes.
  return static_cast<double>(count) / static_cast<double>(state_count(c)) <= kL2MissingShare ? 0
                                                                                             : 1;
}

std::int32_t qs_eval_point(LegacyContext& context, double x, double y, double z,
                           std::int32_t eval_epoch) {
  LegacyContext& c = context;
  quick_static_state& qs = c.quick;
  const otf_epoch_rec& rec = qs.rec;
  const pos_rec* sats = c.tables.remote_sats.get();
  const std::uint32_t base = c.quick.prns[0];
  // Without a base there is nothing to difference against, and the shared arrays are left
  // unchanged.
  if (!valid_prn(base)) return 1;
  const double rho_rb = distance(sats[base].pos, x, y, z);
  const double lambda = rec.wavelength;
  const bool use_l2 = c.settings.use_l2 != 0;
  const std::int32_t n = state_count(c);
  for (std::int32_t j = 1; j < n; ++j) {
    const std::uint32_t prn = c.quick.prns[j];
    if (!valid_prn(prn)) continue;
    // Base minus satellite and master minus remote, the same sense as the observations it is
    // combined with.
    const double delta = qs.rho_mb - rho_rb - qs.rho_ms[prn] + distance(sats[prn].pos, x, y, z);
    qs.range[prn] = delta;
    const std::int32_t k = otf_entry_index(&rec, static_cast<std::int32_t>(prn));
    // A satellite without a record gets the neutral cosine 0 and does not reject the point.
    if (k < 0) {
      log_format(c, kMissingSat, static_cast<int>(prn));
      qs.cosines[prn] = 0.0;
      continue;
    }
    const double phi = rec.sats[k].obs;
    qs.obs[prn] = phi;
    // With a range of 5.0 cycles and a phase of 2.1 this is -7.1, whose cosine of 36 degrees is
    // about 0.81.
    const double amb = -delta / lambda - phi;
    qs.float_amb[prn] = amb;
    // Measures the distance to the nearest integer without regard to which one it is: 1 at an
    // integer and -1 halfway between two.
    double cosine = std::cos(kTwoPi * amb);
    if (use_l2 && qs.l2_missing[prn] != 0) {
      // Exactly 0 is the mark for a satellite left out, which the callers test for.
      cosine = 0.0;
    } else if (cosine < kRejectCosine && eval_epoch != 0) {
      qs.cosines[prn] = cosine;
      // Leaves the satellites after this one with values of an earlier point. A caller that gets 1
      // must therefore drop the candidate and not read the arrays.
      return 1;
    }
    qs.cosines[prn] = cosine;
  }
  return 0;
}

std::int32_t qs_grid_point(LegacyContext& context, double x, double y, double z) {
  LegacyContext& c = context;
  quick_static_state& qs = c.quick;
  // Epoch 0 switches the single rejection off, so the cosines of all satellites are available and
  // the mean decides.
  qs_eval_point(c, x, y, z, 0);
  double sum = 0.0;
  std::int32_t used = 0;
  const std::int32_t n = state_count(c);
  for (std::int32_t j = 1; j < n; ++j) {
    const std::uint32_t prn = c.quick.prns[j];
    if (!valid_prn(prn) || qs.cosines[prn] == 0.0) continue;
    sum += qs.cosines[prn];
    ++used;
  }
  if (used == 0) {
    log_message(c, kNoValues);
    return 0;
  }
  // Divided by the satellites that took part: 0.9, 0.8, 0.95 and 0.35 give 3.0 / 4 = 0.75, which
  // is then compared with qs_tol.
  const double mean = sum / static_cast<double>(used);
  if (sum == 0.0 || mean < c.otf.qs_tol) return 0;
  sat_tables& t = c.tables;
  // Tested before the slot is taken, so the count never exceeds the table.
  if (t.qs_count >= kQsCandidates) return 1;
  qs_intersection& q = t.qs_table.get()[t.qs_count++];
  q = qs_intersection{};
  q.pos[0] = x;
  q.pos[1] = y;
  q.pos[2] = z;
  q.mean_cos = mean;
  const channel_rec* channels = c.tables.channels.get();
  for (std::int32_t j = 1; j < n; ++j) {
    const std::uint32_t prn = c.quick.prns[j];
    if (!valid_prn(prn) || qs.cosines[prn] == 0.0) continue;
    // The observation does not depend on the trial point, so one shared copy per satellite serves
    // all candidates. The range does, and is kept in the candidate.
    qs.grid_obs[prn] = qs.obs[prn];
    // Lets the final epoch recognise a cycle slip in between, which would make the two phases
    // incomparable.
    qs.grid_slip[prn] = channels[prn].slip_count;
    q.dd_range[prn] = qs.range[prn];
  }
  set_primary_ambiguities(c, q);
  // The candidate is already stored when the limit is reached. The return value then ends the
  // search as for a full table.
  if (++qs.kept >= kMaxKept) {
    log_format(c, kTooMany, kQsCandidates);
    log_message(c, kAborted);
    return 1;
  }
  return 0;
}

std::int32_t qs_repeat_stats(LegacyContext& context, qs_intersection* q, std::int32_t eval_epoch) {
  (void)eval_epoch;
  LegacyContext& c = context;
  const quick_static_state& qs = c.quick;
  // Starts afresh for this epoch, while mean_cos below goes on from the grid's value.
  q->change_sum_sq = 0.0;
  q->change_samples = 0;
  const channel_rec* channels = c.tables.channels.get();
  const bool use_l2 = c.settings.use_l2 != 0;
  const double lambda = qs.rec.wavelength;
  double sum = 0.0;
  const std::int32_t n = state_count(c);
  for (std::int32_t j = 1; j < n; ++j) {
    const std::uint32_t prn = c.quick.prns[j];
    if (!valid_prn(prn) || qs.cosines[prn] == 0.0) continue;
    sum += qs.cosines[prn];
    // A comparison needs phases at both epochs and an unbroken track. With L2 no samples are
    // counted, so quick_static leaves the RMS sum of such candidates unchanged.
    if (qs.obs[prn] != 0.0 && qs.grid_obs[prn] != 0.0 &&
        channels[prn].slip_count == qs.grid_slip[prn] && !use_l2) {
      ++q->change_samples;
      // The change of the float ambiguity between the epochs, ideally 0. A phase change of -9.98
      // cycles against a range change of 2.0 m at 0.2 m per cycle leaves -0.02.
      const double d =
          -((qs.obs[prn] - qs.grid_obs[prn]) + (qs.range[prn] - q->dd_range[prn]) / lambda);
      q->change_sum_sq += d * d;
    }
  }
  // No satellite contributed, so the candidate cannot be confirmed and the caller drops it.
  if (sum == 0.0) return 1;
  // Added to the mean from the grid, so the value grows with each epoch tested. quick_static_tests
  // divides it by the number of listings.
  q->mean_cos += sum / static_cast<double>(state_count(c) - 1);
  // Without a sample, or with a sum of zero, change_rms keeps the value it had.
  if (q->change_samples > 0 && q->change_sum_sq / q->change_samples > 0.0) {
    q->change_rms = std::sqrt(q->change_sum_sq / q->change_samples);
  }
  c.otf.update_count = state_count(c) - 1;
  return 0;
}

void quick_static_tests(LegacyContext& context) {
  LegacyContext& c = context;
  quick_static_state& qs = c.quick;
  qs_test_values& v = c.qs_tests;
  const sat_tables& t = c.tables;
  const qs_intersection* table = t.qs_table.get();
  char best_rms_text[64] = "", best_sum_text[64] = "", rms_rel_text[64] = "", sum_rel_text[64] = "",
       message[128] = "";
  v = qs_test_values{};
  // The tests start as passed and only a failure clears a flag, so a test that does not apply
  // counts as passed.
  v.rms_pass = v.sum_pass = v.rms_rel_pass = v.sum_rel_pass = 1;
  double best_rms = 0.0, best_sum = 0.0, rms_rel = 0.0, sum_rel = 0.0;
  // Only quick static's own listings count: the KAR's earlier ones raise
  // the counter too.
  const double listings =
      std::max(static_cast<double>(c.otf.listing_count - qs.listing_start), 1.0);
  // Without a candidate, or with an RMS of practically zero, the ratios mean nothing. The four
  // values stay 0 and skip the limits below.
  if (t.qs_count == 0 || std::fabs(table[0].rms) < kTinyRms) {
    std::snprintf(rms_rel_text, sizeof rms_rel_text, "RMS reliability: \tN/A\n");
    std::snprintf(sum_rel_text, sizeof sum_rel_text, "SUM reliability: \tN/A");
    std::snprintf(message, sizeof message, "  Quick static reliability: N/A");
  } else {
    best_rms = table[0].rms_sum / listings;
    // Back to a mean per epoch: 0.95 from the grid and 0.85 from the final epoch make 1.80, and
    // over two listings 0.90, which passes the limit of 0.875.
    best_sum = table[0].mean_cos / listings;
    std::snprintf(best_rms_text, sizeof best_rms_text, "Best RMS:        %8.3lf \tTEST PASSED\n",
                  best_rms);
    std::snprintf(best_sum_text, sizeof best_sum_text, "Best sum:        %8.3lf \tTEST PASSED\n",
                  best_sum);
    // One candidate has no rival, so the two ratios stay 0 and their tests remain passed.
    if (t.qs_count == 1) {
      std::snprintf(message, sizeof message, "  Quick static reliability: N/A,  Best RMS: %.3lf",
                    best_rms);
      std::snprintf(rms_rel_text, sizeof rms_rel_text, "RMS reliability: N/A \tTEST PASSED\n");
      std::snprintf(sum_rel_text, sizeof sum_rel_text, "SUM reliability: N/A \tTEST PASSED");
    } else {
      if (c.settings.use_l2 != 0) {
        // Second over best, so larger is clearer. A sum of 0 for the best gives 0, which leaves
        // the test out.
        rms_rel = table[0].rms_sum > 0.0 ? table[1].rms_sum / table[0].rms_sum : 0.0;
      } else {
        rms_rel = single_rms_reliability(table, t.qs_count);
      }
      // Best over second here, as a larger cosine sum is better. 1.80 against 1.75 gives about
      // 1.03.
      sum_rel = table[1].mean_cos != 0.0 ? table[0].mean_cos / table[1].mean_cos : 0.0;
      std::snprintf(message, sizeof message, "  Quick static reliability: %.2lf,  Best RMS: %.3lf",
                    rms_rel, best_rms);
      std::snprintf(rms_rel_text, sizeof rms_rel_text, "RMS reliability: %8.3lf \tTEST PASSED\n",
                    rms_rel);
      std::snprintf(sum_rel_text, sizeof sum_rel_text, "SUM reliability: %8.3lf \tTEST PASSED",
                    sum_rel);
    }
  }
  log_message(c, message);
  // The text of a failed test replaces the passed one written above, so the report shows one line
  // per test.
  if (best_rms > 0.0 && best_rms > kBestRmsLimit) {
    std::snprintf(best_rms_text, sizeof best_rms_text, "Best RMS:        %8.3lf \tTEST FAILED\n",
                  best_rms);
    v.rms_pass = 0;
  }
  if (best_sum > 0.0 && best_sum < kBestSumLimit) {
    std::snprintf(best_sum_text, sizeof best_sum_text, "Best sum:        %8.3lf \tTEST FAILED\n",
                  best_sum);
    v.sum_pass = 0;
  }
  if (rms_rel > 0.0 && rms_rel < kRmsRelLimit) {
    std::snprintf(rms_rel_text, sizeof rms_rel_text, "RMS reliability: %8.3lf \tTEST FAILED\n",
                  rms_rel);
    v.rms_rel_pass = 0;
  }
  if (sum_rel > 0.0 && sum_rel < kSumRelLimit) {
    std::snprintf(sum_rel_text, sizeof sum_rel_text, "SUM reliability: %8.3lf     TEST FAILED",
                  sum_rel);
    v.sum_rel_pass = 0;
  }
  // The last text has no line end. Without a usable candidate the first two texts are empty and
  // the report holds the two reliability lines alone.
  std::snprintf(qs.report, sizeof qs.report, "%s%s%s%s", best_rms_text, best_sum_text, rms_rel_text,
                sum_rel_text);
  // The callback is optional, and the report stays in the quick static state either way.
  if (c.engine_config.ShowTextFunc != nullptr)
    c.engine_config.ShowTextFunc(kTestsTitle, qs.report, 1);
  v.best_rms = static_cast<float>(best_rms);
  v.best_sum = static_cast<float>(best_sum);
  v.rms_reliability = static_cast<float>(rms_rel);
  v.sum_reliability = static_cast<float>(sum_rel);
}

void send_quick_static_result(LegacyContext& context) {
  LegacyContext& c = context;
  const ResultFuncType result_func = c.engine_config.ResultFunc;
  // Without a receiver the record is not even filled.
  if (result_func == nullptr) return;
  const qs_test_values& v = c.qs_tests;
  talvo_result_struct& record = c.quick.result;
  // The record is reused, so bits and fields of an earlier result are cleared first. The
  // failed-test bits below are only ever added.
  std::memset(&record, 0, sizeof record);
  record.size = TALVO_RESULT_STRUCT_SIZE;
  record.type = TALVO_RESULT_QUICK_STATIC;
  record.validMask = kQuickMask;
  // The two cosine tests share one bit, so the receiver cannot tell them apart, while the two RMS
  // tests have a bit each.
  if (v.sum_rel_pass == 0 || v.sum_pass == 0) record.failedTests |= TALVO_TEST_QS_SUM;
  if (v.rms_rel_pass == 0) record.failedTests |= TALVO_TEST_RELIABILITY;
  if (v.rms_pass == 0) record.failedTests |= TALVO_TEST_RMS;
  record.frequencies = c.settings.use_l2 != 0 ? 2u : 1u;
  record.week = result_base_week(c, c.tables.remote_meas.get());
  record.endTime = c.lists.epoch_time;
  // Reads the position at the time of this call, so the remote must already have been moved onto
  // the fixed solution.
  fill_result_position(c, &record);
  record.rms = static_cast<double>(v.best_rms);
  // A ratio of 0 means that none was formed, for instance with a single candidate, and is reported
  // as -1.
  record.reliability = v.rms_reliability > 0.0f ? static_cast<double>(v.rms_reliability) : -1.0;
  // Passes the address of the shared record, whose contents the next result overwrites.
  result_func(&record);
}

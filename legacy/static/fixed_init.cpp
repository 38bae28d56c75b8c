#include "legacy/static/fixed_init.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/rel_iono.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/summary_file.h"
#include "legacy/static/fixed_lsq.h"
#include "legacy/static/fixed_tracks.h"
#include "legacy/static/fixed_widelanes.h"

namespace {

// Texts of the initialisation and the scan.
constexpr const char* kInitializing = "Initializing fixed solution parameters....";
constexpr const char* kAutoNoise =
    "  Detected Automatic ionospheric noise model, checking distance...";
constexpr const char* kDistance = "  Distance is %.3lf km, tolerance is %.3lf km";
constexpr const char* kIonoNoise = "    Using Ionospheric Noise Model";
constexpr const char* kNormalNoise = "    Using Normal Noise Model";
constexpr const char* kCorrectingSlips = "  Correcting carrier phase for small cycle slips";
constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kUserQuit = "User Quit--Fixed solution not completed";
constexpr const char* kTestingBase = "  Testing base satellite %d";
constexpr const char* kNoUsableData = "No usable data found for fixed solution";
constexpr const char* kNotStatic = "Error: Fixed solution failed, must be in static mode";
constexpr const char* kNoScanBase = "Warning: No base satellite at this epoch in fix solution";
constexpr const char* kBaseSlipped = "  Cycle slip on base satellite";
// Texts of the epoch reader of the solution passes.
constexpr const char* kPrematureEnd = "Error: Pre-mature end of file";
constexpr const char* kNoReadBase = "Error: No base satellite.  Fix solution failed";
constexpr const char* kUnallowedBase = "Error: Unallowed base change during fixed solution";
constexpr const char* kUnallowedBaseSlip =
    "Error: Unallowed base change during fixed solution (try changing elev. mask or base "
    "satellite)";
constexpr const char* kFewGood =
    "Error: Number of good satellites less than 4 in fixed solution (try changing elev. mask)";
constexpr const char* kInconsistent =
    "Error: Inconsistant satellite matchup in fixed soln, failed (try changing elev. mask)";
// Texts of the data set.
constexpr const char* kFoundData = "  Found %.1lf seconds of %d satellite data SV:";
constexpr const char* kFoundPrn = " %d";
constexpr const char* kNoCurrentSet = "cannot print data with no cur set";
constexpr const char* kSegmentsHeader =
    "\n\nLIST OF CONTINUOUS SEGMENTS WITH NO LOSS OF LOCK\nNSATS  SPAN     START      END BASE "
    "SATELLITES...\n";
constexpr const char* kNoBases = "Error: No base satellites found in fixed solution";
constexpr const char* kRangeProblem = "Problem forming fixed time ranges";
constexpr const char* kSatelliteCap =
    "  Only %d satellites used for continuous solution--this improves speed";
constexpr const char* kNoRange = "Error: No valid time range found for Fixed Solution";

constexpr std::uint8_t kContinuing = 0;  // channel status
constexpr std::uint8_t kCarried = 4;
constexpr std::int32_t kNone = -1;
constexpr std::int32_t kMinSats = 4;       // satellites of a usable epoch, base included
constexpr std::int32_t kMinRangeSats = 4;  // smallest range of the data set
constexpr std::int32_t kMaxOverlaps = 22;  // satellites beside t1 and the base
constexpr std::int32_t kMaxContinuousSats = 8;
constexpr double kMinL2Phase = 0.001;           // cycles, a smaller L2 phase counts as absent
constexpr double kWeekCross = 300000.0;         // s, times further apart lie in two weeks
constexpr double kEarlyInWeek = 150000.0;       // s: on a scale across the week end, later
constexpr double kShortRange = 100.0;           // s, a shorter range weighs its span alone
constexpr double kLongestShortSet = 900.0;      // s, a chosen set this short gives way
constexpr double kShortestReplacement = 600.0;  // s, to any range at least this long
constexpr double kTrimmedSpan = 300.0;          // s, longer sets lose their edge intervals
constexpr double kMetresPerKm = 1000.0;
constexpr int kTextSize = 256;

double larger_interval(const proc_settings& s) {
  return std::max(std::fabs(static_cast<double>(s.interval[0])),
                  std::fabs(static_cast<double>(s.interval[1])));
}

// The scan checks the L2 phases of its tracks with dual frequency and the
// IONO model: those tracks feed the ionosphere-estimating solution.
std::int32_t check_l2_of(const proc_settings& s) {
  return s.use_l2 != 0 && s.l2_noise == kL2NoiseIono ? 1 : 0;
}

// Seconds of week on one scale across the week end: early times count a
// week more (only used for a pair of times that spans the end).
double across_week(double t) { return t < kEarlyInWeek ? t + kSecondsPerWeek : t; }
double back_in_week(double t) { return t >= kSecondsPerWeek ? t - kSecondsPerWeek : t; }

// An epoch at time t has reached the end E of the range (s of week):
// forward at or after E, reverse before it; E more than 300000 s away lies
// in another week and is not reached; in a reverse run an E of 0 means none.
bool past_range_end(const proc_settings& s, double t, double end) {
  if (std::fabs(t - end) >= kWeekCross) return false;
  if (s.reverse == 0) return t >= end;
  return end != 0.0 && t < end;
}

void clear_epoch_times(epoch_lists& l) {
  l.epoch_time = 0.0;
  l.prev_epoch_time = 0.0;
  l.master_time = 0.0;
  l.remote_time = 0.0;
  l.static_time = 0.0f;
}

bool has_l2(const LegacyContext& c, std::uint32_t prn) {
  return std::fabs(c.tables.master_meas[prn].l2_phase) >= kMinL2Phase &&
         std::fabs(c.tables.remote_meas[prn].l2_phase) >= kMinL2Phase;
}

// PRN lists of the data set and the range records: up to 24 entries, ended
// by the first zero when shorter.
bool in_set_list(const static_data_set& set, std::uint32_t prn) {
  for (int i = 0; i < kListEntries && set.prns[i] != 0; ++i) {
    if (set.prns[i] == prn) return true;
  }
  return false;
}
std::int32_t set_list_count(const static_data_set& set) {
  std::int32_t n = 0;
  while (n < kListEntries && set.prns[n] != 0) ++n;
  return n;
}

// Removes from the state list (after its base) every PRN that `drop`
// refuses, keeping the order; the state count follows.
template <typename Drop>
void drop_from_state_list(epoch_lists& l, Drop drop) {
  std::int32_t kept = 1;
  for (std::int32_t i = 1; i < l.state_count && i < kListEntries; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (drop(prn)) continue;
    l.dd_prn_list[kept++] = prn;
  }
  for (std::int32_t i = kept; i < kListSize; ++i) l.dd_prn_list[i] = 0;
  l.state_count = std::min(l.state_count, kept);
}

// The base after a slip of the old one: the highest GPS satellite of the
// state list (elevation at the remote) whose slip counter did not move,
// with check_l2 also its L2 counter, and with L2 phase at both stations.
// kNone when there is none.
std::int32_t unslipped_base(const LegacyContext& c, std::int32_t check_l2) {
  const epoch_lists& l = c.lists;
  const channel_rec* channels = c.tables.channels.get();
  const channel_rec* saved = c.tables.saved_channels.get();
  std::int32_t best = kNone;
  double highest = 0.0;
  for (std::int32_t i = 1; i < l.state_count && i < kListEntries; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn == 0 || prn > static_cast<std::uint32_t>(kMaxGpsPrn)) continue;
    if (channels[prn].slip_count != saved[prn].slip_count) continue;
    if (check_l2 != 0 &&
        (channels[prn].l2_slip_count != saved[prn].l2_slip_count || !has_l2(c, prn))) {
      continue;
    }
    const double elevation = c.tables.remote_sats[prn].elevation;
    if (best == kNone || elevation > highest) {
      best = static_cast<std::int32_t>(prn);
      highest = elevation;
    }
  }
  return best;
}

// The next epoch's base choice keeps `prn` while it stays usable: the base
// satellite step keeps the base of the last state list.
void keep_as_next_base(epoch_lists& l, std::int32_t prn) {
  l.prev_dd_prn_list[0] = static_cast<std::uint32_t>(prn);
}

// A range as a track, so that ranges chain with tracks in track_overlap:
// its ends in processing and in time order, crossing the week end when the
// later end lies before the earlier one in seconds of week.
track_rec range_track(const static_data_set& range, bool reverse) {
  track_rec t{};
  t.first_time = range.start;
  t.last_time = range.end;
  t.earlier = reverse ? range.end : range.start;
  t.later = reverse ? range.start : range.end;
  t.week_cross = t.later < t.earlier ? 1 : 0;
  t.span = range.span;
  t.epochs = range.epoch_count;
  return t;
}

double range_weight(std::int32_t sats, double span) {
  return span < kShortRange ? span : static_cast<double>(sats - 2) * span * 0.5;
}

bool same_range(const static_data_set& a, const static_data_set& b) {
  if (a.has_data != b.has_data || a.sat_count != b.sat_count || a.start != b.start ||
      a.end != b.end || a.span != b.span) {
    return false;
  }
  return std::equal(std::begin(a.prns), std::end(a.prns), std::begin(b.prns));
}

// One satellite that overlaps t1: its track and their common span.
struct overlap_entry {
  const track_rec* track;
  std::int32_t prn;
  double span;  // s
};

// t2 into t1's overlap list: a PRN already there takes t2's track and span,
// a new one is appended while there is room; the list stays sorted by
// descending span, ties in their order.
void enter_overlap(overlap_entry* list, std::int32_t* count, const track_rec* t2, double span) {
  std::int32_t at = kNone;
  for (std::int32_t i = 0; i < *count; ++i) {
    if (list[i].prn == t2->prn) at = i;
  }
  if (at == kNone) {
    if (*count >= kMaxOverlaps) return;
    at = (*count)++;
  }
  list[at] = {t2, t2->prn, span};
  std::stable_sort(list, list + *count,
                   [](const overlap_entry& a, const overlap_entry& b) { return a.span > b.span; });
}

// The ranges of t1, its base b and the first k - 2 entries of its overlap
// list for k = 4 up, each kept for k when none is or the kept one is
// shorter. 0; 1 when the first step finds no common range.
std::int32_t form_ranges(LegacyContext& c, std::uint32_t base, const track_rec& t1,
                         const overlap_entry* list, std::int32_t count, bool reverse,
                         static_data_set* kept) {
  static_data_set range{};
  if (track_overlap(&t1, list[0].track, &range) == 0) {
    SetLastErrorText(kRangeProblem);
    return 1;
  }
  for (std::int32_t k = kMinRangeSats; k <= count + 2 && k <= kListEntries; ++k) {
    const track_rec so_far = range_track(range, reverse);
    static_data_set next{};
    if (track_overlap(&so_far, list[k - 3].track, &next) == 0) break;
    range = next;
    range.has_data = 1;
    range.sat_count = k;
    range.weight = range_weight(k, range.span);
    std::fill(std::begin(range.prns), std::end(range.prns), 0u);
    range.prns[0] = base;
    range.prns[1] = static_cast<std::uint32_t>(t1.prn);
    for (std::int32_t j = 0; j < k - 2; ++j) {
      range.prns[2 + j] = static_cast<std::uint32_t>(list[j].prn);
    }
    static_data_set& slot = kept[k];
    if (c.settings.verbose != 0 && !same_range(range, slot)) sum_range_line(c, &range);
    if (slot.has_data == 0 || slot.span < range.span) slot = range;
  }
  return 0;
}

// The range with the largest weight, walking the satellite counts upward:
// a heavier range replaces the chosen one while that spans at most 900 s or
// the new one at least 600 s; none above 8 satellites is taken. Null when
// none has weight.
const static_data_set* walk_ranges(LegacyContext& c, const static_data_set* kept) {
  const static_data_set* chosen = nullptr;
  for (std::int32_t k = kMinRangeSats; k <= kListEntries; ++k) {
    const static_data_set& r = kept[k];
    if (r.has_data == 0) continue;
    if (k > kMaxContinuousSats) {
      log_format(c, kSatelliteCap, kMaxContinuousSats);
      break;
    }
    const double weight = chosen != nullptr ? chosen->weight : 0.0;
    const double span = chosen != nullptr ? chosen->span : 0.0;
    if (r.weight > weight && (span <= kLongestShortSet || r.span >= kShortestReplacement)) {
      chosen = &r;
    }
  }
  return chosen;
}

// Two remote intervals off the earlier end of a set and one off its later
// end in time: the edge epochs of a track are its least certain ones.
void trim_data_set(const proc_settings& s, static_data_set* set) {
  const double interval = std::fabs(static_cast<double>(s.interval[1]));
  const double old_span = set->span;
  if (s.reverse == 0) {
    set->start += 2.0 * interval;
    set->end -= interval;
  } else {
    set->start -= interval;
    set->end += 2.0 * interval;
  }
  for (double* t : {&set->start, &set->end}) {
    if (*t >= kSecondsPerWeek) *t -= kSecondsPerWeek;
    if (*t < 0.0) *t += kSecondsPerWeek;
  }
  set->span = old_span - 3.0 * interval;
  set->epoch_count = static_cast<std::int32_t>(std::trunc(set->span * set->epoch_count / old_span));
}

// One scan round into `list` from the current reading position, starting
// with `base` (kNone: whichever the base step takes). The first base change
// reported is the round's base, the second the alternative. 0; 1 with the
// reason in the last-error text.
std::int32_t scan_round(LegacyContext& c, std::int32_t base, double start, double end,
                        track_list* list, std::int32_t* round_base, std::int32_t* alternative) {
  fixed_static_state& f = c.fixed;
  clear_track_table(c);
  for (;;) {
    if (c.StopRequest() != 0) {
      SetLastErrorText(kUserQuit);
      return 1;
    }
    const std::int32_t r = scan_static_epoch(c, base, start, end, list);
    if (r == kScanEnd) break;
    if (r == kScanSkipped) {
      f.skipped_epochs += 1.0f;
      continue;
    }
    end_epoch_state(c);
    if (r == kScanNotStatic) return 1;
    ++list->epochs;
    if (r > 0) {
      if (*round_base == kNone) {
        *round_base = r;
      } else if (*alternative == kNone) {
        *alternative = r;
      }
      base = r;
    }
  }
  close_all_tracks(c, list);
  return 0;
}

// What the scan changes that the float run starts from, kept before it.
struct scan_snapshot {
  std::int64_t master_pos = 0;
  std::int64_t remote_pos = 0;
  epoch_lists lists{};
  std::int32_t num_states = 0;
  std::uint32_t state_prn[kMaxStates] = {};
  base_sat_state base{};
  cycle_slip_state slips{};
};

// Both rounds, the choice of the list and the data set. 0; 1 with the
// reason in the last-error text.
std::int32_t scan_and_choose(LegacyContext& c, double start, double end,
                             const scan_snapshot& snap) {
  fixed_static_state& f = c.fixed;
  std::int32_t round_base = kNone;
  std::int32_t alternative = kNone;
  if (scan_round(c, kNone, start, end, &f.lists[0], &round_base, &alternative) != 0) return 1;
  if (alternative != kNone && alternative != round_base) {
    f.static_epochs = 0;
    f.skipped_epochs = 0.0f;
    log_format(c, kTestingBase, alternative);
    if (seek_epoch_pos(c, snap.master_pos, snap.remote_pos) != 0) return 1;
    clear_epoch_times(c.lists);
    c.ephemeris.ClearPrnCache(0);
    std::fill(std::begin(c.lists.prev_dd_prn_list), std::end(c.lists.prev_dd_prn_list), 0u);
    keep_as_next_base(c.lists, alternative);
    f.scan_base = kNone;
    std::int32_t unused_base = kNone;
    std::int32_t unused_alternative = kNone;
    if (scan_round(c, alternative, start, end, &f.lists[1], &unused_base, &unused_alternative) !=
        0) {
      return 1;
    }
  }
  std::FILE* summary = get_summary_file(c);
  if (c.settings.verbose != 0) {
    print_track_list(c, &f.lists[0], summary, 0);
    print_track_list(c, &f.lists[1], summary, 0);
  }
  f.chosen = choose_track_list(c, &f.lists[0], &f.lists[1]);
  if (f.chosen == nullptr) {
    SetLastErrorText(kNoUsableData);
    return 1;
  }
  print_track_list(c, f.chosen, summary, 0);
  f.data_set = static_data_set{};
  return find_static_segments(c, f.chosen, &f.data_set, summary);
}

// Puts back what the float run starts from: the filter's covariance, the
// channel tables, the lists and epoch times, the filter's state list, the
// base and slip memories, the reading position; the lookup cache and the
// relative ionosphere start afresh. 0; 1 when the files cannot be put back.
std::int32_t restore_after_scan(LegacyContext& c, const scan_snapshot& snap) {
  fixed_static_state& f = c.fixed;
  double** P = c.matrices.P.get();
  double** P_post = c.matrices.P_post.get();
  for (int i = 0; i < kMaxStates; ++i) {
    std::copy_n(f.covariance_copy[i], kMaxStates, P[i]);
    std::copy_n(f.covariance_copy[kMaxStates + i], kMaxStates, P_post[i]);
  }
  f.covariance_copy.reset();
  std::copy_n(f.channel_copy.get(), kSatSlots, c.tables.channels.get());
  std::copy_n(f.channel_copy.get() + kSatSlots, kSatSlots, c.tables.saved_channels.get());
  f.channel_copy.reset();
  f.skipped_epochs = 0.0f;
  c.lists = snap.lists;
  c.filter.num_states = snap.num_states;
  std::copy(std::begin(snap.state_prn), std::end(snap.state_prn), std::begin(c.filter.state_prn));
  c.base = snap.base;
  c.slips = snap.slips;
  const std::int32_t seek = seek_epoch_pos(c, snap.master_pos, snap.remote_pos);
  c.ephemeris.ClearPrnCache(0);
  reset_rel_iono(c);
  return seek;
}

}  // namespace

void choose_fixed_l2_noise(LegacyContext& context) {
  proc_settings& s = context.settings;
  if (s.use_l2 == 0) {
    s.l2_noise = kL2NoiseLow;
    return;
  }
  if (s.fix_l2_noise == kL2NoiseIono) {
    s.l2_noise = kL2NoiseIono;
    return;
  }
  if (s.fix_l2_noise != kL2NoiseAuto) {
    s.l2_noise = kL2NoiseLow;
    return;
  }
  log_message(context, kAutoNoise);
  const double* m = context.master.pos;
  const double* r = context.remote.pos;
  const double distance = EcefHypotDistance(r, m);
  log_format(context, kDistance, distance / kMetresPerKm, s.fix_iono_dist / kMetresPerKm);
  if (distance > s.fix_iono_dist) {
    s.l2_noise = kL2NoiseIono;
    log_message(context, kIonoNoise);
  } else {
    s.l2_noise = kL2NoiseLow;
    log_message(context, kNormalNoise);
  }
}

void free_fixed_solution(LegacyContext& context) {
  fixed_static_state& f = context.fixed;
  f.static_start = 0.0;
  f.ref_first = -1.0;
  f.ref_latest = -1.0;
  f.first_pass = 0;
  f.static_epochs = 0;
  f.chosen = nullptr;
  free_fixed_lsq(&f.continuous);
  free_fixed_lsq(&f.multi);
  free_track_list(context, &f.lists[0]);
  free_track_list(context, &f.lists[1]);
  f.covariance_copy.reset();
  f.channel_copy.reset();
  free_fixed_work(context);
  track_array_pool& pool = f.track_arrays;
  pool.sums.reset();
  pool.sums2.reset();
  pool.rms.reset();
  pool.size = 0;
  pool.owner = nullptr;
}

void reset_fixed_solution(LegacyContext& context) {
  free_fixed_solution(context);
  fixed_static_state& f = context.fixed;
  f.data_set = static_data_set{};
  f.skipped_epochs = 0.0f;
  f.scan_base = kNone;
  std::fill(std::begin(f.open_tracks), std::end(f.open_tracks), track_rec{});
  f.lists[0] = track_list{};
  f.lists[1] = track_list{};
}

std::int32_t init_fixed_solution(LegacyContext& context, double start, double end) {
  LegacyContext& c = context;
  fixed_static_state& f = c.fixed;
  // The counters start afresh for the scan.
  f.ref_first = -1.0;
  f.ref_latest = -1.0;
  f.static_epochs = 0;
  f.skipped_epochs = 0.0f;
  log_message(c, kInitializing);
  f.static_start = c.lists.epoch_time;
  choose_fixed_l2_noise(c);
  if (c.settings.fix_correct_slip != 0) log_message(c, kCorrectingSlips);

  // Both lists; the reading position; the covariance (working and
  // a-posteriori, which the base step rebuilds every epoch) and the channel
  // tables, which hold the held ambiguities of the configuration.
  f.chosen = nullptr;
  for (track_list& list : f.lists) {
    free_track_list(c, &list);
    if (alloc_track_list(c, kTrackCapacity, &list) != 0) return 1;
  }
  scan_snapshot snap;
  tell_epoch_pos(c, &snap.master_pos, &snap.remote_pos);
  if (!take_matrix(c, f.covariance_copy, 2 * kMaxStates, kMaxStates) ||
      !take_table(c, f.channel_copy, 2 * kSatSlots)) {
    f.covariance_copy.reset();
    f.channel_copy.reset();
    SetLastErrorText(kNoMemory);
    return 1;
  }
  for (int i = 0; i < kMaxStates; ++i) {
    std::copy_n(c.matrices.P[i], kMaxStates, f.covariance_copy[i]);
    std::copy_n(c.matrices.P_post[i], kMaxStates, f.covariance_copy[kMaxStates + i]);
  }
  std::copy_n(c.tables.channels.get(), kSatSlots, f.channel_copy.get());
  std::copy_n(c.tables.saved_channels.get(), kSatSlots, f.channel_copy.get() + kSatSlots);
  snap.lists = c.lists;
  snap.num_states = c.filter.num_states;
  std::copy(std::begin(c.filter.state_prn), std::end(c.filter.state_prn),
            std::begin(snap.state_prn));
  snap.base = c.base;
  snap.slips = c.slips;
  f.scan_base = kNone;

  const std::int32_t scanned = scan_and_choose(c, start, end, snap);
  // Also after a failure: the filter is left as it was.
  const std::int32_t restored = restore_after_scan(c, snap);
  return scanned != 0 || restored != 0 ? 1 : 0;
}

std::int32_t scan_static_epoch(LegacyContext& context, std::int32_t base, double start, double end,
                               track_list* list) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  fixed_static_state& f = c.fixed;
  epoch_lists& l = c.lists;
  const std::int32_t direction = s.reverse != 0 ? 1 : 0;

  std::int32_t r = kLineupAgain;
  while (r == kLineupAgain) r = read_next_epoch(c, start, larger_interval(s), direction);
  if (r == kLineupEnd) return kScanEnd;
  if (past_range_end(s, l.epoch_time, end)) return kScanEnd;

  if (c.remote_rvx.IsKinematic() != 0) {
    if (f.static_epochs > 0) return kScanEnd;
    SetLastErrorText(kNotStatic);
    return kScanNotStatic;
  }

  calc_sat_positions(c);
  const std::int32_t chosen = update_base_sat(c, &f.scan_base, 0, 0);
  if (chosen == kBaseNone) log_message(c, kNoScanBase);
  if (chosen != kBaseChosen) return kScanSkipped;

  // Another base than the one passed in: the caller moves to it.
  const auto current = static_cast<std::int32_t>(l.dd_prn_list[0]);
  if (current != base) return current;

  channel_rec* channels = c.tables.channels.get();
  for (int q = 0; q < kSatSlots; ++q) {
    if (q == base) continue;
    channels[q].base_prn = static_cast<std::uint32_t>(base);
    channels[q].flags = 0;
  }
  if (l.state_count < kMinSats) return kScanSkipped;

  const std::int32_t check_l2 = check_l2_of(s);
  if (f.static_epochs > 0) {
    const std::int32_t repair = direction == 0 && s.fix_correct_slip != 0 ? 1 : 0;
    if (dd_cycle_slip(c, repair, 0, check_l2, 0) == kSlipOnBase) {
      log_message(c, kBaseSlipped);
      const std::int32_t next = unslipped_base(c, check_l2);
      if (next == kNone) {
        f.scan_base = base;
        return kScanSkipped;
      }
      keep_as_next_base(l, next);
      return next;
    }
  }

  // The continuous GPS times of the scanned data.
  const GpsEphRecord* eph = c.tables.master_meas[static_cast<std::size_t>(base)].gps_eph;
  if (eph != nullptr) {
    const std::int32_t week = AdjustGpsWeek(eph->week, static_cast<double>(eph->toe), l.epoch_time);
    if (week > 0) {
      const double t = GpsSeconds(l.epoch_time, week);
      if (f.ref_first < 0.0) f.ref_first = t;
      f.ref_latest = t;
    }
  }

  ++f.static_epochs;
  if (f.static_epochs >= 2) {
    for (int q = 0; q < kSatSlots; ++q) channels[q].status = kContinuing;
    update_tracks(c, check_l2, list);
  }
  return 0;
}

std::int32_t read_static_epoch(LegacyContext& context, std::int32_t iono,
                               const static_data_set* set) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  fixed_static_state& f = c.fixed;
  epoch_lists& l = c.lists;
  const std::int32_t direction = s.reverse != 0 ? 1 : 0;

  const double start = set != nullptr ? set->start : c.run.working_start;
  const double end = set != nullptr ? set->end : s.end_time;
  if (set != nullptr || f.static_epochs == 0) f.scan_base = kNone;

  std::int32_t r = kLineupAgain;
  while (r == kLineupAgain) r = read_next_epoch(c, start, larger_interval(s), direction);
  if (r == kLineupEnd) {
    if (set == nullptr) return kStaticDataEnd;
    SetLastErrorText(kPrematureEnd);
    return kStaticError;
  }
  if (past_range_end(s, l.epoch_time, end)) return kStaticEnd;
  if (c.remote_rvx.IsKinematic() != 0) {
    l.static_reads = 0;
    l.kinematic_reads = 0;
    return kStaticDataEnd;
  }

  calc_sat_positions(c);
  const std::int32_t chosen = update_base_sat(c, &f.scan_base, 0, 0);
  if (chosen == kBaseNone) SetLastErrorText(kNoReadBase);
  if (chosen != kBaseChosen) return kStaticSkipped;

  if (set != nullptr) {
    if (l.dd_prn_list[0] != set->prns[0]) {
      log_format(c, "%s", kUnallowedBase);
      return kStaticError;
    }
    drop_from_state_list(l, [set](std::uint32_t prn) { return !in_set_list(*set, prn); });
  }
  if (l.state_count < kMinSats) return kStaticSkipped;

  const std::int32_t repair = direction == 0 && s.fix_correct_slip != 0 ? 1 : 0;
  if (dd_cycle_slip(c, repair, 0, iono, 0) == kSlipOnBase) {
    if (set == nullptr) return kStaticBaseChange;
    SetLastErrorText(kUnallowedBaseSlip);
    return kStaticError;
  }

  channel_rec* channels = c.tables.channels.get();
  ++f.static_epochs;
  if (f.static_epochs == 1) {
    for (int q = 0; q < kSatSlots; ++q) channels[q].status = kContinuing;
    return kStaticFirst;
  }

  if (set == nullptr) {
    for (int q = 0; q < kSatSlots; ++q) {
      if (channels[q].status != kCarried) continue;
      channels[q].base_prn = l.dd_prn_list[0];
      channels[q].status = kContinuing;
    }
  } else {
    for (int q = 0; q < kSatSlots; ++q) channels[q].status = kContinuing;
    const channel_rec* saved = c.tables.saved_channels.get();
    drop_from_state_list(l, [channels, saved](std::uint32_t prn) {
      return prn > static_cast<std::uint32_t>(kMaxGpsPrn) ||
             channels[prn].slip_count != saved[prn].slip_count;
    });
  }

  if (l.state_count < kMinSats) {
    SetLastErrorText(kFewGood);
    return set != nullptr ? kStaticError : kStaticSkipped;
  }

  if (set != nullptr) {
    bool same = l.state_count == set_list_count(*set);
    for (std::int32_t i = 0; same && i < l.state_count; ++i) {
      same = in_set_list(*set, l.dd_prn_list[i]);
    }
    if (!same) {
      SetLastErrorText(kInconsistent);
      return kStaticError;
    }
  }
  return kStaticUsed;
}

void print_static_data_set(LegacyContext& context, const static_data_set* set) {
  if (set == nullptr || set->has_data == 0) {
    log_message(context, kNoCurrentSet);
    return;
  }
  char text[kTextSize];
  int used = std::snprintf(text, sizeof text, kFoundData, set->span, set->sat_count);
  for (int i = 0; i < kListEntries && set->prns[i] != 0 && used > 0 &&
                  static_cast<std::size_t>(used) < sizeof text;
       ++i) {
    used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), kFoundPrn,
                          static_cast<int>(set->prns[i]));
  }
  log_message(context, text);
}

std::int32_t find_static_segments(LegacyContext& context, const track_list* list,
                                  static_data_set* set, std::FILE* file) {
  LegacyContext& c = context;
  if (file != nullptr) std::fputs(kSegmentsHeader, file);

  // The base satellites of the stored tracks, in list order.
  std::uint32_t bases[kSatSlots];
  std::int32_t base_count = 0;
  const std::int32_t n = list != nullptr && list->tracks != nullptr ? list->count : 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const track_rec& t = list->tracks[i];
    if (t.status != kTrackUsed || t.base <= 0) continue;
    const auto b = static_cast<std::uint32_t>(t.base);
    if (std::find(bases, bases + base_count, b) == bases + base_count && base_count < kSatSlots) {
      bases[base_count++] = b;
    }
  }
  if (base_count == 0) {
    SetLastErrorText(kNoBases);
    return 1;
  }

  // The longest range per satellite count.
  const bool reverse = c.settings.reverse != 0;
  static_data_set kept[kListEntries + 1] = {};
  for (std::int32_t bi = 0; bi < base_count; ++bi) {
    const std::uint32_t b = bases[bi];
    for (std::int32_t i = 0; i < n; ++i) {
      const track_rec& t1 = list->tracks[i];
      if (t1.status != kTrackUsed || static_cast<std::uint32_t>(t1.base) != b) continue;
      overlap_entry overlaps[kMaxOverlaps];
      std::int32_t count = 0;
      for (std::int32_t j = i + 1; j < n; ++j) {
        const track_rec& t2 = list->tracks[j];
        if (t2.status != kTrackUsed || static_cast<std::uint32_t>(t2.base) != b ||
            t2.prn == t1.prn || static_cast<std::uint32_t>(t2.prn) == b) {
          continue;
        }
        static_data_set common{};
        if (track_overlap(&t1, &t2, &common) == 0) continue;
        enter_overlap(overlaps, &count, &t2, common.span);
        if (count < 2) continue;
        if (form_ranges(c, b, t1, overlaps, count, reverse, kept) != 0) return 1;
      }
    }
  }

  // The data set.
  const static_data_set* chosen = walk_ranges(c, kept);
  if (chosen == nullptr) {
    sum_best_range(c, nullptr);
    SetLastErrorText(kNoRange);
    return 1;
  }
  *set = *chosen;
  set->has_data = 1;
  if (set->span > kTrimmedSpan) trim_data_set(c.settings, set);
  sum_best_range(c, set);
  return 0;
}

std::int32_t track_overlap(const track_rec* a, const track_rec* b, static_data_set* range) {
  if (a == nullptr || b == nullptr || range == nullptr) return 0;
  // A pair that spans the week end is compared on one scale across it.
  const bool across = a->week_cross != 0 || b->week_cross != 0 ||
                      std::fabs(a->earlier - b->earlier) > kWeekCross ||
                      std::fabs(a->later - b->later) > kWeekCross;
  const auto scale = [across](double t) { return across ? across_week(t) : t; };
  const double earlier = std::max(scale(a->earlier), scale(b->earlier));
  const double later = std::min(scale(a->later), scale(b->later));
  if (earlier > later) return 0;
  // The first track's mean epoch interval counts the range's epochs.
  const double span = later - earlier;
  const bool reverse = a->first_time != a->earlier;
  const double from = back_in_week(earlier);
  const double to = back_in_week(later);
  range->has_data = 1;
  range->start = reverse ? to : from;
  range->end = reverse ? from : to;
  range->span = span;
  range->epoch_count =
      a->span > 0.0 ? static_cast<std::int32_t>(std::trunc(span * a->epochs / a->span)) : 0;
  return 1;
}

// The strip's range scan: reading ahead from the current epoch for the
// longest stretch that k satellites (k = 4 to 27, one slot each) share
// against one base without a slip, then putting the reading position, the
// filter's covariance and the lists back for the strip's first epoch.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/cycle_slip.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/static/fixed_init.h"
#include "legacy/static/strips.h"

namespace {

constexpr const char* kTestingBase = "    Testing base satellite %d";
constexpr const char* kNoRange =
    "  Warning: No optimal time range found, Ambiguity resolution failed";
constexpr const char* kSkipped = "  Skipped %.1lf seconds since strip start";
constexpr const char* kFound = "  Found %.1lf seconds of %d satellite data using base sat. %d";
constexpr const char* kEndOfData = "Error: End of data reached in strip %s";
constexpr const char* kInitialized = "  Strip initialized";
constexpr const char* kListFailure = "Failure forming satellite list";
constexpr const char* kNoBase = "Error: No base satellite. Strip solution";
constexpr const char* kReverse =
    "Error: STRIP processing currently only works in FORWARD process direction";
constexpr const char* kBaseDropOut = "  Drop out on base satellite";
constexpr const char* kFewSats = "  Less than 4 satellites";
constexpr const char* kBaseSlip = "  Cycle slip on base satellite";
constexpr const char* kRangeMismatch = "Internal error: range mis-match in num_sats";
constexpr const char* kZeroPrn = "Internal error: local_prn_index has zero prn";
constexpr const char* kBaseProblem = "Error: base problem";
constexpr const char* kOrderReset = "  Change in satellite order, reset";

constexpr std::int32_t kMinSats = 4;          // base included
constexpr std::int32_t kSlotOffset = 4;       // slot k requires k + 4 satellites
constexpr double kWeekCross = 300000.0;       // s, times further apart lie in two weeks
constexpr double kSpanWrap = -604000.0;       // s, a span below this crossed the week's end
constexpr float kScanTimeStep = 1.0f;         // s added to the static time per scan call
constexpr std::int32_t kInitialEntries = 12;  // the base and up to 11 satellites

double larger_interval(const proc_settings& s) {
  return std::max(std::fabs(static_cast<double>(s.interval[0])),
                  std::fabs(static_cast<double>(s.interval[1])));
}

bool in_list(const std::uint32_t* list, std::int32_t n, std::uint32_t prn) {
  return std::find(list, list + n, prn) != list + n;
}

std::int32_t list_count(const std::uint32_t* list) {
  std::int32_t n = 0;
  while (n < kListEntries && list[n] != 0) ++n;
  return n;
}

void only_base(std::uint32_t* list, std::uint32_t base) {
  std::fill(list, list + kListSize, 0u);
  list[0] = base;
}

void close_open_ranges(LegacyContext& c) {
  for (static_data_set& r : c.strips.open) {
    print_strip_range(c, &r);
    r.has_data = 0;
  }
}

void few_sats(LegacyContext& c) {
  close_open_ranges(c);
  if (c.strips.few_sats_logged == 0) log_message(c, kFewSats);
  c.strips.few_sats_logged = 1;
}

// The end of a scan epoch: tables and channels kept as the previous epoch's,
// the static time raised by the scan's own step instead of the interval.
void keep_scan_epoch(LegacyContext& c) {
  const float kept = c.lists.static_time;
  end_epoch_state(c);
  c.lists.static_time = kept;
}

// The update of one slot with the local list of n satellites. kScanStripUsed
// or kScanStripError.
std::int32_t update_slot(LegacyContext& c, std::int32_t k, const std::uint32_t* local,
                         std::int32_t n) {
  strip_state& st = c.strips;
  static_data_set& open = st.open[k];
  static_data_set& best = st.best[k];
  if (open.sat_count != best.sat_count) {
    SetLastErrorText(kRangeMismatch);
    return kScanStripError;
  }
  // A range cannot go on through an epoch with fewer satellites than it
  // requires: one that went on would span the loss (and any slip at the
  // return) of the satellites it lacked here.
  if (open.sat_count > n) {
    print_strip_range(c, &open);
    open.has_data = 0;
    return kScanStripUsed;
  }
  const double t = c.lists.epoch_time;
  if (open.has_data == 0) {
    open.start = t;
    open.end = t;
    open.span = 0.0;
    std::fill(std::begin(open.prns), std::end(open.prns), 0u);
    std::copy_n(local, n, open.prns);
    open.has_data = 1;
    if (best.has_data == 0) best = open;
    return kScanStripUsed;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    if (local[i] == 0) {
      SetLastErrorText(kZeroPrn);
      return kScanStripError;
    }
  }
  std::uint32_t before[kListEntries];
  std::copy(std::begin(open.prns), std::end(open.prns), before);
  std::int32_t found = 0;
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < kListEntries && before[i] != 0; ++i) {
    if (in_list(local, n, before[i])) {
      open.prns[kept++] = before[i];
      ++found;
    } else if (i == 0) {
      log_message(c, kBaseProblem);
    }
  }
  std::fill(open.prns + kept, open.prns + kListEntries, 0u);
  if (found < open.sat_count) {
    std::copy(before, before + kListEntries, open.prns);
    log_message(c, kOrderReset);
    print_static_data_set(c, &open);
    print_strip_range(c, &open);
    open.has_data = 0;
    return kScanStripUsed;
  }
  open.end = t;
  open.span = open.end - open.start;
  if (open.span < kSpanWrap) open.span += kSecondsPerWeek;
  if (open.start == best.start || !(best.span > open.span)) best = open;
  return kScanStripUsed;
}

// The state satellite (after the base) with an unchanged slip counter that
// stands highest at the master; 0 when there is none.
std::int32_t highest_unslipped(const LegacyContext& c) {
  const epoch_lists& l = c.lists;
  std::int32_t best = 0;
  double highest = 0.0;
  for (std::int32_t i = 1; i < l.state_count && i < kListEntries; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn == 0 || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    if (c.tables.channels[prn].slip_count != c.tables.saved_channels[prn].slip_count) continue;
    const double e = c.tables.master_sats[prn].elevation;
    if (best == 0 || e > highest) {
      best = static_cast<std::int32_t>(prn);
      highest = e;
    }
  }
  return best;
}

// Every range cleared, slot k requiring k + 4 satellites.
void clear_ranges(strip_state& st) {
  for (std::int32_t k = 0; k < kStripSlots; ++k) {
    st.open[k] = static_data_set{};
    st.best[k] = static_data_set{};
    st.open[k].sat_count = k + kSlotOffset;
    st.best[k].sat_count = k + kSlotOffset;
  }
}

// One scan to the end of the strip's data. kScanStripUsed at the
// end, kScanStripError on an error; the first base reported becomes *b,
// the next other one *b2.
std::int32_t scan_ranges(LegacyContext& c, const strip_rec* strip, std::int32_t* b,
                         std::int32_t* b2) {
  clear_ranges(c.strips);
  for (;;) {
    std::int32_t r = kScanStripSkip;
    while (r == kScanStripSkip) {
      r = scan_strip_epoch(c, *b, strip);
      c.lists.static_time += kScanTimeStep;
    }
    keep_scan_epoch(c);
    if (r == kScanStripError) return kScanStripError;
    if (r == kScanStripEnd) return kScanStripUsed;
    if (r > 0) {
      if (*b == 0) {
        log_format(c, kTestingBase, r);
        *b = r;
      } else if (*b2 == 0) {
        *b2 = r;
      }
    }
  }
}

// Keeps, at the start of a strip's scan, the epoch the scan starts from
// and puts it back on every exit but the one that forms the strip: both raw
// files after that epoch, the covariance, its lists (with the static time,
// the count of processed epochs and the epoch times), the station records
// and the satellite tables. A strip whose scan fails then leaves the run
// where it stood, and the next epoch is read and checked against that one.
// The file positions and the covariance copy are those init_strip saves
// in the strip state; the rest goes to the strip state's storage here.
class ScanPutBack {
 public:
  explicit ScanPutBack(LegacyContext& c) : c_(c) {
    strip_state& st = c_.strips;
    st.saved_lists = c_.lists;
    st.saved_master = c_.master;
    st.saved_remote = c_.remote;
    Copy(Meas(c_), Saved(st.saved_meas));
    Copy(Sats(c_), Saved(st.saved_sats));
    Copy(Channels(c_), Saved(st.saved_channel_tables));
  }
  ScanPutBack(const ScanPutBack&) = delete;
  ScanPutBack& operator=(const ScanPutBack&) = delete;
  ~ScanPutBack() {
    if (!formed_) PutBack();
  }
  // The strip stands at its first epoch: its own state is kept.
  void Formed() { formed_ = true; }

 private:
  template <typename T, std::size_t N>
  using Tables = std::array<T*, N>;

  static Tables<sat_meas_rec, 4> Meas(LegacyContext& c) {
    sat_tables& t = c.tables;
    return {t.master_meas.get(), t.remote_meas.get(), t.prev_master_meas.get(),
            t.prev_remote_meas.get()};
  }
  static Tables<pos_rec, 2> Sats(LegacyContext& c) {
    return {c.tables.master_sats.get(), c.tables.remote_sats.get()};
  }
  static Tables<channel_rec, 2> Channels(LegacyContext& c) {
    return {c.tables.channels.get(), c.tables.saved_channels.get()};
  }
  template <typename T, std::size_t N>
  static Tables<T, N> Saved(owned_table<T> (&saved)[N]) {
    Tables<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = saved[i].get();
    return out;
  }
  // Table by table, kSatSlots records; a table not taken is left alone.
  template <typename T, std::size_t N>
  static void Copy(const Tables<T, N>& from, const Tables<T, N>& to) {
    for (std::size_t i = 0; i < N; ++i) {
      if (from[i] != nullptr && to[i] != nullptr) std::copy_n(from[i], kSatSlots, to[i]);
    }
  }

  void PutBack() {
    strip_state& st = c_.strips;
    double** P = c_.matrices.P.get();
    for (int i = 0; i < kMaxStates; ++i) std::copy_n(st.covariance_copy[i], kMaxStates, P[i]);
    // A failed seek logs its own reason; the scan's failure stays the
    // last-error text. The seek's lock marks give way to the tables kept.
    seek_epoch_pos(c_, st.master_pos, st.remote_pos);
    c_.ephemeris.ClearPrnCache(0);
    c_.lists = st.saved_lists;
    c_.master = st.saved_master;
    c_.remote = st.saved_remote;
    Copy(Saved(st.saved_meas), Meas(c_));
    Copy(Saved(st.saved_sats), Sats(c_));
    Copy(Saved(st.saved_channel_tables), Channels(c_));
  }

  LegacyContext& c_;
  bool formed_ = false;
};

}  // namespace

std::int32_t init_strip(LegacyContext& context, const strip_rec* strip) {
  LegacyContext& c = context;
  strip_state& st = c.strips;
  epoch_lists& l = c.lists;
  sat_tables& t = c.tables;
  const proc_settings& s = c.settings;
  double** P = c.matrices.P.get();

  // Storage taken at start-up.
  if (st.covariance_copy.get() == nullptr || P == nullptr) {
    SetLastErrorText("Error: Not enough memory");
    return 1;
  }
  tell_epoch_pos(c, &st.master_pos, &st.remote_pos);
  for (int i = 0; i < kMaxStates; ++i) std::copy_n(P[i], kMaxStates, st.covariance_copy[i]);
  st.saved_static_time = l.static_time;
  st.saved_epochs = l.epochs_processed;
  st.scan_start = l.epoch_time;
  st.scan_epochs = 0;
  ScanPutBack put_back(c);

  // At most two scans: the second from the other base the first one met.
  std::int32_t b = 0;
  std::int32_t b2 = 0;
  if (scan_ranges(c, strip, &b, &b2) != kScanStripUsed) return 1;
  if (b2 != 0 && b2 != b) {
    l.static_time = st.saved_static_time;
    st.scan_epochs = 0;
    log_format(c, kTestingBase, b2);
    if (seek_epoch_pos(c, st.master_pos, st.remote_pos) != 0) return 1;
    c.ephemeris.ClearPrnCache(0);
    // Both stations stand level again at the saved positions.
    l.master_time = 0.0;
    l.remote_time = 0.0;
    only_base(l.prev_dd_prn_list, static_cast<std::uint32_t>(b2));
    b = b2;
    if (scan_ranges(c, strip, &b, &b2) != kScanStripUsed) return 1;
  }

  // The longest span; among equal spans the one requiring more.
  st.chosen = static_data_set{};
  for (const static_data_set& r : st.best) {
    if (r.has_data != 0 && r.span >= st.chosen.span) st.chosen = r;
  }

  const std::uint32_t base = st.chosen.prns[0];
  if (st.chosen.has_data == 0) {
    log_message(c, kNoRange);
  } else {
    log_format(c, kSkipped, st.chosen.start - st.scan_start);
    log_format(c, kFound, st.chosen.span, st.chosen.sat_count, static_cast<int>(base));
    only_base(l.prev_dd_prn_list, base);
  }
  print_best_range(c, &st.chosen);

  for (int i = 0; i < kMaxStates; ++i) std::copy_n(st.covariance_copy[i], kMaxStates, P[i]);
  std::fill(std::begin(l.prev_dd_prn_list), std::end(l.prev_dd_prn_list), 0u);
  std::fill_n(t.channels.get(), kSatSlots, channel_rec{});
  std::fill_n(t.saved_channels.get(), kSatSlots, channel_rec{});
  for (std::int32_t i = 0; i < l.state_count && i < kListEntries; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn == 0 || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    for (channel_rec* ch : {&t.channels[prn], &t.saved_channels[prn]}) {
      ch->flags = 1;
      ch->status = 0;
      ch->base_prn = base;
      ch->dd_time = l.epoch_time;
    }
  }

  l.static_time = st.saved_static_time;
  std::fill(std::begin(l.dd_prn_list), std::end(l.dd_prn_list), 0u);
  std::copy_n(st.chosen.prns, kInitialEntries, l.dd_prn_list);
  std::copy(std::begin(l.dd_prn_list), std::end(l.dd_prn_list), std::begin(l.prev_dd_prn_list));
  l.state_count = list_count(l.dd_prn_list);
  l.epochs_processed = st.saved_epochs;
  if (seek_epoch_pos(c, st.master_pos, st.remote_pos) != 0) return 1;
  c.ephemeris.ClearPrnCache(0);
  l.master_time = 0.0;
  l.remote_time = 0.0;

  // The strip's first common epoch after the current one.
  const std::int32_t direction = s.reverse != 0 ? 1 : 0;
  for (;;) {
    const std::int32_t r = read_next_epoch(c, strip->start, larger_interval(s), direction);
    if (r < 0) {
      strip_error_text(kEndOfData, strip->name);
      return 1;
    }
    if (r != kLineupEpoch || l.master_time != l.remote_time) continue;
    calc_sat_positions(c);
    std::int32_t slipped = -1;
    const std::int32_t u = update_base_sat(c, &slipped, 0, 0);
    if (u == kBaseChosen) {
      log_message(c, kInitialized);
      put_back.Formed();
      return 0;
    }
    log_message(c, kListFailure);
    if (u == kBaseNone) {
      SetLastErrorText(kNoBase);
      return 1;
    }
  }
}

std::int32_t scan_strip_epoch(LegacyContext& context, std::int32_t base, const strip_rec* strip) {
  LegacyContext& c = context;
  strip_state& st = c.strips;
  const proc_settings& s = c.settings;
  epoch_lists& l = c.lists;
  sat_tables& t = c.tables;

  if (s.reverse != 0) {
    SetLastErrorText(kReverse);
    return kScanStripError;
  }

  // The next common epoch before the strip's end.
  for (;;) {
    const std::int32_t r = read_next_epoch(c, strip->start, larger_interval(s), 0);
    if (r < 0) {
      close_open_ranges(c);
      return kScanStripEnd;
    }
    if (r == kLineupEpoch && l.master_time == l.remote_time) break;
  }
  if (std::fabs(l.epoch_time - strip->end) < kWeekCross && l.epoch_time >= strip->end) {
    close_open_ranges(c);
    return kScanStripEnd;
  }

  calc_sat_positions(c);
  std::int32_t slipped = -1;
  const std::int32_t u = update_base_sat(c, &slipped, 1, 1);
  if (u == kBaseNone) {
    SetLastErrorText(kNoBase);
    return kScanStripError;
  }
  if (u != kBaseChosen) return kScanStripSkip;

  // Another base: the scan restarts with it.
  const std::int32_t epoch_base = static_cast<std::int32_t>(l.dd_prn_list[0]);
  if (epoch_base != base) {
    std::int32_t result = epoch_base;
    if (base == 0) {
      st.drop_out_logged = 0;
    } else {
      result = static_cast<std::int32_t>(l.prev_dd_prn_list[0]);
      only_base(l.prev_dd_prn_list, static_cast<std::uint32_t>(base));
      if (st.drop_out_logged == 0) log_message(c, kBaseDropOut);
      st.drop_out_logged = 1;
    }
    close_open_ranges(c);
    return result;
  }

  st.drop_out_logged = 0;
  const std::int32_t count = std::min(l.state_count, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn == 0 || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    t.channels[prn].base_prn = static_cast<std::uint32_t>(base);
    t.channels[prn].flags = 0;
  }
  std::uint32_t local[kListEntries] = {};
  std::int32_t n = std::max(count, 0);
  std::copy_n(l.dd_prn_list, n, local);

  if (n < kMinSats) {
    few_sats(c);
    return kScanStripUsed;
  }
  st.few_sats_logged = 0;

  if (st.scan_epochs != 0) {
    const std::int32_t kinematic = c.remote_rvx.IsKinematic() != 0 ? 1 : 0;
    if (dd_cycle_slip(c, 0, 1, 0, kinematic) != kSlipNoBaseSlip) {
      close_open_ranges(c);
      const std::int32_t next = highest_unslipped(c);
      log_message(c, kBaseSlip);
      return next;
    }
  }

  if (st.scan_epochs == 0) {
    ++st.scan_epochs;
    return kScanStripUsed;
  }

  // The satellites that slipped at this epoch leave the local list.
  ++st.scan_epochs;
  std::int32_t kept = 1;
  for (std::int32_t i = 1; i < n; ++i) {
    const std::uint32_t prn = local[i];
    if (prn < static_cast<std::uint32_t>(kSatSlots) &&
        t.channels[prn].slip_count != t.saved_channels[prn].slip_count) {
      continue;
    }
    local[kept++] = prn;
  }
  std::fill(local + kept, local + kListEntries, 0u);
  n = kept;

  if (n < kMinSats) {
    few_sats(c);
    return kScanStripUsed;
  }
  for (std::int32_t k = 0; k < kStripSlots; ++k) {
    if (update_slot(c, k, local, n) != kScanStripUsed) return kScanStripError;
  }
  return kScanStripUsed;
}

/*
 * Solves the epochs that fall in the named time intervals of a strip file. Start-up loads the
 * intervals into a table and opens the .STR file; after that each epoch is looked up by time. The
 * first epoch of an interval scans ahead for a satellite range and runs the code solution, while
 * later ones are checked against that range and go straight to the phase solution. The current
 * strip index in the context's strip state picks between these paths, and -1 makes the next epoch
 * inside a strip form it anew. Reading the file has to succeed before epochs are processed.
 */
#include "legacy/static/strips.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/text/cfg_line.h"
#include "gnss/text/path_text.h"
#include "gnss/text/scan_fields.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/sat_positions.h"

namespace {

// Texts of the strip file.
constexpr const char* kGlonass = "Strip processing will not work with GLONASS processing";
constexpr const char* kOpenFailed = "Error: Unable to open STRIP_FILE %s";
constexpr const char* kStripsRead = "Read %d strips from %s";
constexpr const char* kNoStrips = "Error: No strips found in STRIP_FILE %s";
constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kBadRead = "Internal error: bad read in %s";
constexpr const char* kOverlap = "Error: Time overlap between strips %s and %s";
constexpr const char* kOutputFailed = "Error: Unable to open %s";
constexpr const char* kStripLineFormat = "%s%lf%lf";
// Texts of the strip epochs.
constexpr const char* kForming = "Forming strip %s";
constexpr const char* kStripLine = "\nSTRIP: %8s  START: %8.1lf  END: %8.1lf\n";
constexpr const char* kFirstRangeLine = " *           START: %8.1lf  END: %8.1lf\n";
constexpr const char* kSubStripLine = " %10s  START: %8.1lf  END: %8.1lf\n";
constexpr const char* kProcessing = "  Processing strip: %s  (%.1lf s)";
constexpr const char* kFirstSpan = "  First GPS time span is %.1lf seconds";
constexpr const char* kBaseChange = "Error: Unallowed base change during strip processing @ %.1lf";
constexpr const char* kDropOut =
    "Error: Unallowed sat. dropout/cycle slip during strip processing @ %.1lf";
constexpr const char* kInversion = "Error: Inversion failed on carrier phase solution";
constexpr const char* kSerious = "Serious error in strip computation";
constexpr const char* kConvergence = "Error: Convergence failed on carrier phase solution";
constexpr const char* kSubStrip = "  Warning: Forming sub-strip #%d on strip %s (%.1lf s)";
// Range lines.
constexpr const char* kRangeHead = "%2d  %7.1lf  %8.1lf %8.1lf %2d  ";
constexpr const char* kRangePrn = " %2d";
constexpr const char* kNoBest = "\nWarning: No best range\n";
constexpr const char* kBestHead = "\nBEST:\n";

constexpr double kWeekCross = 300000.0;    // s, times further apart lie in two weeks
constexpr double kShortestPrinted = 60.0;  // s, shorter ranges are not listed
constexpr double kSubStripMargin = 10.0;   // s, a range ending earlier forms a sub-strip
constexpr std::int32_t kPhaseSteps = 7;
constexpr int kLabelSize = 20;  // sub-strip labels: 19 '*' and a zero
constexpr int kTextSize = 512;

// A strip from 604000 to 500 differs by 603500 s and so crosses; one from 1000 to 5000 does not.
bool crosses_week(double start, double end) { return std::fabs(end - start) > kWeekCross; }

bool contains(const strip_rec& strip, double t) {
  // Across the week's end the strip is two pieces: with 604000 to 500, the times 604300 and 200
  // lie inside and 1000 does not.
  if (crosses_week(strip.start, strip.end)) return t <= strip.end || t >= strip.start;
  return strip.start <= t && t <= strip.end;
}

// Index of the first strip holding t, -1 none.
std::int32_t find_strip(const strip_state& st, double t) {
  // File order decides when two strips hold t, which strips across the week's end can do, as they
  // skip the overlap check.
  for (std::int32_t i = 0; i < st.count; ++i) {
    if (contains(st.strips[static_cast<std::size_t>(i)], t)) return i;
  }
  return -1;
}

// A difference of two times of one strip or range, across the week's end
// when they lie more than 300000 s apart.
double folded(double later, double earlier) {
  const double d = later - earlier;
  // The week is added with the sign opposite to d: 100 - 604700 = -604600 becomes 200 s.
  return std::fabs(d) > kWeekCross ? d + std::copysign(kSecondsPerWeek, -d) : d;
}

// One line of the strip file into `strip` (the name cut to 11 characters).
// False when the line does not give three fields.
bool scan_strip(std::FILE* file, strip_rec* strip) {
  char name[kScanFieldSize] = {};
  double start = 0.0;
  double end = 0.0;
  // Scanning into locals leaves *strip untouched when the line is short of fields.
  if (ScanFileLine(file, kStripLineFormat, name, &start, &end) != 3) return false;
  std::snprintf(strip->name, sizeof strip->name, "%.*s", kStripNameSize - 1, name);
  strip->start = start;
  strip->end = end;
  return true;
}

// The output base name with the extension ".STR", its file name (not its
// folders) upper-cased. False when it does not fit.
bool output_name(const char* base_name, char* out, std::size_t size) {
  std::snprintf(out, size, "%s", base_name);
  if (ChangeExtension(out, size, ".STR") != 0) return false;
  char* file = out;
  // Both kinds of separator count and the last one wins, so "out/run1" ends as "out/RUN1.STR" with
  // the folder's case kept.
  for (char* p = out; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') file = p + 1;
  }
  UpperCase(file);
  return true;
}

void print_range_line(std::FILE* out, const static_data_set& r) {
  std::fprintf(out, kRangeHead, r.sat_count, r.span, r.start, r.end, static_cast<int>(r.prns[0]));
  // Entry 0 is the base, already printed in the head; the rest ends at the first zero or when the
  // list is full.
  for (int i = 1; i < kListEntries && r.prns[i] != 0; ++i) {
    std::fprintf(out, kRangePrn, static_cast<int>(r.prns[i]));
  }
  std::fputc('\n', out);
}

// A new strip at its first epoch. kStripSolved to go on with the
// epoch, else kStripNoSolution.
std::int32_t form_strip(LegacyContext& c, std::int32_t index) {
  strip_state& st = c.strips;
  const strip_rec& strip = st.strips[static_cast<std::size_t>(index)];
  log_format(c, kForming, strip.name);
  // A failed scan returns before st.current is set, so the strip's next epoch comes back here and
  // tries again.
  if (init_strip(c, &strip) != 0) return kStripNoSolution;
  st.range_start = st.chosen.start;
  st.range_end = st.chosen.end;
  std::snprintf(st.current_name, sizeof st.current_name, "%s", strip.name);
  if (std::FILE* out = st.output.get()) {
    std::fprintf(out, kStripLine, strip.name, strip.start, strip.end);
    std::fprintf(out, kFirstRangeLine, st.range_start, st.range_end);
  }
  st.sub_strip = 1;
  st.current = index;
  const double duration = folded(strip.end, strip.start);
  // The code solution ends by setting the phase biases of the state list, so that list must hold
  // the chosen satellites first.
  set_strip_lists(c, st.chosen.prns);
  if (strip_code_solution(c) != 0) {
    // Takes back the index set above; otherwise the next epoch would count as continuing a strip
    // whose starting solution failed.
    st.current = -1;
    return kStripNoSolution;
  }
  log_format(c, kProcessing, strip.name, duration);
  log_format(c, kFirstSpan, folded(st.range_end, st.range_start));
  return kStripSolved;
}

// A continuing epoch must keep the base and at least the chosen count of
// the chosen satellites without a new slip.
std::int32_t check_continuity(LegacyContext& c) {
  const strip_state& st = c.strips;
  const epoch_lists& l = c.lists;
  const std::uint32_t base = st.chosen.prns[0];
  // The phase biases are differences against this base satellite, so they cannot be carried over
  // to another one.
  if (l.dd_prn_list[0] != base) {
    strip_error_text(kBaseChange, l.epoch_time);
    return kStripFailed;
  }
  // The base counts as one: with a chosen count of 5, four further satellites must pass the tests
  // below.
  std::int32_t count = 1;
  for (std::int32_t i = 1; i < l.state_count && i < kListEntries; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn == 0 || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    const bool chosen = std::find(std::begin(st.chosen.prns), std::end(st.chosen.prns), prn) !=
                        std::end(st.chosen.prns);
    // A changed slip count means the carrier lost its cycle count, so the bias held for that
    // satellite no longer fits.
    if (chosen && c.tables.channels[prn].slip_count == c.tables.saved_channels[prn].slip_count) {
      ++count;
    }
  }
  if (count < st.chosen.sat_count) {
    strip_error_text(kDropOut, l.epoch_time);
    return kStripFailed;
  }
  // Satellites tracked now but not chosen for the range drop out of the state list here.
  set_strip_lists(c, st.chosen.prns);
  return kStripSolved;
}

// A range that ends more than 10 s before the strip does: the scan again
// from its last epoch.
std::int32_t form_sub_strip(LegacyContext& c, const strip_rec& strip) {
  strip_state& st = c.strips;
  // Unlike in form_strip, a failed scan here ends the run.
  if (init_strip(c, &strip) != 0) return kStripFailed;
  set_strip_lists(c, st.chosen.prns);
  if (strip_code_solution(c) != 0) {
    st.current = -1;
    return kStripNoSolution;
  }
  st.range_start = st.chosen.start;
  st.range_end = st.chosen.end;
  std::snprintf(st.current_name, sizeof st.current_name, "%s", strip.name);
  ++st.sub_strip;
  char label[kLabelSize] = {};
  // form_strip numbers the first range 1, so the first sub-strip is 2 and gets "**". From 19 on
  // the label stops growing, which keeps its closing zero.
  std::fill_n(label, std::min(st.sub_strip, kLabelSize - 1), '*');
  if (std::FILE* out = st.output.get()) {
    std::fprintf(out, kSubStripLine, label, st.range_start, st.range_end);
  }
  log_format(c, kSubStrip, st.sub_strip, strip.name, folded(st.range_end, st.range_start));
  return kStripSolved;
}

}  // namespace

void strip_error_text(const char* fmt, ...) {
  char text[kTextSize];
  std::va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  SetLastErrorText(text);
}

// Also runs at the start of read_strip_file and on its failures, so it has to cope with a state
// that is only partly filled.
void free_strips(LegacyContext& context) {
  strip_state& st = context.strips;
  st.output.reset();
  st.strips.reset();
  st.covariance_copy.reset();
  st.weight.reset();
  for (owned_table<sat_meas_rec>& t : st.saved_meas) t.reset();
  for (owned_table<pos_rec>& t : st.saved_sats) t.reset();
  for (owned_table<channel_rec>& t : st.saved_channel_tables) t.reset();
  // The records and ranges cleared; the owners above are already empty.
  st.count = 0;
  st.file_name[0] = '\0';
  st.current = -1;
  st.current_name[0] = '\0';
  st.range_start = 0.0;
  st.range_end = 0.0;
  st.sub_strip = 0;
  st.chosen = static_data_set{};
  std::fill(std::begin(st.open), std::end(st.open), static_data_set{});
  std::fill(std::begin(st.best), std::end(st.best), static_data_set{});
  st.master_pos = 0;
  st.remote_pos = 0;
  st.scan_start = 0.0;
  st.saved_static_time = 0.0f;
  st.saved_epochs = 0;
  st.drop_out_logged = 0;
  st.few_sats_logged = 0;
  st.scan_epochs = 0;
  st.weight_rows = 0;
  st.saved_lists = epoch_lists{};
  st.saved_master = pos_rec{};
  st.saved_remote = pos_rec{};
}

std::int32_t read_strip_file(LegacyContext& context, const char* path, const char* base_name) {
  LegacyContext& c = context;
  strip_state& st = c.strips;
  // Clearing comes before any check, so even a refused start-up leaves no earlier strips for
  // find_strip.
  free_strips(c);

  if (c.settings.glonass != 0) {
    SetLastErrorText(kGlonass);
    return 1;
  }
  std::snprintf(st.file_name, sizeof st.file_name, "%s", path);
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    strip_error_text(kOpenFailed, path);
    return 1;
  }

  // The lines up to the first without three fields.
  strip_rec line{};
  // First of two passes: the count sizes the table, and after the rewind the same lines are
  // scanned again to fill it.
  std::int32_t count = 0;
  while (scan_strip(file, &line)) ++count;
  log_format(c, kStripsRead, count, path);
  if (count == 0) {
    std::fclose(file);
    strip_error_text(kNoStrips, path);
    return 1;
  }

  // The table and the scan's storage, taken now for the whole run.
  bool taken = take_table(c, st.strips, count) &&
               take_matrix(c, st.covariance_copy, kMaxStates, kMaxStates) &&
               take_matrix(c, st.weight, kMaxDdRows, kMaxDdRows);
  // After one failed allocation the && skips the remaining ones; free_strips below then releases
  // those that succeeded.
  for (owned_table<sat_meas_rec>& t : st.saved_meas) taken = taken && take_table(c, t, kSatSlots);
  for (owned_table<pos_rec>& t : st.saved_sats) taken = taken && take_table(c, t, kSatSlots);
  for (owned_table<channel_rec>& t : st.saved_channel_tables) {
    taken = taken && take_table(c, t, kSatSlots);
  }
  if (!taken) {
    std::fclose(file);
    free_strips(c);
    SetLastErrorText(kNoMemory);
    return 1;
  }
  std::rewind(file);
  for (std::int32_t i = 0; i < count; ++i) {
    if (!scan_strip(file, &st.strips[static_cast<std::size_t>(i)])) {
      std::fclose(file);
      free_strips(c);
      strip_error_text(kBadRead, path);
      return 1;
    }
  }
  std::fclose(file);
  // find_strip looks no further than this count, so it is set once every record is filled.
  st.count = count;

  // Bounds included; strips across the week's end are not checked.
  for (std::int32_t i = 0; i < count; ++i) {
    const strip_rec& a = st.strips[static_cast<std::size_t>(i)];
    if (crosses_week(a.start, a.end)) continue;
    for (std::int32_t j = i + 1; j < count; ++j) {
      const strip_rec& b = st.strips[static_cast<std::size_t>(j)];
      if (crosses_week(b.start, b.end)) continue;
      const bool start_in = b.start >= a.start && b.start <= a.end;
      const bool end_in = b.end >= a.start && b.end <= a.end;
      if (start_in || end_in) {
        // The text is formed before free_strips because both names lie in the table it frees.
        strip_error_text(kOverlap, a.name, b.name);
        free_strips(c);
        return 1;
      }
    }
  }

  st.current = -1;
  char name[kStripPathSize];
  if (!output_name(base_name, name, sizeof name)) {
    strip_error_text(kOutputFailed, base_name);
    free_strips(c);
    return 1;
  }
  // Mode "w" empties an existing file; opening it as the last step leaves that file alone when
  // start-up fails earlier.
  st.output.reset(std::fopen(name, "w"));
  if (st.output == nullptr) {
    strip_error_text(kOutputFailed, name);
    free_strips(c);
    return 1;
  }
  return 0;
}

std::int32_t in_strip(LegacyContext& context) {
  if (find_strip(context.strips, context.lists.epoch_time) >= 0) return 1;
  channel_rec* channels = context.tables.channels.get();
  if (channels != nullptr) {
    for (int prn = 1; prn < kSatSlots; ++prn) {
      channels[prn].base_prn = 0;
      channels[prn].flags = 0;
    }
  }
  return 0;
}

std::int32_t process_strip(LegacyContext& context) {
  LegacyContext& c = context;
  strip_state& st = c.strips;
  const double t = c.lists.epoch_time;

  const std::int32_t index = find_strip(st, t);
  if (index < 0) return kStripNoSolution;
  const strip_rec& strip = st.strips[static_cast<std::size_t>(index)];
  // Differs at the first epoch of a strip, after a change to another strip, and after a failed
  // code solution (-1).
  if (index != st.current) {
    if (const std::int32_t r = form_strip(c, index); r != kStripSolved) return r;
  } else if (const std::int32_t r = check_continuity(c); r != kStripSolved) {
    return r;
  }

  // (The epoch time may have moved on: a new strip reads its first epoch.)
  const double now = c.lists.epoch_time;
  // The first test keeps times of two weeks from being compared directly: at 100 s with a range
  // start of 604700 the epoch is not taken as before the range.
  if (std::fabs(now - st.range_start) < kWeekCross && now < st.range_start) {
    return kStripNoSolution;
  }

  // Starting at kPhaseStep lets the loop begin; it means "not converged yet", and any other result
  // ends the loop. Still having it after seven steps is the convergence failure below.
  std::int32_t r = kPhaseStep;
  for (std::int32_t i = 0; i < kPhaseSteps && r == kPhaseStep; ++i) {
    r = strip_phase_solution(c, 1, st.chosen.prns, kPhaseSolve);
  }
  if (r > kPhaseConverged) {
    log_message(c, kInversion);
    return kStripNoSolution;
  }
  if (r < 0) {
    char reason[kTextSize];
    // The reason is copied first, so the logging does not depend on the last-error text staying as
    // it is.
    std::snprintf(reason, sizeof reason, "%s", GetLastErrorText());
    log_message(c, reason);
    log_message(c, kSerious);
    return kStripFailed;
  }
  if (r == kPhaseStep) {
    log_message(c, kConvergence);
    return kStripNoSolution;
  }

  set_pos_record(c, c.remote, -1.0, nullptr, nullptr);

  // The epoch is already solved here, and the exact time match starts a sub-strip only at the
  // range's last epoch. For a strip ending at 5000, a range ending at 4985 forms one (4985 <
  // 4990), a range ending at 4992 does not.
  if (std::fabs(strip.end - st.range_end) < kWeekCross &&
      st.range_end < strip.end - kSubStripMargin && now == st.range_end) {
    return form_sub_strip(c, strip);
  }
  return kStripSolved;
}

void set_strip_lists(LegacyContext& context, const std::uint32_t* list) {
  epoch_lists& l = context.lists;
  // The old list is wiped before the copy, so `list` must not point into dd_prn_list itself.
  std::fill(std::begin(l.dd_prn_list), std::end(l.dd_prn_list), 0u);
  std::copy_n(list, kListEntries, l.dd_prn_list);
  std::copy(std::begin(l.dd_prn_list), std::end(l.dd_prn_list), std::begin(l.prev_dd_prn_list));
  // The bound is tested before the entry, so a full list without a zero gives kListEntries.
  std::int32_t n = 0;
  while (n < kListEntries && list[n] != 0) ++n;
  l.state_count = n;
}

void print_strip_range(LegacyContext& context, const static_data_set* range) {
  std::FILE* out = context.files.solution.get();
  if (out == nullptr || range->has_data == 0 || range->span < kShortestPrinted) return;
  print_range_line(out, *range);
}

// Has no 60 s limit, so a short best range is still listed.
void print_best_range(LegacyContext& context, const static_data_set* range) {
  std::FILE* out = context.files.solution.get();
  if (out == nullptr) return;
  if (range->has_data == 0) {
    std::fputs(kNoBest, out);
    return;
  }
  std::fputs(kBestHead, out);
  print_range_line(out, *range);
}

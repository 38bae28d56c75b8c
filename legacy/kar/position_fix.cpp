/*
 * Applies entries of known coordinates to the running filter. Each call of position_fix picks at
 * most one unused entry for the time, compares its point with the remote's position and then fixes
 * the ambiguities from the point, snaps them to integers, or observes the position. The first two
 * fall back to the third when they fail. An applied entry is marked and not chosen again, while
 * one rejected for its distance stays available. The ambiguity way fills the record that
 * alloc_position_fix took, derives float ambiguities from it and hands them to the filter.
 */
#include "legacy/kar/position_fix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/dms.h"
#include "gnss/text/initex.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/remote_clock.h"
#include "legacy/filter/time_coord_helpers.h"
#include "legacy/kar/integer_positions.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/snap_integer.h"

namespace {

// Messages.
constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kEngaging = "Engaging position fix for %s";
constexpr const char* kSeparation = "  Separation between the two is %.3lf m";
constexpr const char* kOutOfRange =
    "  FIX rejected due to position out of range. Separation is %.1lf m";
constexpr const char* kOnlyFour = "  Only 4 satellites, Snap to integer is not used";
constexpr const char* kStandardDeviation = "  Standard deviation is %.4lf m";
constexpr const char* kBaseSatellite = "  Base satellite = %d";
constexpr const char* kFewPrns = "Warning: Only a few PRNs for for ambiguity fix";
constexpr const char* kAmbiguityFixUsed = "  Ambiguity fix used";
constexpr const char* kReportTitle = "Fixed Antenna Position";
// The standard deviation and RMS lines bring their own line ends, so an empty one leaves no gap in
// the text.
constexpr const char* kReportText =
    "To:\t%s\n\nTime:\t%.2lf s\nLatitude:\t%s\nLongitude:\t%s\nHeight:\t%.3lf m\n%sSnap:\t%s\n%s";
constexpr const char* kReportSd = "Std. Dev.:\t%.4lf m\n";
constexpr const char* kReportRms = "RMS:\t%.3lf cycles\n";
constexpr const char* kKindFailed = "Failed, Position fixed";
constexpr const char* kKindNone = "None, Position fixed";
constexpr const char* kKindSingle = "Single frequency";
constexpr const char* kKindDual = "Dual frequency";
constexpr const char* kKindLong = "Long baseline (DF)";
constexpr const char* kKindAmbiguity = "Ambiguity fix";
// Entry labels.
constexpr const char* kLabelStart = "START";
constexpr const char* kLabelEnd = "END";
constexpr const char* kLabelTime = "TIME %.1lf";
constexpr const char* kLabelStation = "STATION %s";
constexpr const char* kLabelStatic = "STATIC SESSION #%d";
// Labels of the printed positions.
constexpr const char* kPredicted = "Predicted";
constexpr const char* kFixed = "Fixed";
constexpr const char* kAfterUpdate = "After Update";
constexpr const char* kAmbiguityFixLabel = "Ambiguity fix";

constexpr std::int32_t kStartEntry = 0;
constexpr std::int32_t kEndEntry = 1;
constexpr std::int32_t kTimeEntry = 2;
constexpr std::int32_t kStationEntry = 3;
constexpr std::int32_t kStaticEntry = 4;
constexpr std::int32_t kForwardOnly = 1;
constexpr std::int32_t kReverseOnly = 2;
constexpr std::int32_t kMethodAuto = 0;
constexpr std::int32_t kMethodAmbiguity = 1;
constexpr std::int32_t kMethodSnap = 2;
constexpr std::int32_t kEarlyEpochs = 5;  // a START or END entry is taken within these
constexpr std::int32_t kSnapMinSats = 5;  // satellites of the epoch list, base included
constexpr std::int32_t kFewAmbiguities = 3;
constexpr double kWeekSeconds = 604800.0;
constexpr double kFoldLimit = 400000.0;      // s: a difference beyond this crossed a week's end
constexpr double kMaxSeparation = 50.0;      // m between the known and the predicted remote
constexpr double kAutoPositionSd = 0.11;     // m: a looser entry only observes the position
constexpr double kAutoSnapSd = 0.01;         // m: a tighter entry fixes the ambiguities
constexpr double kAutoSnapDual = 6000.0;     // m, the longest baseline snapped on two frequencies
constexpr double kAutoSnapSingle = 4000.0;   // m, on one
constexpr double kAutoSnapHeights = 500.0;   // m between the stations' ellipsoidal heights
constexpr double kFreedAmbiguity = 10000.0;  // m^2 added to each ambiguity before a position fix
constexpr double kLooseAmbiguityFix = 0.2;   // m: from this standard deviation on ...
constexpr double kLooseShare = 0.5;          // ... the ambiguities' variance is this share of it
constexpr double kTightAmbiguityVar = 1.0e-7;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kNotGiven = -1.0;
constexpr std::size_t kDmsSize = 32;
constexpr std::size_t kReportSize = 1024;

enum class FixWay { kPosition, kAmbiguity, kSnap };

// A direction other than the two one-way values allows the entry both forward and in reverse.
bool DirectionAllows(const InitexEntry& e, bool reverse) {
  if (e.direction == kForwardOnly) return !reverse;
  if (e.direction == kReverseOnly) return reverse;
  return true;
}

// The entry chosen at t, or -1. A START (END in reverse) entry that comes
// too late for a run without a start time is marked used on the way.
int ChooseEntry(LegacyContext& context, double t) {
  proc_settings& s = context.settings;
  const bool reverse = s.reverse != 0;
  // Counted in processed epochs, not in seconds, so the limit doesn't depend on the data rate.
  const bool early = context.lists.epochs_processed < kEarlyEpochs;
  // A start time of 0 or of a full week or more counts as not given.
  const bool no_start = s.start_time == 0.0 || s.start_time >= kWeekSeconds;
  int best = -1;
  double best_dt = 0.0;
  const int count = std::min(s.initex_count, static_cast<std::int32_t>(kLegacyMaxInitex));
  for (int i = 0; i < count; ++i) {
    InitexEntry& e = s.initex[i];
    if (e.appliedCount != 0 || !DirectionAllows(e, reverse)) continue;
    double dt = t - e.time;
    // Brings times on both sides of a week's end together: t = 10 s with an entry at 604790 s
    // gives -604780, folded to 20 s after the entry.
    if (dt < -kFoldLimit) dt += kWeekSeconds;
    if (dt > kFoldLimit) dt -= kWeekSeconds;
    // In reverse the entry is reached from later times; the sign change makes dt the time since it
    // was passed in either direction.
    if (reverse) dt = -dt;
    // One-sided: an entry is not taken before its time, and its window counts from there on.
    const bool in_window = dt >= 0.0 && dt <= e.window;
    // Only the kind that opens the run in its direction is special. An END entry in a forward run
    // goes through the window test below like a timed one.
    const bool opening = reverse ? e.kind == kEndEntry : e.kind == kStartEntry;
    if (opening) {
      if (no_start) {
        if (early) return i;
        e.appliedCount = 1;
      } else if (in_window && early) {
        // Returned at once, ahead of a windowed entry already found, however near that one is.
        return i;
      }
      continue;
    }
    // The entry passed most recently wins; on equal dt the one earlier in the list stays.
    if (in_window && (best < 0 || dt < best_dt)) {
      best = i;
      best_dt = dt;
    }
  }
  return best;
}

void Label(const InitexEntry& e, char* text, std::size_t size) {
  switch (e.kind) {
    case kStartEntry:
      std::snprintf(text, size, "%s", kLabelStart);
      break;
    case kEndEntry:
      std::snprintf(text, size, "%s", kLabelEnd);
      break;
    case kTimeEntry:
      std::snprintf(text, size, kLabelTime, e.time);
      break;
    case kStationEntry:
      std::snprintf(text, size, kLabelStation, e.stationName);
      break;
    case kStaticEntry:
      // Sessions are numbered from 0 in the entry and from 1 in the label.
      std::snprintf(text, size, kLabelStatic, e.sessionNumber + 1);
      break;
    default:
      text[0] = '\0';
      break;
  }
}

// A method set in the entry decides alone. Otherwise the standard deviation, the baseline and the
// height difference do: 0.05 m at 5 km with 100 m of height gives a snap on two frequencies but an
// ambiguity fix on one, where the limit is 4 km.
FixWay ChooseWay(const LegacyContext& c, const InitexEntry& e) {
  if (e.method == kMethodAmbiguity) return FixWay::kAmbiguity;
  if (e.method == kMethodSnap) return FixWay::kSnap;
  if (e.method != kMethodAuto) return FixWay::kPosition;
  const double sd = e.standardDeviation;
  if (sd >= kAutoPositionSd) return FixWay::kPosition;
  const double d = station_distance(&c.master, &c.remote);
  const bool short_enough =
      c.settings.dual_frequency != 0 ? d < kAutoSnapDual : d < kAutoSnapSingle;
  // A standard deviation of exactly 0.01 m is not snapped; it goes to the ambiguity fix below.
  if (short_enough && sd > kAutoSnapSd &&
      std::fabs(c.remote.height - c.master.height) < kAutoSnapHeights) {
    return FixWay::kSnap;
  }
  return FixWay::kAmbiguity;
}

void MarkUsed(InitexEntry& e, double t) {
  // A non-zero count is what takes the entry out of ChooseEntry.
  e.appliedCount += 1;
  e.appliedTime = t;
}

// The last-error text logged (a copy: logging may set it).
void LogLastError(LegacyContext& c) {
  char reason[kLastErrorSize];
  std::snprintf(reason, sizeof reason, "%s", GetLastErrorText());
  log_message(c, reason);
}

}  // namespace

std::int32_t alloc_position_fix(LegacyContext& context) {
  position_fix_storage& f = context.fix_store;
  if (!take_table(context, f.snap_record, 1) || !take_table(context, f.fix_record, 1)) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  return 0;
}

// Afterwards ambiguity_fix finds no record and refuses with the memory error.
void free_position_fix(LegacyContext& context) {
  context.fix_store.snap_record.reset();
  context.fix_store.fix_record.reset();
}

// Gives kPositionFixNone without an entry, kPositionFixRejected for a point too far away,
// kPositionFixSnapped when either ambiguity way succeeded and kPositionFixed after a position
// update. The entry is marked used in the last two cases only.
std::int32_t position_fix(LegacyContext& context, double t) {
  LegacyContext& c = context;
  const int chosen = ChooseEntry(c, t);
  if (chosen < 0) return kPositionFixNone;
  InitexEntry& e = c.settings.initex[chosen];

  // The label and the known point K.
  char label[kLastErrorSize];
  Label(e, label, sizeof label);
  log_format(c, kEngaging, label);
  pos_rec known{};
  // The entry holds degrees, the conversion takes radians.
  geo_to_ecef(c, e.latitude * kRadiansPerDegree, e.longitude * kRadiansPerDegree,
              InitexLegacyHeight(e), &known.pos[0], &known.pos[1], &known.pos[2]);
  const double* k = known.pos;
  const double separation = station_distance(&known, &c.remote);
  const bool verbose = c.settings.verbose != 0;
  if (verbose) {
    print_position(c, c.remote.pos[0], c.remote.pos[1], c.remote.pos[2], kPredicted);
    print_position(c, k[0], k[1], k[2], kFixed);
    log_format(c, kSeparation, separation);
  }

  // A point this far off is not where the remote is: the entry waits
  // (a separation that is not a number is refused as well).
  if (!(separation <= kMaxSeparation)) {
    log_format(c, kOutOfRange, separation);
    return kPositionFixRejected;
  }

  const FixWay way = ChooseWay(c, e);
  if (way == FixWay::kAmbiguity) {
    if (ambiguity_fix(c, t, k[0], k[1], k[2], &e, label) == 0) {
      MarkUsed(e, t);
      return kPositionFixSnapped;
    }
    // Not a return: the reason is logged and the entry is still used, by the position update
    // below.
    LogLastError(c);
  } else if (way == FixWay::kSnap) {
    // The count includes the base satellite, so at least four double differences are required.
    if (c.lists.state_count >= kSnapMinSats) {
      if (snap_to_integer(c, t, k[0], k[1], k[2], &e, label) == 0) {
        MarkUsed(e, t);
        return kPositionFixSnapped;
      }
      LogLastError(c);
    } else {
      log_message(c, kOnlyFour);
    }
  }

  // The position observed with the entry's variance; the ambiguities
  // are loosened first so that they follow the position.
  const std::int32_t states =
      std::min(c.lists.state_count, static_cast<std::int32_t>(kListEntries));
  // Entry 0 of the state list is the base and has no ambiguity of its own, so the first one is at
  // P[7][7]. Adding 10000 m^2, a deviation of 100 m, keeps well-determined ambiguities from
  // holding the position against the observed point.
  for (std::int32_t i = 1; i < states; ++i) c.matrices.P[6 + i][6 + i] += kFreedAmbiguity;
  const double sd = e.standardDeviation;
  // Takes a variance: 0.05 m becomes 0.0025 m^2.
  position_update(c, k[0], k[1], k[2], sd * sd);
  print_position(c, k[0], k[1], k[2], kFixed);
  log_format(c, kStandardDeviation, sd);
  const double* r = c.remote.pos;
  if (verbose) print_position(c, r[0], r[1], r[2], kAfterUpdate);
  MarkUsed(e, t);
  // Reports the remote's position after the update, not the entry's point. A snap that failed, or
  // was left out for too few satellites, is named as failed; the negative RMS suppresses its line.
  report_fixed_position(c, t, label, r[0], r[1], r[2], sd,
                        way == FixWay::kSnap ? kSnapKindFailed : kSnapKindNone, kNotGiven);
  return kPositionFixed;
}

// Every return of 1 comes before set_given_ambiguities, so after a refusal the caller can still go
// on to the position update.
std::int32_t ambiguity_fix(LegacyContext& context, double t, double x, double y, double z,
                           InitexEntry* entry, const char* label) {
  LegacyContext& c = context;
  otf_epoch_rec* rec = c.fix_store.fix_record.get();
  if (rec == nullptr) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  // On two frequencies the record is a widelane one, and ambiguities_from_position then passes
  // over satellites without L2.
  const std::int32_t flag = c.settings.dual_frequency != 0 ? 1 : 0;
  const auto base = static_cast<std::int32_t>(c.lists.dd_prn_list[0]);
  if (fill_otf_list(c, flag, base, x, y, z, rec) != 0) return 1;
  pos_rec known{};
  known.pos[0] = x;
  known.pos[1] = y;
  known.pos[2] = z;
  std::int32_t prns[kListEntries];
  double floats[kListEntries];
  // No integers are asked for: the filter is given the unrounded values, in cycles of the primary
  // carrier even when the record is widelane.
  const std::int32_t n = ambiguities_from_position(c, rec, flag, &known, prns, nullptr, floats);
  // Without a satellite nothing would be fixed: the remote would only be
  // put at K with a loose variance and the fix reported as made.
  if (n == 0) {
    SetLastErrorText(kFewPrns);
    return 1;
  }
  // Fewer than three ambiguities cannot determine three coordinates by themselves, but this only
  // warns and the fix goes on.
  if (n < kFewAmbiguities) log_message(c, kFewPrns);
  const double sd = entry->standardDeviation;
  // A step rather than a slope: 0.3 m gives 0.15, while 0.19 m already gives 1e-7, which
  // practically holds the ambiguities.
  const double var = sd >= kLooseAmbiguityFix ? kLooseShare * sd : kTightAmbiguityVar;
  set_given_ambiguities(c, x, y, z, var, n, prns, floats);
  report_fixed_position(c, t, label, x, y, z, sd, kSnapKindAmbiguity, kNotGiven);
  const double* r = c.remote.pos;
  if (c.settings.verbose != 0) print_position(c, r[0], r[1], r[2], kAmbiguityFixLabel);
  log_message(c, kAmbiguityFixUsed);
  return 0;
}

// Computes what each ambiguity must be if the remote stands at `known`. Results are packed without
// gaps and n is returned; prns needs room for kListEntries and is zero after n, while the other
// two arrays are left alone there. Either of those may be null when it is not wanted.
std::int32_t ambiguities_from_position(LegacyContext& context, const otf_epoch_rec* record,
                                       std::int32_t widelane_flag, const pos_rec* known,
                                       std::int32_t* prns, std::int32_t* ints, double* floats) {
  LegacyContext& c = context;
  std::fill(prns, prns + kListEntries, 0);
  const std::int32_t base = record->sats[0].prn;
  if (c.settings.verbose != 0) log_format(c, kBaseSatellite, base);
  // Checked before the base indexes the satellite tables; ambiguity_fix takes the 0 as a failure.
  if (base <= 0 || base >= kSatSlots) return 0;
  const pos_rec* master_sats = c.tables.master_sats.get();
  const pos_rec* remote_sats = c.tables.remote_sats.get();
  const double lambda1 = otf_primary_wavelength(c);
  const bool iono_free = c.settings.iono_model == kIonoFree;
  // Master-side and known-side ranges to the base: common to every double
  // difference.
  const double base_term =
      station_distance(&c.master, &master_sats[base]) - station_distance(known, &remote_sats[base]);
  std::int32_t n = 0;
  const std::int32_t entries = std::min(record->num_sats, static_cast<std::int32_t>(kListEntries));
  // Starts at 1 because entry 0 is the base itself.
  for (std::int32_t i = 1; i < entries; ++i) {
    const otf_list_rec& s = record->sats[i];
    if (s.prn < 1 || s.prn > kMaxGpsPrn || s.prn == base) continue;
    if (widelane_flag != 0 && s.l2_missing != 0) continue;
    // Completes (master to base - known to base) - (master to s - known to s), the same order of
    // differences as in the search.
    const double dd_range = base_term - station_distance(&c.master, &master_sats[s.prn]) +
                            station_distance(known, &remote_sats[s.prn]);
    // The search's integers solve DDrho + (N + DD phase) wavelength = 0.
    if (ints != nullptr) {
      // In cycles of the record's wavelength, so widelane integers on a widelane record: 8.62 m
      // over 0.862 m with phase -2.9 gives -(10 - 2.9) = -7.1, rounded to -7.
      ints[n] = static_cast<std::int32_t>(std::round(-(dd_range / record->wavelength + s.obs)));
    }
    if (floats != nullptr) {
      // With the ionosphere-free model the matching phase combination is taken; its ambiguity is
      // not a whole number in general, one more reason not to round here.
      floats[n] = -(dd_range / lambda1 + (iono_free ? s.dd_iono_free : s.dd_l1));
    }
    prns[n++] = s.prn;
  }
  return n;
}

void report_fixed_position(LegacyContext& context, double t, const char* label, double x, double y,
                           double z, double sd, std::int32_t kind, double rms) {
  const ShowTextFuncType show = context.engine_config.ShowTextFunc;
  // Without a display callback there is nobody to report to, and the conversions are skipped too.
  if (show == nullptr) return;
  double latitude = 0.0, longitude = 0.0, height = 0.0;
  ecef_to_geo(context, x, y, z, &latitude, &longitude, &height);
  char lat_text[kDmsSize], lon_text[kDmsSize];
  FormatDms(latitude * kDegreesPerRadian, lat_text, sizeof lat_text);
  FormatDms(longitude * kDegreesPerRadian, lon_text, sizeof lon_text);
  char sd_line[kDmsSize] = "";
  char rms_line[kDmsSize] = "";
  // A negative value means not given and leaves the line empty; 0 is a real value and is printed.
  if (sd >= 0.0) std::snprintf(sd_line, sizeof sd_line, kReportSd, sd);
  if (rms >= 0.0) std::snprintf(rms_line, sizeof rms_line, kReportRms, rms);
  const char* kind_text = kKindAmbiguity;
  switch (kind) {
    case kSnapKindNone:
      kind_text = kKindNone;
      break;
    case kSnapKindSingle:
      kind_text = kKindSingle;
      break;
    case kSnapKindDual:
      kind_text = kKindDual;
      break;
    case kSnapKindLong:
      kind_text = kKindLong;
      break;
    default:
      // Kinds not listed above are told apart by sign: negative ones are failures, the rest count
      // as an ambiguity fix.
      kind_text = kind < 0 ? kKindFailed : kKindAmbiguity;
      break;
  }
  char text[kReportSize];
  std::snprintf(text, sizeof text, kReportText, label, t, lat_text, lon_text, height, sd_line,
                kind_text, rms_line);
  show(kReportTitle, text, 1u);
}

#include "legacy/kar/kar_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/kar_readouts.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/summary_file.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/result_position.h"
#include "legacy/kar/split_alternatives.h"

namespace {

constexpr const char* kNoData = "Error: Cannot convert widelanes because there is no data";
constexpr const char* kNoCandidates =
    "Error: Cannot convert widelanes because there are no intersections";
constexpr const char* kNoMemory =
    "Error: Not enough memory to convert widelanes to narrow lanes in OTF";
constexpr const char* kChangingBase = "OTF changing base";
constexpr const char* kFound = "  Found %d epochs for converting widelanes";
constexpr const char* kSplitTolerance = "  Split tolerance is %0.3lf cycles over %.1lf km";
constexpr const char* kZeroEpochs =
    "Warning: Zero epochs found to convert widelanes to L1.  Using Medium noise model";
constexpr const char* kMissingData =
    "Error: Missing data for PRN %d.  Cannot convert widelanes to narrow lanes";
constexpr const char* kSplitCandidate =
    "  N: %d, K: %d, PRN: %d, RMS: %.3lf, REL: %.2lf, dAmbL1: %.3lf, dAmbL2: %.3lf";
constexpr const char* kTitle = "KAR Ambiguity Tests";
constexpr const char* kRelNone = "Reliability:\t%s\tPASSED";
constexpr const char* kRel = "Reliability:\t%s\t%s";
constexpr const char* kTestText =
    "Time since engaged:\t%.2f minutes\nTime skipped:   \t%.2lf %s\nTime used:      \t%.2lf "
    "minutes\nSearch distance:\t%.1lf km\nAverage num sats:\t%.1lf\nL2 Noise model:\t%s\nRMS:\t%."
    "3f\t%s\n%s\nFlt/Fix sep:\t%.3lf m \t%s";
constexpr const char* kRestartText =
    "TIME SPAN: %6d min (FAILED)\n\nStarting KAR over again...\n  New engage time is %.1lf s";
constexpr const char* kModelUnknown = "Unknown";
constexpr const char* kModelNone = "(none)";

constexpr double kF1 = kGpsL1Freq;
constexpr double kF2 = kGpsL2Freq;
constexpr double kWeekSeconds = 604800.0;
constexpr double kHalfWeek = 300000.0;   // s: a larger difference crossed a week
constexpr double kMaxSpan = 120.0;       // s back from the newest record
constexpr std::int32_t kMinMatched = 4;  // satellites of a record that let the walk go on
// Split detection: the best three candidates, each well apart from the
// next by RMS, and a tolerance falling linearly from 0.4 cycles at 5 km to
// 0.3 at 20 km.
constexpr std::int32_t kSplitCandidates = 3;
constexpr double kSplitRms = 0.15;    // cycles
constexpr double kSplitRatio = 1.25;  // the next candidate's RMS over this one's
constexpr double kLastRatio = 20.0;
constexpr double kSplitTolNear = 0.4;  // cycles, below 5 km
constexpr double kSplitTolFar = 0.3;   // cycles, beyond 20 km
constexpr double kSplitTolNearKm = 5.0;
constexpr double kSplitTolFarKm = 20.0;
constexpr double kSplitTolSlope = 0.006666666666666669;  // cycles per km between them

constexpr double kIntLimit = 2147483647.0;

constexpr double kFailReportGap = 30.0;  // s between two failure reports
constexpr std::uint32_t kKarMask = 0xFF;
constexpr double kNoReliability = -1.0;

// The widest finite double printed with %f takes 309 digits, a sign, a
// point and 3 decimals: eight such fields, the reliability line and the
// literals fit.
constexpr std::size_t kNumberWidth = 314;
constexpr std::size_t kRelLineSize = 128;  // the caller's short text and a pass word
constexpr std::size_t kReportSize = 8 * kNumberWidth + kRelLineSize + 256;

const char* ModelText(const LegacyContext& c) {
  if (c.settings.use_l2 == 0) return kModelNone;
  const std::int32_t model = c.settings.l2_noise;
  if (model < 0 || model > 3) return kModelUnknown;
  return l2_noise_name(c);
}

void SendRecord(LegacyContext& c, double bestRms, std::int32_t rmsPass, double rel,
                std::int32_t relPass) {
  const ResultFuncType result_func = c.engine_config.ResultFunc;
  if (result_func == nullptr) return;
  const kar_buffer_state& b = c.kar_buffer;
  talvo_result_struct record;
  std::memset(&record, 0, sizeof record);
  record.size = TALVO_RESULT_STRUCT_SIZE;
  record.type = TALVO_RESULT_KAR;
  record.validMask = kKarMask;
  if (rmsPass == 0) record.failedTests |= TALVO_TEST_RMS;
  if (relPass == 0) record.failedTests |= TALVO_TEST_RELIABILITY;
  record.frequencies = c.settings.use_l2 != 0 ? 2u : 1u;
  record.week = result_base_week(c, c.tables.master_meas.get());
  record.startTime = b.engage_time;
  record.endTime = c.lists.epoch_time;
  record.span = std::fabs(b.since_engage);
  fill_result_position(c, &record);
  record.rms = bestRms;
  record.reliability = rel > 0.0 ? rel : kNoReliability;
  result_func(&record);
}

// Half away from zero: sign x trunc(|x| + 0.5); a mean that is not a
// number or beyond the integer range (corrupt phases) is held inside it.
std::int32_t RoundHalfAway(double x) {
  if (std::isnan(x)) return 0;
  const double n = std::min(std::trunc(std::fabs(x) + 0.5), kIntLimit);
  return static_cast<std::int32_t>(x < 0.0 ? -n : n);
}

std::int32_t ListedIndex(const otf_search_state& o, std::int32_t sats, std::int32_t prn) {
  for (std::int32_t k = 0; k < sats; ++k) {
    if (o.listed[k] == prn) return k;
  }
  return -1;
}

// The record's entry after the base for the newest record's satellite
// `want`: same PRN, unbroken on both frequencies since, a GPS satellite,
// and with the IONO model its L2 present. Null when there is none.
const otf_list_rec* Match(const otf_epoch_rec& rec, std::int32_t sats, const otf_list_rec& want,
                          bool iono) {
  if (want.prn < 1 || want.prn > kMaxGpsPrn) return nullptr;
  for (std::int32_t j = 1; j < sats; ++j) {
    const otf_list_rec& e = rec.sats[j];
    if (e.prn != want.prn) continue;
    if (e.slip_count != want.slip_count || e.l2_slip_count != want.l2_slip_count) return nullptr;
    if (iono && e.l2_missing != 0) return nullptr;
    return &e;
  }
  return nullptr;
}

}  // namespace

std::int32_t alloc_kar_conversion(LegacyContext& context) {
  if (take_table(context, context.kar_buffer.wl_work, kQsCandidates)) return 0;
  SetLastErrorText(kNoMemory);
  return 1;
}

void free_kar_conversion(LegacyContext& context) { context.kar_buffer.wl_work.reset(); }

double kar_split_tolerance(double km) {
  if (km < kSplitTolNearKm) return kSplitTolNear;
  if (km > kSplitTolFarKm) return kSplitTolFar;
  return kSplitTolNear - (km - kSplitTolNearKm) * kSplitTolSlope;
}

std::int32_t convert_widelanes_otf(LegacyContext& context, std::int32_t count,
                                   otf_epoch_rec* buffer, std::int32_t model) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  const otf_search_state& o = c.otf;
  const bool verbose = s.verbose != 0;
  if (count < 2 || buffer == nullptr) {
    SetLastErrorText(kNoData);
    return -1;
  }
  qs_intersection* table = c.tables.qs_table.get();
  const std::int32_t candidates = std::min(c.tables.qs_count, kQsCandidates);
  if (table == nullptr || candidates < 1) {
    SetLastErrorText(kNoCandidates);
    return -1;
  }
  // The work area was taken at start-up (it holds every candidate).
  kar_wl_work* work = c.kar_buffer.wl_work.get();
  if (work == nullptr) {
    SetLastErrorText(kNoMemory);
    return -1;
  }
  const bool iono = model == kL2NoiseIono;
  const std::int32_t sats = std::clamp(o.listed_count, 0, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t m = 0; m < candidates; ++m) {
    std::copy(table[m].amb, table[m].amb + sats, work[m].widelane);
    std::fill(work[m].l1_sum, work[m].l1_sum + sats, 0.0);
    std::fill(work[m].l2_sum, work[m].l2_sum + sats, 0.0);
  }
  double weight_sum[kListEntries] = {};
  std::int32_t used[kListEntries] = {};

  // Newest record first.
  const otf_epoch_rec& newest = buffer[count - 1];
  const std::int32_t base = newest.sats[0].prn;
  const std::int32_t newest_sats = std::clamp(newest.num_sats, 0, kListEntries);
  bool matched_any = false;
  bool incomplete = false;
  std::int32_t found = 0;
  std::int32_t walked = 0;
  for (std::int32_t q = count - 1; q >= 0; --q) {
    otf_epoch_rec& rec = buffer[q];
    if (rec.sats[0].prn != base) {
      if (verbose) log_message(c, kChangingBase);
      if (set_otf_base(&rec, base) != 0) break;
    }
    double dt = rec.time - newest.time;
    if (dt > kHalfWeek) dt -= kWeekSeconds;
    if (dt < -kHalfWeek) dt += kWeekSeconds;
    if (std::fabs(dt) > kMaxSpan && matched_any) break;
    ++walked;
    std::int32_t matched = 0;
    bool complete = true;
    const std::int32_t rec_sats = std::clamp(rec.num_sats, 0, kListEntries);
    for (std::int32_t i = 1; i < newest_sats; ++i) {
      const otf_list_rec& want = newest.sats[i];
      const std::int32_t k = ListedIndex(o, sats, want.prn);
      if (k < 0) continue;
      const otf_list_rec* e = Match(rec, rec_sats, want, iono);
      if (e == nullptr) {
        complete = false;
        continue;
      }
      const double w = rec.dist_weight;
      for (std::int32_t m = 0; m < candidates; ++m) {
        // (Nw + phase) in widelane cycles is the range over the widelane
        // wavelength; scaled to L1 or L2 cycles it leaves that integer.
        const double wide = work[m].widelane[k] + e->obs;
        work[m].l1_sum[k] -= w * (e->dd_l1 - wide * kF1 / (kF1 - kF2));
        if (iono) work[m].l2_sum[k] -= w * (e->dd_l2 - wide * kF2 / (kF1 - kF2));
      }
      weight_sum[k] += w;
      ++used[k];
      ++matched;
      matched_any = true;
    }
    if (!complete) incomplete = true;
    if (complete && !incomplete) found = walked;
    if (!(matched >= kMinMatched && s.kar_dist_weight != 0 && s.kar_refine == 0)) break;
  }
  if (verbose) log_format(c, kFound, found);
  const double km = c.kar_buffer.distance_km;
  const double tolerance = kar_split_tolerance(km);
  if (verbose) log_format(c, kSplitTolerance, tolerance, km);
  if (found == 0) {
    SetLastErrorText(kZeroEpochs);
    return 0;
  }
  std::int32_t result = found;
  split_set splits{};
  for (std::int32_t k = 0; k < sats; ++k) {
    const std::int32_t prn = o.listed[k];
    if (used[k] == 0 || !(weight_sum[k] > 0.0)) {
      SetLastError(kMissingData, prn);
      result = 0;
      break;
    }
    for (std::int32_t m = 0; m < candidates; ++m) {
      const double x1 = work[m].l1_sum[k] / weight_sum[k];
      const std::int32_t n1 = RoundHalfAway(x1);
      table[m].amb[k] = n1;
      double x2 = 0.0;
      if (iono) {
        x2 = work[m].l2_sum[k] / weight_sum[k];
        table[m].amb_l2[k] = RoundHalfAway(x2);
      }
      const std::int32_t n2 = table[m].amb_l2[k];
      if (s.kar_refine == 0 || m >= kSplitCandidates || splits.count >= kMaxSplitAlternatives) {
        continue;
      }
      const double d1 = x1 - n1;
      const double d2 = iono ? x2 - n2 : 0.0;
      const double ratio = m + 1 == candidates ? kLastRatio : table[m + 1].rms / table[m].rms;
      if (!(table[m].rms < kSplitRms && ratio > kSplitRatio)) continue;
      if (!(std::fabs(d1) > tolerance || std::fabs(d2) > tolerance)) continue;
      if (verbose)
        log_format(c, kSplitCandidate, splits.count, m, prn, table[m].rms, ratio, d1, d2);
      record_split_alternatives(c, &splits, m, k, prn, n1, n2, d1, d2, tolerance);
    }
  }
  add_split_records(c, &splits);
  return result;
}

void kar_test_report(LegacyContext& context, double bestRms, double rmsTol, std::int32_t rmsPass,
                     double rel, double relTol, std::int32_t relPass, const char* relText,
                     std::int32_t used, double avgSats, double ddDop, std::int32_t timePass,
                     double sep, std::int32_t sepPass, double km) {
  (void)rmsTol;
  (void)relTol;
  (void)ddDop;
  LegacyContext& c = context;
  kar_buffer_state& b = c.kar_buffer;
  const double t = c.lists.epoch_time;
  const char* sep_text = pass_fail_text(sepPass != 0 ? 1 : 0);
  const bool all_pass = relPass != 0 && rmsPass != 0 && timePass != 0 && sepPass != 0;
  // Failure reports at most every 30 s.
  if (relPass == 0 || rmsPass == 0) {
    if (std::fabs(t - b.last_fail_report) < kFailReportGap) return;
    b.last_fail_report = t;
  }
  const char* rel_text = relText != nullptr ? relText : "";
  char rel_line[kRelLineSize];
  if (rel == 0.0) {
    std::snprintf(rel_line, sizeof rel_line, kRelNone, rel_text);
  } else {
    std::snprintf(rel_line, sizeof rel_line, kRel, rel_text, pass_fail_text(relPass));
  }
  double skipped = std::fabs(t - b.engage_time) / 60.0;
  const char* unit = "minutes";
  if (skipped < 1.0) {
    skipped *= 60.0;
    unit = "seconds";
  }
  const ShowTextFuncType show = c.engine_config.ShowTextFunc;
  if (show != nullptr) {
    char text[kReportSize];
    std::snprintf(text, sizeof text, kTestText, b.since_engage / 60.0, skipped, unit,
                  used * b.buffer_interval / 60.0, km, avgSats, ModelText(c), bestRms,
                  pass_fail_text(rmsPass != 0 ? 1 : 0), rel_line, sep, sep_text);
    show(kTitle, text, all_pass ? 1u : 0u);
  }
  SendRecord(c, bestRms, rmsPass, rel, relPass);
}

void kar_restart_report(LegacyContext& context, std::int32_t count) {
  LegacyContext& c = context;
  const double per_minute = 60.0 / c.kar_buffer.buffer_interval;
  double span = std::trunc(count / per_minute);
  if (!(span >= 0.0)) span = 0.0;  // an interval that is not a positive number
  const auto minutes = static_cast<std::int32_t>(std::min(span, kIntLimit));
  const ShowTextFuncType show = c.engine_config.ShowTextFunc;
  if (show == nullptr) return;
  char text[kLastErrorSize];
  std::snprintf(text, sizeof text, kRestartText, minutes, c.lists.epoch_time);
  show(kTitle, text, 1u);
}

#include "legacy/kar/kar_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/row_matrix.h"
#include "gnss/math/vec3.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/solution_output.h"
#include "legacy/filter/summary_file.h"
#include "legacy/kar/integer_positions.h"
#include "legacy/kar/kar_conversion.h"
#include "legacy/kar/otf_restore.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/otf_update.h"

namespace {

constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kNoBufferMemory = "Error: Not enough memory for OTF list";
constexpr const char* kAllocated = "Allocated %.1lf Megabytes for KAR";
constexpr const char* kNoClInverse = "Error: Unable to invert Cl matrix";

constexpr const char* kNotInitialised = "Error: Init_rtp_otf() has not been called";
constexpr const char* kFailedAfter = "  KAR failed after %.1lf minutes";
constexpr const char* kStartingOver = "  Starting over again";
constexpr const char* kStartingOverNew = "  Starting over again -- new with version 6.02";
constexpr const char* kKarAt = "Kinematic Ambiguity Resolution @ %.0f seconds";
constexpr const char* kFiveSatSkip = "  KAR skipped this epoch due to 5 satellites at >10 km";
constexpr const char* kModelSingle = "  Distance is %.1lf km, performing Single Frequency KAR";
constexpr const char* kModelIono =
    "  Distance is %.1lf km, using Ionospheric L2 Noise Model for KAR";
constexpr const char* kModelHigh = "  Distance is %.1lf km, using HIGH L2 Noise Model for KAR";
constexpr const char* kModelMedium = "  Distance is %.1lf km, using MEDIUM L2 Noise Model for KAR";
constexpr const char* kModelLow = "  Distance is %.1lf km, using LOW L2 Noise Model for KAR";
constexpr const char* kModelUnknown = "  Detected Unknown L2 Noise Model";
constexpr const char* kTwoStages = "  KAR will be called in two stages";
constexpr const char* kSearchFailed = "Warning: KAR failed, Will keep going";
constexpr const char* kUpdateFailed = "Warning: KAR failed, will try again";
constexpr const char* kTooFar = "Distance (%.1lf km) too far for Kar to work";
constexpr const char* kUnique = "  Computed %d unique KAR intersections";
constexpr const char* kFiveSatWait = "  5 satellite solution, need more data";
constexpr const char* kFewEpochs = "  Num less than 2 epochs (cycle slips reset KAR search)";
constexpr const char* kAverage = "  KAR used on average %.1lf satellites over %.0lf seconds";
constexpr const char* kSeparation = "  FLOAT/FIXED separation is %.2lf m, reliability tol is %.2lf";
constexpr const char* kHighNoise = "  High noise, restarting KAR";
constexpr const char* kReliability = "  KAR reliability: %s,  Best RMS: %.3lf     (%s)";
constexpr const char* kVerboseTimes =
    "MinUp: %d, KarMinEp: %d, MinTime: %.1lf, EpochSize: %.3lf, TimePassed: %d, DTUSED: %.1lf ";
constexpr const char* kTimeFailed =
    "  KAR time test FAILED! Only found %.1lf seconds of continuous data";
constexpr const char* kSepFailed = "  KAR failed, fixed/float separation too high";
constexpr const char* kFinalList =
    "\n**** KINEMATIC AMBIGUITY RESOLUTION -- FINAL LIST OF INTERSECTIONS *****\n\n";
constexpr const char* kInitPassed =
    "\n**** KINEMATIC AMBIGUITY RESOLUTION -- INIT PASSED *****\n\n";
constexpr const char* kFailedList =
    "\n**** KINEMATIC AMBIGUITY RESOLUTION -- FAILED LIST OF INTERSECTIONS *****\n\n";
constexpr const char* kInitFailed =
    "\n**** KINEMATIC AMBIGUITY RESOLUTION -- INIT FAILED *****\n\n";
constexpr const char* kRestored = "  Successfully restored KAR, skipped %.1lf seconds";
constexpr const char* kNotRestored =
    "Unable to apply KAR solution backwards, will continue from here";
constexpr const char* kBadAfterRestore =
    "Warning: Bad Residuals Detected After Restoring OTF Solution";
constexpr const char* kNoStructures = "Internal error: No structures after removal";
constexpr const char* kCleaned = "  Cleanded %d out of %d intersections";

constexpr double kFiveSatDistance = 10.0;   // km: beyond it 4 double differences are not enough
constexpr double kFewSatAverage = 5.5;      // satellites per epoch of a weak solution
constexpr double kSameCandidate = 0.0001;   // m per coordinate
constexpr double kFailedSeparation = 10.0;  // m, when the fixed position cannot be formed
constexpr int kRelTextSize = 32;            // "%.2lf" of any double ratio, or "N/A"
constexpr double kL2Present = 0.001;        // cycles: a smaller L2 phase counts as absent
constexpr double kFilterFloor = 0.0005;     // s: a smaller KAR_EPOCH_FILTER takes the data interval
constexpr double kSingularDdDop = 10.0;     // an uninvertible normal matrix
constexpr double kDdDopError = -1.0;
constexpr std::int32_t kMinUsable = 4;  // double differences of an attempt
constexpr std::int32_t kSpareRecords = 2;

// The value of a setting pair for the frequency mode: [0] L1 alone, [1] with L2.
template <typename T>
T by_mode(const T (&pair)[2], std::int32_t dual) {
  return pair[dual != 0 ? 1 : 0];
}

bool has_l2(const sat_meas_rec& m) { return std::fabs(m.l2_phase) >= kL2Present; }

// A time difference folded into the week.
double fold(double dt) {
  if (dt < -300000.0) return dt + 604800.0;
  if (dt > 300000.0) return dt - 604800.0;
  return dt;
}

// An attempt that ran out of time or buffer: reported, summed as a
// restart, emptied and, with `start`, begun again at this epoch.
void restart_attempt(LegacyContext& c, std::int32_t dual, bool start) {
  kar_buffer_state& b = c.kar_buffer;
  kar_restart_report(c, b.count);
  sum_kar_record(c, b.engage_time, c.lists.epoch_time, b.since_engage, 0.0, 0.0, 0.0, 0.0, 0, "");
  b.count = 0;
  if (start) (void)Init_rtp_otf(c, dual);
}

std::int32_t search_failed(LegacyContext& c, const char* text) {
  SetLastErrorText(text);
  log_message(c, text);
  return kKarSearchFailed;
}

// R's satellites after its base that Q holds continuously (same slip words;
// L2 too with dual), GPS only, in R's order. Their count.
std::int32_t common_satellites(const otf_epoch_rec& R, const otf_epoch_rec& Q, std::int32_t dual,
                               std::int32_t* out) {
  std::int32_t n = 0;
  const std::int32_t nr = std::min(R.num_sats, static_cast<std::int32_t>(kListEntries));
  const std::int32_t nq = std::min(Q.num_sats, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t i = 1; i < nr && n < kListEntries; ++i) {
    const otf_list_rec& e = R.sats[i];
    if (e.prn < 1 || e.prn > kMaxGpsPrn) continue;
    for (std::int32_t j = 1; j < nq; ++j) {
      const otf_list_rec& q = Q.sats[j];
      if (q.prn != e.prn) continue;
      if (q.slip_count == e.slip_count && (dual == 0 || q.l2_slip_count == e.l2_slip_count)) {
        out[n++] = e.prn;
      }
      break;
    }
  }
  out[n] = 0;
  return n;
}

}  // namespace

std::int32_t alloc_kar_driver(LegacyContext& context) {
  kar_storage& k = context.kar_store;
  const bool ok = take_matrix(context, k.weight, kListEntries, kListEntries) &&
                  take_matrix(context, k.dop_product, 3, kListEntries) &&
                  take_matrix(context, k.dop_normal, 3, 3);
  context.kar_buffer.weight_size = 0;
  if (ok) return 0;
  SetLastErrorText(kNoMemory);
  return 1;
}

double kar_buffer_interval(const LegacyContext& context) {
  const proc_settings& s = context.settings;
  const double filter = static_cast<double>(s.kar_epoch_filter);
  if (filter >= kFilterFloor) return filter;
  return std::max(std::fabs(static_cast<double>(s.interval[0])),
                  std::fabs(static_cast<double>(s.interval[1])));
}

std::int32_t count_kar_satellites(const LegacyContext& context, std::int32_t* list,
                                  std::int32_t dual) {
  const epoch_lists& l = context.lists;
  const sat_tables& t = context.tables;
  const std::int32_t states = std::min(l.state_count, static_cast<std::int32_t>(kListEntries));
  const bool with_l2 = dual != 0 && context.settings.dual_frequency != 0;
  std::int32_t n = 0;
  const std::uint32_t base = states > 0 ? l.dd_prn_list[0] : 0;
  const bool base_ok =
      base > 0 && base < kSatSlots && has_l2(t.master_meas[base]) && has_l2(t.remote_meas[base]);
  if (!with_l2 || base_ok) {
    for (std::int32_t j = 1; j < states; ++j) {
      const std::uint32_t prn = l.dd_prn_list[j];
      if (prn < 1 || prn > static_cast<std::uint32_t>(kMaxGpsPrn)) continue;
      if (with_l2 && !(has_l2(t.master_meas[prn]) && has_l2(t.remote_meas[prn]))) continue;
      if (list != nullptr) list[n] = static_cast<std::int32_t>(prn);
      ++n;
    }
  }
  if (list != nullptr) list[n] = 0;
  return n;
}

std::int32_t kar_exact_interval(const LegacyContext& context) {
  if (context.settings.kar_exact_interval == 0) return 1;
  // Whole milliseconds, so that a time stamp off by a rounding error of the
  // receiver still counts as on the interval.
  const auto ms = [](double seconds) { return static_cast<std::int64_t>(seconds * 1000.0 + 0.5); };
  const std::int64_t step = ms(kar_buffer_interval(context));
  if (step <= 0) return 1;
  return ms(context.lists.epoch_time) % step == 0 ? 1 : 0;
}

std::int32_t Init_rtp_otf(LegacyContext& context, std::int32_t dual) {
  // An attempt needs four usable satellites and an epoch on the interval.
  if (count_kar_satellites(context, nullptr, dual) < kMinUsable) return kInitOtfFewSatellites;
  if (kar_exact_interval(context) == 0) return kInitOtfOffInterval;

  // Interval, capacity, model, an empty candidate table.
  proc_settings& s = context.settings;
  kar_buffer_state& b = context.kar_buffer;
  kar_storage& k = context.kar_store;
  b.search_interval = by_mode(s.kar_epoch_size, dual);
  b.buffer_interval = kar_buffer_interval(context);
  b.capacity = static_cast<std::int32_t>((s.kar_max_time * 3 + 3) * 20 / b.buffer_interval);
  s.l2_noise = kL2NoiseHigh;
  if (context.tables.qs_table != nullptr) {
    std::fill_n(context.tables.qs_table.get(), kQsCandidates, qs_intersection{});
  }
  context.tables.qs_count = 0;

  // The buffer, once per run; its size stays that of the first engagement.
  if (k.records == nullptr) {
    const std::int32_t records = std::max(b.capacity, 0) + kSpareRecords;
    if (!take_table(context, k.records, records)) {
      k.allocated = 0;
      SetLastErrorText(kNoBufferMemory);
      return kInitOtfError;
    }
    k.allocated = records;
    log_format(
        context, kAllocated,
        static_cast<double>(records) * static_cast<double>(sizeof(otf_epoch_rec)) / 1048576.0);
  }
  b.capacity = std::min(b.capacity, k.allocated - kSpareRecords);
  std::fill_n(k.records.get(), k.allocated, otf_epoch_rec{});
  b.count = 0;

  // The time the attempt needs, in minutes and epochs.
  b.minutes_needed = std::trunc(static_cast<double>(by_mode(s.kar_min_time, dual)));
  b.epochs_needed = static_cast<std::int32_t>(60.0 / b.buffer_interval * b.minutes_needed);

  // Record 0 at the engaging epoch.
  otf_epoch_rec& first = k.records[0];
  const double* p = context.remote.pos;
  if (fill_otf_list(context, dual, static_cast<std::int32_t>(context.lists.dd_prn_list[0]), p[0],
                    p[1], p[2], &first) != 0) {
    return kInitOtfError;
  }
  if (tell_epoch_pos(context, &first.master_file_pos, &first.remote_file_pos) != 0) {
    return kInitOtfError;
  }
  b.count = 1;

  // The attempt's clocks start at the engaging epoch.
  const double t = context.lists.epoch_time;
  b.engage_time = t;
  b.last_search = t;
  b.last_fail_report = t;
  return kInitOtfAccepted;
}

namespace {

// A step's answer that the epoch goes on to the next step (no
// KarDriverResult has this value).
constexpr std::int32_t kGoOn = 100;

// What one engaged epoch of KAR carries from step to step.
struct kar_epoch {
  std::int32_t dual = 0;
  double t = 0.0;                     // the epoch time
  double d = 0.0;                     // baseline, km
  std::int32_t model = 0;             // the L2 noise model in use
  double extra = 0.0;                 // s the baseline length adds to the time tests
  double since_search = 0.0;          // s since the last search, in the processing direction
  std::int32_t list[kListSize] = {};  // the usable satellites
  std::int32_t n = 0;
  otf_epoch_rec* R = nullptr;  // the newest record, searched first
  double dd_dop = 0.0;
  double start_pos[3] = {};  // R's float position before the search
  std::int32_t base = 0;
  std::int32_t used = 0;   // records the candidates were carried over
  std::int32_t sats = 0;   // satellites summed over those records
  double earliest = 0.0;   // the time of the earliest of them
  double average = 0.0;    // satellites per used record
  double time_used = 0.0;  // s between the earliest used record and now
  std::int32_t candidates = 0;
  double sep = 0.0;  // float/fixed separation, m
  double rms_tol = 0.0;
  double rel_tol = 0.0;
  double best = 0.0;  // the best candidate's RMS
  double reliability = 0.0;
  char rel_text[kRelTextSize] = {};
  std::int32_t rel_pass = 1;
  std::int32_t rms_pass = 0;
  std::int32_t time_pass = 0;
  std::int32_t sep_pass = 0;

  bool all_pass() const { return rel_pass != 0 && rms_pass != 0 && sep_pass != 0; }
};

// The attempt's set-up for this epoch: the L2 noise model for the baseline
// length, the time the baseline needs, and the times since the last search
// and since the engagement (both fold over the week, and count backward in
// a reverse run so that they stay positive).
std::int32_t set_up_epoch(LegacyContext& c, kar_epoch& e, double* since_buffered) {
  proc_settings& s = c.settings;
  kar_buffer_state& b = c.kar_buffer;
  if (c.kar_store.records == nullptr) {
    SetLastErrorText(kNotInitialised);
    return kKarError;
  }
  if (e.dual != 0) s.use_l2 = 1;
  if (b.buffer_interval <= 0.0) b.buffer_interval = kar_buffer_interval(c);

  const double D = EcefDistance(c.remote.pos, c.master.pos);
  s.l2_noise = s.l2_noise_configured != kL2NoiseAuto ? s.l2_noise_configured
               : D >= s.kar_iono_dist                ? kL2NoiseIono
                                                     : kL2NoiseHigh;
  e.model = s.l2_noise;
  e.d = D * 0.001;
  b.distance_km = e.d;
  b.minutes_needed =
      s.kar_min_add * e.d * 0.1 + static_cast<double>(by_mode(s.kar_min_time, e.dual));
  e.extra = s.kar_min_add * e.d * 3.0;
  b.epochs_needed = static_cast<std::int32_t>(60.0 / b.buffer_interval * b.minutes_needed);

  const auto since = [&](double ref) { return fold(s.reverse != 0 ? ref - e.t : e.t - ref); };
  e.since_search = since(b.last_search);
  b.since_engage = since(b.engage_time);
  *since_buffered = since(b.last_buffered);
  return kGoOn;
}

// Buffers the epoch when it is on the buffer interval: a full buffer ends
// the attempt and starts a new one here; the first record of an attempt
// only marks its start.
std::int32_t buffer_epoch(LegacyContext& c, kar_epoch& e, double since_buffered) {
  const proc_settings& s = c.settings;
  kar_buffer_state& b = c.kar_buffer;
  kar_storage& k = c.kar_store;
  if (std::fabs(since_buffered) < b.buffer_interval || kar_exact_interval(c) == 0) {
    return kKarNotSearched;
  }
  b.last_buffered = e.t;
  e.n = count_kar_satellites(c, e.list, e.dual);

  if (b.count >= b.capacity) {
    log_format(c, kFailedAfter, static_cast<double>(s.kar_max_time));
    log_message(c, kStartingOver);
    restart_attempt(c, e.dual, e.n >= kMinUsable);
    return kKarRestarted;
  }

  otf_epoch_rec& added = k.records[static_cast<std::size_t>(b.count)];
  const double* p = c.remote.pos;
  if (fill_otf_list(c, e.dual, static_cast<std::int32_t>(c.lists.dd_prn_list[0]), p[0], p[1], p[2],
                    &added) != 0) {
    return kKarError;
  }
  ++b.count;
  if (tell_epoch_pos(c, &added.master_file_pos, &added.remote_file_pos) != 0) return kKarError;
  if (b.count == 1) {
    b.engage_time = e.t;
    b.last_search = e.t;
    b.last_fail_report = e.t;
    return kKarMoreTime;
  }
  return kGoOn;
}

// Whether this epoch searches: the search interval is up, enough time has
// passed, there are enough satellites (five are too few beyond 10 km), the
// attempt is within its time limit, and the newest record's geometry and
// the filter's position deviation are small enough for a search to hold.
std::int32_t ready_to_search(LegacyContext& c, kar_epoch& e) {
  const proc_settings& s = c.settings;
  kar_buffer_state& b = c.kar_buffer;
  if (e.since_search < static_cast<double>(b.search_interval)) return kKarNotSearched;
  log_format(c, kKarAt, b.since_engage);
  b.last_search = e.t;
  if (b.since_engage < static_cast<double>(b.epochs_needed) * b.buffer_interval) {
    return kKarMoreTime;
  }
  if (e.n < kMinUsable) return kKarFewSatellites;
  if (e.d > kFiveSatDistance && e.n == kMinUsable) {
    log_message(c, kFiveSatSkip);
    return kKarFewSatellites;
  }

  e.R = &c.kar_store.records[static_cast<std::size_t>(b.count - 1)];
  e.dd_dop = kar_dd_dop(c, e.R, e.n, e.list);
  if (e.dd_dop == kDdDopError) return kKarError;

  const double limit_records =
      std::min(static_cast<double>(b.capacity),
               static_cast<double>(s.kar_max_time) * 60.0 / b.buffer_interval);
  if (static_cast<double>(b.count) >= limit_records) {
    log_format(c, kFailedAfter, static_cast<double>(s.kar_max_time));
    log_message(c, kStartingOverNew);
    restart_attempt(c, e.dual, true);
    return kKarRestarted;
  }

  // A NaN fails these comparisons and so answers as too high.
  if (!(e.dd_dop <= static_cast<double>(s.kar_max_dop))) return kKarHighDop;
  const bool skip_sd = (e.dual != 0 && s.kar_cov_l2.on != 0) || s.fast_kar != 0;
  if (!skip_sd) {
    double** P = c.matrices.P.get();
    const double sd = std::sqrt(P[0][0] + P[1][1] + P[2][2]);
    if (!(sd <= 0.5 * c.otf.kar_cube)) return kKarHighDeviation;
  }
  return kGoOn;
}

// Logs the baseline length with the frequency mode and L2 noise model the
// search uses.
void report_model(LegacyContext& c, const kar_epoch& e) {
  if (e.dual == 0) {
    log_format(c, kModelSingle, e.d);
    return;
  }
  switch (e.model) {
    case kL2NoiseIono:
      log_format(c, kModelIono, e.d);
      break;
    case kL2NoiseHigh:
      log_format(c, kModelHigh, e.d);
      break;
    case kL2NoiseMedium:
      log_format(c, kModelMedium, e.d);
      break;
    case kL2NoiseLow:
      log_format(c, kModelLow, e.d);
      break;
    default:
      log_message(c, kModelUnknown);
      break;
  }
}

// The search on the newest record. With many satellites it runs in two
// stages (the highest satellites first, then all of them) to keep the
// candidate count down; with the HIGH or ionospheric model the widelanes
// then go over to L1 and L2 integers (a failed conversion falls back to the
// MEDIUM model) before every satellite is fitted.
std::int32_t search_newest(LegacyContext& c, kar_epoch& e) {
  const proc_settings& s = c.settings;
  kar_buffer_state& b = c.kar_buffer;
  otf_epoch_rec& R = *e.R;
  e.base = R.sats[0].prn;
  const bool high_model = e.model == kL2NoiseHigh || e.model == kL2NoiseIono;
  const std::int32_t stage = c.otf.first_stage_sats;
  std::int32_t r = 0;
  if (e.n + 2 > stage) {
    if (s.verbose != 0) log_message(c, kTwoStages);
    std::int32_t first[kListSize] = {};
    const std::int32_t m = std::clamp(stage - 1, 0, static_cast<std::int32_t>(kListEntries));
    if (s.kar_elev_model != 0) {
      select_high_satellites(c, e.list, e.n, first, m);
    } else {
      std::copy(e.list, e.list + std::min(m, e.n), first);
    }
    r = first_onthefly(c, &R, e.base, m, first, 0);
    if (r == 0) r = update_first_struct(c, &R, e.n, e.list, high_model ? 0 : e.model);
  } else {
    r = first_onthefly(c, &R, e.base, e.n, e.list, 0);
  }
  if (r < 0) return kKarError;
  if (r != 0) return search_failed(c, kSearchFailed);

  clean_intersections(c);
  if (e.dual != 0 && high_model) {
    const std::int32_t converted =
        convert_widelanes_otf(c, b.count, c.kar_store.records.get(), e.model);
    if (converted < 0) return kKarError;
    if (converted == 0) {
      log_message(c, GetLastErrorText());
      e.model = kL2NoiseMedium;
    }
  }
  r = update_first_struct(c, &R, e.n, e.list, e.model);
  if (r < 0) return kKarError;
  if (r != 0) return search_failed(c, kSearchFailed);
  return kGoOn;
}

// Carries the candidates backward over the buffer, record by record, while
// the satellites stay continuous and (with KAR_USE_DIST) the baseline stays
// short enough: more time and satellites make the right candidate stand
// out.
std::int32_t search_backward(LegacyContext& c, kar_epoch& e) {
  const proc_settings& s = c.settings;
  kar_buffer_state& b = c.kar_buffer;
  const otf_epoch_rec& R = *e.R;
  e.used = 1;
  e.sats = c.otf.update_count + 1;
  e.earliest = e.t;
  for (std::int32_t i = b.count - 2; i >= 0; --i) {
    otf_epoch_rec& Q = c.kar_store.records[static_cast<std::size_t>(i)];
    if (Q.sats[0].prn != e.base && set_otf_base(&Q, e.base) != 0) break;
    std::int32_t common[kListSize] = {};
    const std::int32_t nc = common_satellites(R, Q, e.dual, common);
    if (s.kar_use_dist.on != 0) {
      const double qd = EcefDistance(Q.remote_pos, Q.master_pos) / 1000.0;
      if (qd > by_mode(s.kar_use_dist.distance, e.dual)) {
        if (i == b.count - 2) {
          log_format(c, kTooFar, qd);
          return kKarTooLong;
        }
        break;
      }
    }
    if (nc < kMinUsable) break;
    const std::int32_t r = update_otf_search(c, &Q, nc, common);
    if (r < 0) return kKarError;
    if (r != 0) return search_failed(c, kUpdateFailed);
    ++e.used;
    e.earliest = Q.time;
    e.sats += nc + 1;
  }
  return kGoOn;
}

// Whether the search has enough behind it to be tested: some candidate
// left, more than one record used, and a weak five-satellite solution given
// more time unless fast KAR is asked for.
std::int32_t enough_data(LegacyContext& c, kar_epoch& e) {
  const proc_settings& s = c.settings;
  kar_buffer_state& b = c.kar_buffer;
  e.average = static_cast<double>(e.sats) / static_cast<double>(e.used);
  if (s.kar_refine != 0) clean_intersections(c);
  e.time_used = std::fabs(fold(e.t - e.earliest));
  e.candidates = c.tables.qs_count;
  if (e.candidates == 0) {
    log_format(c, kUnique, 0);
    return kKarSearchFailed;
  }
  if (e.dual != 0 && e.average < kFewSatAverage && e.time_used < e.extra + 60.0 &&
      std::fabs(b.since_engage) < e.extra + 180.0 && !(s.kar_fast[0] != 0 && s.kar_fast[1] != 0)) {
    log_message(c, kFiveSatWait);
    b.minutes_needed = (e.extra + 60.0) / 60.0;
    return kKarMoreTime;
  }
  if (e.used < 2) {
    log_message(c, kFewEpochs);
    return kKarMoreTime;
  }
  return kGoOn;
}

// The best candidate's RMS and reliability (the second-best RMS over the
// best) against their tolerances, which follow the float/fixed separation
// and the average satellite count. A very noisy dual-frequency best
// candidate restarts the accumulation from the newest record.
void test_best(LegacyContext& c, kar_epoch& e) {
  const proc_settings& s = c.settings;
  otf_epoch_rec& R = *e.R;
  log_format(c, kAverage, e.average, e.time_used);
  e.sep = kar_float_fixed_separation(c, &R);
  e.rms_tol = static_cast<double>(s.kar_rms_tol);
  if (s.kar_strict_tol[0] != 0) {
    e.rms_tol = s.kar_refine != 0 ? 0.04 : 0.0475;
  } else if (s.kar_refine != 0) {
    e.rms_tol = 0.05;
  }
  e.rel_tol = kar_reliability_tolerance(s, e.dual, e.sep, e.average);
  log_format(c, kSeparation, e.sep, e.rel_tol);

  const qs_intersection* table = c.tables.qs_table.get();
  e.best = table[0].rms;
  std::snprintf(e.rel_text, sizeof e.rel_text, "%s", "N/A");
  if (e.candidates >= 2) {
    e.reliability = table[1].rms / e.best;
    e.rel_pass = e.reliability >= e.rel_tol ? 1 : 0;
    std::snprintf(e.rel_text, sizeof e.rel_text, "%.2lf", e.reliability);
  }
  e.rms_pass = e.best <= e.rms_tol ? 1 : 0;
  if (e.best > 2.5 * e.rms_tol && e.dual != 0) {
    // No later backward pass can join R to the earlier records: the
    // accumulation starts again from R.
    for (std::int32_t j = 0; j < R.num_sats && j < kListEntries; ++j) --R.sats[j].slip_count;
    log_message(c, kHighNoise);
  }
  log_format(c, kReliability, e.rel_pass != 0 && e.rms_pass != 0 ? "PASSED" : "FAILED", e.best,
             e.rel_text);
}

// Enough continuous data behind the candidates; when not, the attempt asks
// for the time it lacks.
std::int32_t time_test(LegacyContext& c, kar_epoch& e) {
  kar_buffer_state& b = c.kar_buffer;
  const double needed_time = static_cast<double>(b.epochs_needed) * b.buffer_interval;
  const double limit = std::min(e.extra + (e.dual != 0 ? 45.0 : 120.0), needed_time);
  e.time_pass = e.time_used > limit ? 1 : 0;
  if (c.settings.verbose != 0) {
    log_format(c, kVerboseTimes, e.used, b.epochs_needed, 120.0, b.buffer_interval, e.time_pass,
               e.time_used);
  }
  if (e.time_pass == 0) {
    b.minutes_needed = limit / 60.0;
    log_format(c, kTimeFailed, e.time_used);
    return kKarMoreTime;
  }
  return kGoOn;
}

// The separation test, then the candidate list in the solution file; when
// every test passed the best candidate is applied: back over the buffer to
// the earliest epoch restore_otf reaches, else at this epoch from the float
// position, and the solution of the epoch is written again with it.
std::int32_t apply_or_list(LegacyContext& c, kar_epoch& e) {
  const proc_settings& s = c.settings;
  const kar_buffer_state& b = c.kar_buffer;
  e.sep_pass = e.sep <= static_cast<double>(s.kar_sep_tol) ? 1 : 0;
  if (e.sep_pass == 0) log_message(c, kSepFailed);
  std::FILE* out = c.files.solution.get();
  const std::int32_t shown = std::min(e.candidates, 10);
  qs_intersection* table = c.tables.qs_table.get();
  if (!e.all_pass()) {
    if (out != nullptr) {
      if (s.verbose != 0) {
        std::fputs(kFailedList, out);
        list_intersections(c, shown, e.earliest);
      } else {
        std::fputs(kInitFailed, out);
      }
    }
    return kGoOn;
  }
  if (e.dual != 0 && e.model == kL2NoiseLow &&
      convert_wl_to_l1(c, e.R, c.otf.update_count, c.otf.searched, &table[0], 1) == -1) {
    return kKarError;
  }
  if (out != nullptr) {
    if (s.verbose != 0) {
      std::fputs(kFinalList, out);
      list_intersections(c, shown, e.earliest);
    } else {
      std::fputs(kInitPassed, out);
    }
  }
  const std::int32_t restored =
      restore_otf(c, c.otf.update_count, c.otf.searched, &table[0], e.dual, 5, e.used);
  if (restored == kRestoreError) return kKarError;
  if (restored == kRestoreDone) {
    log_format(c, kRestored, c.lists.epoch_time - b.engage_time);
  } else {
    log_message(c, kNotRestored);
    restore_integer_position(c, &e.start_pos[0], &e.start_pos[1], &e.start_pos[2], 1, 1.0e-7, e.n,
                             e.list, 0);
  }
  if (write_solution(c, 1) != 0) log_message(c, kBadAfterRestore);
  return kGoOn;
}

}  // namespace

std::int32_t kar_driver(LegacyContext& context, std::int32_t dual) {
  LegacyContext& c = context;
  kar_epoch e;
  e.dual = dual;
  e.t = c.lists.epoch_time;
  double since_buffered = 0.0;
  std::int32_t r = set_up_epoch(c, e, &since_buffered);
  if (r == kGoOn) r = buffer_epoch(c, e, since_buffered);
  if (r == kGoOn) r = ready_to_search(c, e);
  if (r != kGoOn) return r;
  std::copy(e.R->remote_pos, e.R->remote_pos + 3, e.start_pos);
  report_model(c, e);
  r = search_newest(c, e);
  if (r == kGoOn) r = search_backward(c, e);
  if (r == kGoOn) r = enough_data(c, e);
  if (r != kGoOn) return r;
  test_best(c, e);
  r = time_test(c, e);
  if (r == kGoOn) r = apply_or_list(c, e);
  if (r != kGoOn) return r;

  kar_test_report(c, e.best, e.rms_tol, e.rms_pass, e.reliability, e.rel_tol, e.rel_pass,
                  e.rel_text, e.used, e.average, e.dd_dop, e.time_pass, e.sep, e.sep_pass, e.d);
  if (!e.all_pass()) return kKarTestsFailed;
  sum_kar_record(c, c.kar_buffer.engage_time, e.t, e.time_used, e.average, e.best, e.reliability,
                 e.sep, 1, "");
  return kKarPassed;
}

double get_kar_need_minutes(const LegacyContext& context) {
  return context.kar_buffer.minutes_needed;
}

std::int32_t kar_dd_weight(LegacyContext& context, std::int32_t n) {
  kar_storage& k = context.kar_store;
  kar_buffer_state& b = context.kar_buffer;
  if (k.weight.get() == nullptr) {
    if (!take_matrix(context, k.weight, kListEntries, kListEntries)) {
      SetLastErrorText(kNoMemory);
      return 1;
    }
    b.weight_size = 0;
  }
  if (n == b.weight_size) return 0;
  // Double differences against one base share its noise: correlation 0.5.
  for (std::int32_t r = 0; r < kListEntries; ++r) {
    for (std::int32_t c = 0; c < kListEntries; ++c) k.weight[r][c] = r == c ? 1.0 : 0.5;
  }
  const std::int32_t size = std::clamp(n, 0, static_cast<std::int32_t>(kListEntries));
  if (matrix_cholesky_invert(k.weight.get(), size) != 0) {
    b.weight_size = 0;
    SetLastErrorText(kNoClInverse);
    return 1;
  }
  b.weight_size = n;
  return 0;
}

double kar_dd_dop(LegacyContext& context, const otf_epoch_rec* record, std::int32_t n,
                  const std::int32_t* list) {
  (void)record;
  (void)n;
  (void)list;
  kar_storage& k = context.kar_store;
  if (k.dop_product.get() == nullptr || k.dop_normal.get() == nullptr) {
    SetLastErrorText(kNoMemory);
    return kDdDopError;
  }
  const std::int32_t rows =
      std::clamp(context.lists.state_count - 1, 0, static_cast<std::int32_t>(kListEntries));
  if (kar_dd_weight(context, rows) != 0) return kDdDopError;
  if (rows == 0) return kSingularDdDop;
  double** A = context.matrices.H_phase.get();
  double** N = k.dop_normal.get();
  mat_mult(A, rows, 3, k.weight.get(), rows, rows, k.dop_product.get(), 1);
  mat_mult(k.dop_product.get(), 3, rows, A, rows, 3, N, 0);
  if (matrix_cholesky_invert(N, 3) != 0) return kSingularDdDop;
  return N[0][0] + N[1][1] + N[2][2];
}

void free_kar_cl(LegacyContext& context) {
  kar_storage& k = context.kar_store;
  k.weight.reset();
  k.dop_product.reset();
  k.dop_normal.reset();
  context.kar_buffer.weight_size = 0;
}

void free_otf_buffer(LegacyContext& context) {
  context.kar_store.records.reset();
  context.kar_store.allocated = 0;
}

double kar_reliability_tolerance(const proc_settings& s, std::int32_t dual, double sep,
                                 double average_sats) {
  double tol = 0.0;
  if (dual == 0 && s.kar_rel_tol != 1.5f) {
    tol = static_cast<double>(s.kar_rel_tol);
  } else if (dual == 0) {
    tol = sep < 0.2 ? 1.5 : sep <= 0.5 ? 1.5 + (sep - 0.2) * 1.6666666666666667 : 2.0 + (sep - 0.5);
  } else {
    tol = sep < 0.25   ? 1.5
          : sep <= 1.0 ? 1.5 + (sep - 0.25) * 0.6666666666666666
                       : 2.0 + (sep - 1.0);
  }
  if (average_sats < kFewSatAverage) tol = std::max(tol, 1.75);
  if (s.kar_strict_tol[1] != 0) tol += 0.5;
  return tol;
}

void select_high_satellites(const LegacyContext& context, const std::int32_t* list, std::int32_t n,
                            std::int32_t* out, std::int32_t k) {
  std::fill_n(out, k, 0);
  std::int32_t sorted[kListEntries] = {};
  const std::int32_t m = std::clamp(n, 0, static_cast<std::int32_t>(kListEntries));
  std::copy(list, list + m, sorted);
  const auto elevation = [&](std::int32_t prn) {
    return context.tables.remote_sats[static_cast<std::size_t>(prn)].elevation;
  };
  // Exchange sort: equal elevations keep their order.
  for (std::int32_t i = 0; i < m; ++i) {
    for (std::int32_t j = i + 1; j < m; ++j) {
      if (elevation(sorted[j]) > elevation(sorted[i])) std::swap(sorted[i], sorted[j]);
    }
  }
  std::copy(sorted, sorted + std::min(m, k), out);
}

void clean_intersections(LegacyContext& context) {
  qs_intersection* table = context.tables.qs_table.get();
  std::int32_t& count = context.tables.qs_count;
  const std::int32_t before = count;
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t j = i + 1; j < count;) {
      const bool same = std::fabs(table[i].pos[0] - table[j].pos[0]) < kSameCandidate &&
                        std::fabs(table[i].pos[1] - table[j].pos[1]) < kSameCandidate &&
                        std::fabs(table[i].pos[2] - table[j].pos[2]) < kSameCandidate;
      if (!same) {
        ++j;
        continue;
      }
      table[i].mean_cos = std::max(table[i].mean_cos, table[j].mean_cos);
      std::copy(table + j + 1, table + count, table + j);
      --count;
      j = i + 1;
    }
  }
  if (count == 0) {
    log_message(context, kNoStructures);
  } else if (count < before && context.settings.verbose != 0) {
    log_format(context, kCleaned, before - count, before);
  }
}

double kar_float_fixed_separation(LegacyContext& context, otf_epoch_rec* R) {
  const otf_search_state& o = context.otf;
  const qs_intersection& best = context.tables.qs_table[0];
  std::int32_t prns[kListSize] = {};
  std::int32_t amb[kListSize] = {};
  std::int32_t n = 0;
  const std::int32_t listed =
      std::clamp(o.listed_count, 0, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t i = 0; i < listed; ++i) {
    if (best.amb[i] == 0) {
      const std::int32_t e = otf_entry_index(R, o.listed[i]);
      if (e >= 0) R->sats[e].l2_missing = 1;
      continue;
    }
    prns[n] = o.listed[i];
    amb[n++] = best.amb[i];
  }
  if (calc_NA(context, R, R->sats[0].prn, n, prns) != 0) {
    log_message(context, GetLastErrorText());
    return kFailedSeparation;
  }
  qs_intersection work{};
  std::copy(R->remote_pos, R->remote_pos + 3, work.pos);
  if (resolve_intersection(context, R, context.settings.l2_noise, n, prns, amb, nullptr, &work) !=
      0) {
    log_message(context, GetLastErrorText());
    return kFailedSeparation;
  }
  return EcefDistance(work.pos, R->remote_pos);
}

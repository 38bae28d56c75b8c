// The passes of the fixed-static solution over the static data set: the
// first pass with the integer search at its first usable epoch and the
// sequential least squares of every candidate, the RMS pass, the rewind to
// the first static epoch and the removal of candidates that came out at the
// same position.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/row_matrix.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/rel_iono.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/time_coord_helpers.h"
#include "legacy/kar/otf_search.h"
#include "legacy/static/fixed_init.h"
#include "legacy/static/fixed_lsq.h"
#include "legacy/static/fixed_passes.h"
#include "legacy/static/fixed_solution.h"
#include "legacy/static/fixed_widelanes.h"

namespace {

constexpr const char* kPrematureEnd = "Error: Pre-mature end of file";
constexpr const char* kNotEnoughDual =
    "  Not enough dual frequency data available.  Try single frequency";
constexpr const char* kNormalFailure = "Error: Normal matrix failure in fixed solution";
constexpr const char* kSkippedL2 = "  Skipped %d epochs due to missing L2 phase values";
constexpr const char* kProgressText = "Calculating Fixed Static Solution";
constexpr const char* kOptimal = "  Calculating optimal positions";
constexpr const char* kRmsValues = "  Calculating RMS values";
constexpr const char* kNoFixed = "Warning: No fixed intersections # %d";
constexpr const char* kFewSats = "Warning: Fixed solution failed, must have 4 good satellites";
constexpr const char* kCubeSize = "  Fixed solution cube size is %.3lf m";
constexpr const char* kNoIntersections = "Error: No intersections found for fixed solution";
constexpr const char* kConvertFailed = "Error converting widelanes in fixed solution";
constexpr const char* kUnique = "  %d out of %d intersections unique";
constexpr const char* kNoneLeft = "Internal error: No structures after removal";

// The data set's count includes the base, so four satellites give three double differences, as
// many as the position has components.
constexpr std::int32_t kMinSats = 4;
constexpr std::uint8_t kChannelNew = 1;
constexpr double kNoDdTime = -1000.0;
// Compared with the absolute phase, so a stored phase of zero, or within a thousandth of a cycle
// of it, counts as missing.
constexpr double kL2Absent = 0.001;  // cycles
constexpr std::int32_t kFixInitMode = 1;
constexpr std::int32_t kSearchFirstStage = 12;  // satellites
constexpr float kSearchRmsTol = 0.2f;           // cycles, keep and use
constexpr double kCubeDual = 1.25;              // m
constexpr double kCubeSingle = 0.75;            // m
// FIX_CUBE modes beyond 0, the set cube sizes.
constexpr std::int32_t kCubeAutoReduce = 1, kCubeUser = 2;
constexpr double kReduceSpanFour = 2700.0;  // s, four satellites
constexpr double kReduceSpanMore = 3600.0;  // s, more satellites
constexpr double kSamePosition = 0.0001;    // m per component
// Progress of the passes: the search takes the first third, the first
// pass the next ninth, the RMS pass the one after.
constexpr double kFirstPassFrom = 33.0, kPassShare = 11.111, kFirstPassTo = 44.444;
constexpr double kRmsPassFrom = 44.444;

// A single-frequency solution gets 0 whatever the noise setting says, which keeps the least
// squares from subtracting an ionospheric delay built on L2 integers.
std::int32_t Model(const LegacyContext& c, std::int32_t dual) {
  return dual != 0 ? c.settings.l2_noise : 0;
}

std::int32_t IonoFlag(const LegacyContext& c, std::int32_t dual) {
  return dual != 0 && c.settings.l2_noise == kL2NoiseIono ? 1 : 0;
}

// The progress step of one used epoch: the larger station interval, s.
double EpochStep(const LegacyContext& c) {
  // Magnitudes are compared, so a negative interval cannot run the progress backwards; intervals
  // of 1 s and 15 s give a step of 15 s.
  return std::max(std::fabs(static_cast<double>(c.settings.interval[0])),
                  std::fabs(static_cast<double>(c.settings.interval[1])));
}

// The pass's share grows with t over the data set's span: 450 s of a 900 s span in the first pass
// gives 33 + 11.111 / 2, about 38.6 percent. A zero span leaves the figure at `from`, and the cap
// keeps the first pass from running beyond the start of the RMS pass.
void ReportShare(LegacyContext& c, double from, double t) {
  const double span = c.fixed.data_set.span;
  double percent = from;
  if (span > 0.0) percent += kPassShare * t / span;
  if (from == kFirstPassFrom) percent = std::min(percent, kFirstPassTo);
  c.progress.Report(c.engine_config.ProgressFunc, static_cast<float>(percent));
}

void SaveChannels(LegacyContext& c) {
  std::copy_n(c.tables.channels.get(), kSatSlots, c.tables.saved_channels.get());
}

// Every PRN of the state list: status new and its two slip counters 0.
void RenewChannels(LegacyContext& c) {
  // The list ends at its first zero PRN or when it is full; PRNs outside the channel table are
  // passed over.
  for (std::int32_t i = 0; i < kListEntries && c.lists.dd_prn_list[i] != 0; ++i) {
    const std::uint32_t prn = c.lists.dd_prn_list[i];
    if (prn >= kSatSlots) continue;
    channel_rec& ch = c.tables.channels[prn];
    ch.status = kChannelNew;
    ch.slip_count = 0;
    ch.l2_slip_count = 0;
  }
}

std::int32_t CountPrns(const std::uint32_t* prns) {
  std::int32_t n = 0;
  while (n < kListEntries && prns[n] != 0) ++n;
  return n;
}

// Every candidate at the remote position moved by -N^-1 times its
// right-hand side, with N the continuous solution's normal matrix.
std::int32_t SolvePositions(LegacyContext& c) {
  // The inversion is done in place, so afterwards the record's normal matrix holds N^-1 and can
  // take no further epochs. The right-hand sides were formed with rows linearised at the remote
  // position, so that position must still be the same one here.
  fixed_solution_rec& rec = c.fixed.continuous;
  if (matrix_cholesky_invert(rec.normal.get(), kFixedUnknowns) != 0) {
    SetLastErrorText(kNormalFailure);
    return 1;
  }
  qs_intersection* table = c.tables.qs_table.get();
  for (std::int32_t i = 0; i < c.tables.qs_count; ++i) {
    for (std::int32_t a = 0; a < kFixedUnknowns; ++a) {
      double dx = 0.0;
      for (std::int32_t b = 0; b < kFixedUnknowns; ++b) dx += rec.normal[a][b] * table[i].normal[b];
      // The minus sign follows from the right-hand side, which sums the weighted misclosures
      // (integer part plus omega) themselves and not their negatives.
      table[i].pos[a] = c.remote.pos[a] - dx;
    }
  }
  return 0;
}

// The search itself, the settings already in place: the candidate table
// cleared, the epoch's list filled, the search run and its widelanes turned
// into L1 integers.
std::int32_t SearchFirstEpoch(LegacyContext& c, std::int32_t dual) {
  // Old candidates are wiped and the count zeroed before the search, so the count check further
  // down sees only what this search found.
  std::fill(c.tables.qs_table.get(), c.tables.qs_table.get() + kQsCandidates, qs_intersection{});
  c.tables.qs_count = 0;
  const std::int32_t base = static_cast<std::int32_t>(c.fixed.data_set.prns[0]);
  otf_epoch_rec* rec = &c.fixed.search_epoch;
  if (fill_otf_list(c, dual, base, c.remote.pos[0], c.remote.pos[1], c.remote.pos[2], rec) != 0) {
    return 1;
  }
  std::int32_t prns[kListEntries];
  const std::int32_t n = fixed_search_prns(c, base, prns);
  const std::int32_t r = first_onthefly(c, rec, base, n, prns, kFixInitMode);
  if (r < 0) return 1;  // an error of the search, its text kept
  // Only a result of 0 with dual-frequency data goes through the widelane conversion; a positive
  // result goes straight to the count check.
  if (r == 0 && dual != 0 && convert_widelanes_fixed(c) != 0) {
    log_message(c, GetLastErrorText());
    log_message(c, kConvertFailed);
    return 1;
  }
  if (c.tables.qs_count < 1) {
    SetLastErrorText(kNoIntersections);
    return 1;
  }
  // This has to follow the search, because it clears the right-hand sides in the candidate table,
  // and precede the first sequential update, which refuses a record that is not allocated. It also
  // clears the whole record, its first and last times included.
  return init_fixed_lsq(c, &c.fixed.continuous, kFixedRows, kFixedUnknowns, c.filter.var_phase);
}

}  // namespace

// The reader gives the same result for the end of the data and for a kinematic epoch, so the epoch
// time tells them apart: if it did not move, nothing more was read and the result becomes
// kPassDataEnd. If it moved, kStaticDataEnd is returned unchanged and the passes read on past that
// epoch. An error without a new time is also turned into kPassDataEnd, its text replaced.
std::int32_t read_pass_epoch(LegacyContext& context, std::int32_t iono,
                             const static_data_set* set) {
  const double before = context.lists.epoch_time;
  const std::int32_t r = read_static_epoch(context, iono, set);
  if ((r == kStaticError || r == kStaticDataEnd) && context.lists.epoch_time == before) {
    SetLastErrorText(kPrematureEnd);
    return kPassDataEnd;
  }
  return r;
}

// Keeps the list order and drops the base and every PRN above the GPS range. The caller's array
// needs room for kListEntries values.
std::int32_t fixed_search_prns(const LegacyContext& context, std::int32_t base,
                               std::int32_t* prns) {
  const epoch_lists& l = context.lists;
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < l.state_count && i < kListEntries; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn == 0 || prn > static_cast<std::uint32_t>(kMaxGpsPrn) ||
        static_cast<std::int32_t>(prn) == base)
      continue;
    prns[n++] = static_cast<std::int32_t>(prn);
  }
  return n;
}

// One station without the L2 phase is enough for true, and a PRN outside the tables counts as
// lacking it.
bool fixed_lacks_l2(const LegacyContext& context, std::uint32_t prn) {
  if (prn == 0 || prn >= kSatSlots) return true;
  return std::fabs(context.tables.master_meas[prn].l2_phase) < kL2Absent ||
         std::fabs(context.tables.remote_meas[prn].l2_phase) < kL2Absent;
}

double fixed_cube_size(const LegacyContext& context, std::int32_t dual) {
  const fix_cube_options& f = context.settings.fix_cube;
  double cube = dual != 0 ? kCubeDual : kCubeSingle;
  if (f.mode == kCubeUser) cube = f.values[dual != 0 ? 1 : 0];
  // The limits are strict and the halving applies to the built-in sizes only. Five satellites over
  // 4000 s with dual frequency give 1.25 * 0.5 = 0.625 m, while four satellites over exactly 2700
  // s keep the full cube.
  if (f.mode == kCubeAutoReduce) {
    const static_data_set& set = context.fixed.data_set;
    if ((set.sat_count == kMinSats && set.span > kReduceSpanFour) ||
        (set.sat_count > kMinSats && set.span > kReduceSpanMore)) {
      cube *= 0.5;
    }
  }
  return cube;
}

// Reads the data set once from the current reading position. The first usable epoch triggers the
// search, and that same epoch then goes on into the sequential update, as does each later used
// one. Candidate positions exist only after the end of the set is reached and the summed normal
// equations are solved.
std::int32_t fixed_first_pass(LegacyContext& context, std::int32_t dual) {
  LegacyContext& c = context;
  fixed_static_state& f = c.fixed;
  SaveChannels(c);
  f.continuous.first_time = f.continuous.last_time = -1.0;
  const std::int32_t iono = IonoFlag(c, dual);
  std::int32_t skipped = 0;
  double t = 0.0;
  for (;;) {
    const std::int32_t r = read_pass_epoch(c, iono, &f.data_set);
    if (r == kStaticEnd) {
      // With dual frequency, a flag still at 0 means no epoch passed the L2 test, so no search ran
      // and there are no candidates to solve for.
      if (f.first_pass == 0 && dual != 0) {
        log_message(c, kNotEnoughDual);
        return 1;
      }
      return SolvePositions(c);
    }
    if (r == kStaticError || r == kPassDataEnd) return 1;
    // Skipped, and a kinematic epoch inside the data set's range likewise.
    if (r != kStaticUsed && r != kStaticFirst) continue;
    // Saved before the tests below, so epochs that are read but not accumulated still carry their
    // channel state forward; skipped epochs leave the saved copy alone.
    SaveChannels(c);
    if (r == kStaticFirst || f.static_epochs < 2) continue;
    if (f.first_pass == 0) {
      // Only the base satellite's L2 is looked at, and only until the search has run.
      if (dual != 0 && fixed_lacks_l2(c, c.lists.dd_prn_list[0])) {
        ++skipped;
        continue;
      }
      if (skipped > 0) log_format(c, kSkippedL2, skipped);
      c.progress.Start(c.engine_config.ProgressFunc, kProgressText);
      f.first_pass = 1;
      if (fixed_cube_search(c, dual) != 0) return 1;
      log_message(c, kOptimal);
      // Setting up the least squares record during the search zeroed both times, so the unset mark
      // -1 must be put back; otherwise the test below would never store the first epoch's time.
      f.continuous.first_time = f.continuous.last_time = -1.0;
    }
    if (fixed_seq_update(c, Model(c, dual)) != 0) return 1;
    const double gps = normalize_gps_time(c.lists.epoch_time, f.ref_first);
    // The first time stays at the first accumulated epoch while the last time follows each one, so
    // the pair bounds the data that entered the normal equations.
    if (f.continuous.first_time == -1.0) f.continuous.first_time = gps;
    f.continuous.last_time = gps;
    t += EpochStep(c);
    ReportShare(c, kFirstPassFrom, t);
  }
}

// Measures each candidate at its own solved position, so it must come after the first pass has
// filled those positions. It reads the same data again, hence the rewind and the clearing of epoch
// count, ephemeris cache, relative ionosphere and channel status before the loop.
std::int32_t fixed_rms_pass(LegacyContext& context, std::int32_t dual) {
  LegacyContext& c = context;
  fixed_static_state& f = c.fixed;
  log_message(c, kRmsValues);
  qs_intersection* table = c.tables.qs_table.get();
  for (std::int32_t i = 0; i < c.tables.qs_count; ++i) {
    table[i].rms_sum = 0.0;
    table[i].normal_count = 0;
  }
  rewind_pass(c, 0.0, c.settings.reverse);
  f.static_epochs = 0;
  c.ephemeris.ClearPrnCache(0);
  reset_rel_iono(c);
  RenewChannels(c);
  const std::int32_t iono = IonoFlag(c, dual);
  double t = 0.0;
  for (;;) {
    const std::int32_t r = read_pass_epoch(c, iono, &f.data_set);
    if (r == kStaticEnd) break;
    if (r == kStaticError || r == kPassDataEnd) return 1;
    if (r != kStaticUsed && r != kStaticFirst) continue;
    SaveChannels(c);
    // The first static epoch and any with a count below 2 are left out, just as in the first pass.
    if (r != kStaticUsed || f.static_epochs < 2) continue;
    if (fixed_rms_update(c, Model(c, dual)) != 0) return 1;
    t += EpochStep(c);
    ReportShare(c, kRmsPassFrom, t);
  }
  for (std::int32_t i = 0; i < c.tables.qs_count; ++i) {
    // The count is of residuals, one per double difference and epoch: 120 epochs of 5 give 600,
    // and a sum of 0.06 m^2 then yields sqrt(0.0001) = 0.01 m. A candidate without residuals is
    // logged by its 1-based number and skipped, which avoids a division by zero.
    if (table[i].normal_count == 0) {
      log_format(c, kNoFixed, i + 1);
      continue;
    }
    table[i].rms = std::sqrt(table[i].rms_sum / table[i].normal_count);
    // From here on this field holds the RMS in metres, no longer a sum of squares.
    table[i].rms_sum = table[i].rms;
  }
  return 0;
}

// Goes back to the start of the data and reads up to the first static epoch, which is thereby
// consumed. Without a set all channels and lists start empty; with one, only the channels of its
// satellites are renewed.
std::int32_t rewind_static_data(LegacyContext& context, const static_data_set* set) {
  LegacyContext& c = context;
  rewind_pass(c, 0.0, c.settings.reverse);
  c.fixed.static_epochs = 0;
  if (set == nullptr) {
    std::fill(c.tables.channels.get(), c.tables.channels.get() + kSatSlots, channel_rec{});
    std::fill(c.tables.saved_channels.get(), c.tables.saved_channels.get() + kSatSlots,
              channel_rec{});
    std::fill(std::begin(c.lists.dd_prn_list), std::end(c.lists.dd_prn_list), 0u);
    std::fill(std::begin(c.lists.prev_dd_prn_list), std::end(c.lists.prev_dd_prn_list), 0u);
    c.lists.state_count = 0;
  } else {
    // The set's list, its base first, as this and the previous epoch's
    // state list: a pass without the set may have left another base there,
    // which the base maintenance would keep and the reader then refuse.
    std::fill(std::begin(c.lists.dd_prn_list), std::end(c.lists.dd_prn_list), 0u);
    const std::int32_t count = CountPrns(set->prns);
    std::copy(set->prns, set->prns + count, c.lists.dd_prn_list);
    std::copy(std::begin(c.lists.dd_prn_list), std::end(c.lists.dd_prn_list),
              c.lists.prev_dd_prn_list);
    c.lists.state_count = count;
    RenewChannels(c);
    for (std::int32_t i = 0; i < kListEntries && c.lists.dd_prn_list[i] != 0; ++i) {
      const std::uint32_t prn = c.lists.dd_prn_list[i];
      // Overwrites the double-difference times, so none from an earlier pass stays with the set's
      // satellites.
      if (prn < kSatSlots) c.tables.channels[prn].dd_time = kNoDdTime;
    }
  }
  for (;;) {
    const std::int32_t r = read_pass_epoch(c, 0, set);
    // Reaching the end of the range also counts as success.
    if (r == kStaticEnd || r == kStaticFirst) return 0;
    if (r == kStaticError || r == kPassDataEnd) return 1;
    if (r != kStaticSkipped) SaveChannels(c);
  }
}

// The earlier of two matching candidates stays and takes the larger mean_cos; the later one is
// removed by moving the rest down, so the order is kept. Each axis is tested on its own, so
// offsets of 0.00009 m on all three still match.
std::int32_t remove_duplicate_intersections(LegacyContext& context) {
  sat_tables& t = context.tables;
  qs_intersection* table = t.qs_table.get();
  const std::int32_t before = t.qs_count;
  for (std::int32_t i = 0; i < t.qs_count; ++i) {
    for (std::int32_t j = i + 1; j < t.qs_count;) {
      const bool same = std::fabs(table[i].pos[0] - table[j].pos[0]) < kSamePosition &&
                        std::fabs(table[i].pos[1] - table[j].pos[1]) < kSamePosition &&
                        std::fabs(table[i].pos[2] - table[j].pos[2]) < kSamePosition;
      if (!same) {
        ++j;
        continue;
      }
      table[i].mean_cos = std::max(table[i].mean_cos, table[j].mean_cos);
      // After the shift the next candidate sits at j, so j is not advanced. If the second and
      // third of four match, the fourth moves to index 2 and is compared next, with the count now
      // 3.
      std::copy(table + j + 1, table + t.qs_count, table + j);
      --t.qs_count;
    }
  }
  // Entry i is never removed, so the count can only be below 1 here if the table was empty on
  // entry.
  if (t.qs_count < 1) {
    log_format(context, "%s", kNoneLeft);
    return 1;
  }
  log_format(context, kUnique, t.qs_count, before);
  return 0;
}

// Runs the search with its own tolerances, first-stage count and cube size, borrowing the shared
// search state. The four values are put back whether the search succeeds or fails, so a return
// added between the change and the restoration would leave them altered for later searches.
std::int32_t fixed_cube_search(LegacyContext& context, std::int32_t dual) {
  LegacyContext& c = context;
  if (CountPrns(c.fixed.data_set.prns) < kMinSats) {
    SetLastErrorText(kFewSats);
    return 1;
  }
  otf_search_state& o = c.otf;
  const std::int32_t first_stage = o.first_stage_sats;
  const float keep = o.rms_keep_tol, use = o.rms_use_tol;
  const double cube = o.kar_cube;
  o.first_stage_sats = kSearchFirstStage;
  o.rms_keep_tol = o.rms_use_tol = kSearchRmsTol;
  o.kar_cube = fixed_cube_size(c, dual);
  if (c.settings.verbose != 0) log_format(c, kCubeSize, o.kar_cube);
  const std::int32_t r = SearchFirstEpoch(c, dual);
  o.first_stage_sats = first_stage;
  o.rms_keep_tol = keep;
  o.rms_use_tol = use;
  o.kar_cube = cube;
  return r;
}

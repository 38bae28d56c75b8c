/*
 * Turns the widelane integers of the candidate table into L1 integers, and L2 ones with the
 * ionospheric model, by averaging over static epochs. convert_widelanes_fixed copies the integers
 * into a work area and passes epoch after epoch to add_widelane_epoch; an L2 slip or a jump of the
 * values clears the sums and can bring a new search. round_widelane_means then rounds the means
 * into the table and adds split alternatives, after which the data are rewound. While sums are
 * formed, row i of the work area belongs to row i of the table, so a reordered table needs its
 * integers copied again.
 */
#include "legacy/static/fixed_widelanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/message_log.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/split_alternatives.h"
#include "legacy/static/fixed_init.h"
#include "legacy/static/fixed_passes.h"
#include "legacy/static/fixed_solution.h"

namespace {

constexpr const char* kPrnListHead = "NumPrn: %d, PrnList:";
constexpr const char* kPrnListEntry = " %d";
constexpr const char* kNoIntersections =
    "No intersections found, cannot perform dual frequency fixed solution";
constexpr const char* kNoMemory = "Not enough memory";
constexpr const char* kEpochSkipped = "Epoch skipped";
constexpr const char* kRestarting = "  Restarting DF->SF conversion";
constexpr const char* kFillFailed = "Count:%d, Base: %d, NumSats: %d";
constexpr const char* kAbortedA = "L2 conversion aborted--Missing L2 measurements (A)";
constexpr const char* kAbortedB = "L2 conversion aborted--Missing L2 measurements (B)";
constexpr const char* kMissingSat = "Internal error: Missing satellite in refine process";
constexpr const char* kResetting =
    "  Resetting dual frequency conversion due to L1/L2 phase difference";
constexpr const char* kNotEnoughL2 =
    "Unable to convert dual frequency widelane ambiguities.  Not enough L2 data";
constexpr const char* kFound =
    "  Found %d out of %d epochs for converting dual frequency ambiguities";
constexpr const char* kSplitTolerance = "  Split tolerance is %0.3lf cycles over %.1lf km";
constexpr const char* kSplitCandidate =
    ">>>  N: %d, I: %d, PRN: %d, DIST: %.3lf, REL: %.2lf, dAmbL1: %.3lf, dAmbL2: %.3lf";

constexpr double kF1 = kGpsL1Freq;
constexpr double kF2 = kGpsL2Freq;
constexpr std::int32_t kWidelaneMode = 2;  // first_onthefly: the fixed-static conversion
constexpr double kMaxJump = 300.0;         // cycles between an epoch's value and its mean
constexpr std::int32_t kSplitCandidates = 3;
constexpr double kSplitNear = 0.55;  // m from the float position
constexpr double kSplitRatio = 1.1;  // the next candidate's distance over this one's
constexpr double kLastRatio = 20.0;
constexpr double kSplitTolNear = 0.4;  // cycles, below 5 km
constexpr double kSplitTolFar = 0.1;   // cycles, beyond 20 km
constexpr double kSplitTolNearKm = 5.0;
constexpr double kSplitTolFarKm = 20.0;
constexpr double kSplitTolSlope = 0.02;  // cycles per km between them
constexpr std::size_t kLineSize = 256;

bool IonoModel(const LegacyContext& c) { return c.settings.l2_noise == kL2NoiseIono; }

void LogPrnList(LegacyContext& c) {
  const otf_search_state& o = c.otf;
  char line[kLineSize];
  std::snprintf(line, sizeof line, kPrnListHead, o.searched_count);
  for (std::int32_t k = 0; k < o.searched_count && k < kListEntries; ++k) {
    // Each entry is written at the current end of the text with the room that is left; a full line
    // is cut short, not overrun.
    const std::size_t used = std::strlen(line);
    std::snprintf(line + used, sizeof line - used, kPrnListEntry, o.searched[k]);
  }
  log_message(c, line);
}

// The counts are the reference for the conversion: a later count that differs means an L2 slip
// since the snapshot.
void RememberL2Slips(const LegacyContext& c, std::uint32_t* counts) {
  for (std::size_t q = 0; q < kSatSlots; ++q) counts[q] = c.tables.channels[q].l2_slip_count;
}

void ClearSums(LegacyContext& c) {
  fixed_wl_work* work = c.fixed.wl_work.get();
  // All rows are cleared, not just the first qs_count, because a new search may leave more
  // candidates than the last. The caller must set its epoch count to 0 too, or the next mean would
  // be wrong.
  for (std::int32_t i = 0; i < kQsCandidates; ++i) {
    std::fill(std::begin(work[i].sum1), std::end(work[i].sum1), 0.0);
    std::fill(std::begin(work[i].sum2), std::end(work[i].sum2), 0.0);
  }
}

// The copy is needed because round_widelane_means overwrites the table's integers with the L1
// ones.
void CopyWidelanes(LegacyContext& c) {
  fixed_wl_work* work = c.fixed.wl_work.get();
  const qs_intersection* table = c.tables.qs_table.get();
  for (std::int32_t i = 0; i < c.tables.qs_count; ++i) {
    std::copy(std::begin(table[i].amb), std::end(table[i].amb), work[i].widelane);
  }
}

// A new widelane search at the record's epoch, its integers into the work
// area. The search leaves its candidates by RMS with the distances of the
// records they replaced; with FIX_REFINE they are ranked by distance again,
// as the split detection reads them. 0, else 1 with `aborted` logged and
// kept as the last-error text.
std::int32_t Research(LegacyContext& c, const otf_epoch_rec* rec, std::int32_t base,
                      const char* aborted) {
  std::int32_t prns[kListEntries];
  const std::int32_t n = fixed_search_prns(c, base, prns);
  if (first_onthefly(c, rec, base, n, prns, kWidelaneMode) != 0) {
    log_format(c, "%s", aborted);
    return 1;
  }
  // Ranking comes before the copy; the other way round, the work rows would hold the integers of
  // other candidates.
  if (c.settings.fix_refine != 0) rank_by_float_distance(c);
  CopyWidelanes(c);
  return 0;
}

// The epochs the conversion still needs before it may stop early: more
// averaged than a third of those not yet looked at.
bool EnoughAveraged(const LegacyContext& c, std::int32_t n, std::int32_t e) {
  // The division is in integers: with 100 epochs and e = 40 the limit is 20, so 21 averaged epochs
  // are enough and 20 are not.
  return n > (c.fixed.data_set.epoch_count - e) / 3;
}

}  // namespace

void rank_by_float_distance(LegacyContext& context) {
  qs_intersection* table = context.tables.qs_table.get();
  for (std::int32_t i = 0; i < context.tables.qs_count; ++i) {
    // The distances follow the current remote position, so they are stale once that position or
    // the table's records change.
    table[i].float_distance = EcefDistance(table[i].pos, context.remote.pos);
  }
  sort_qs_table(context, 2);
}

std::int32_t start_widelane_work(LegacyContext& context) {
  owned_table<fixed_wl_work>& work = context.fixed.wl_work;
  if (work == nullptr && !take_table(context, work, kQsCandidates)) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  // A kept work area still holds the sums of the last conversion, so it is cleared on each start.
  std::fill(work.get(), work.get() + kQsCandidates, fixed_wl_work{});
  CopyWidelanes(context);
  return 0;
}

void free_fixed_work(LegacyContext& context) { context.fixed.wl_work.reset(); }

std::int32_t add_widelane_epoch(LegacyContext& context, const otf_epoch_rec* rec, std::int32_t n) {
  const otf_search_state& o = context.otf;
  fixed_wl_work* work = context.fixed.wl_work.get();
  const bool iono = IonoModel(context);
  const std::int32_t sats = std::min(o.searched_count, static_cast<std::int32_t>(kListEntries));
  const otf_list_rec* entry[kListEntries];
  for (std::int32_t k = 0; k < sats; ++k) {
    // Finds the record's entry for each searched satellite, so that index k means the same
    // satellite in entry, widelane and the sums, whatever the record's order. A missing one
    // returns before any sum has changed.
    std::int32_t found = -1;
    for (std::int32_t j = 1; j < rec->num_sats && j < kListEntries; ++j) {
      if (rec->sats[j].prn == o.searched[k]) found = j;
    }
    if (found < 0) {
      SetLastErrorText(kMissingSat);
      return kWidelaneMissing;
    }
    entry[k] = &rec->sats[found];
  }
  // The L1 (L2) cycles that the widelane integer implies: the widelane
  // range in L1 (L2) cycles is (Nw + phiw) f1 / (f1 - f2), free of the
  // geometry, and its difference from the phase is the integer sought.
  const double to_l1 = kF1 / (kF1 - kF2), to_l2 = kF2 / (kF1 - kF2);
  // With widelane 10, obs 0.25 and dd_l1 40.0 the value is 10.25 * 4.529 - 40.0, about 6.43
  // cycles.
  const auto v1 = [&](std::int32_t i, std::int32_t k) {
    return -(entry[k]->dd_l1 - (work[i].widelane[k] + entry[k]->obs) * to_l1);
  };
  const auto v2 = [&](std::int32_t i, std::int32_t k) {
    return -(entry[k]->dd_l2 - (work[i].widelane[k] + entry[k]->obs) * to_l2);
  };
  const std::int32_t candidates = context.tables.qs_count;
  // The first epoch has no mean to compare with, and n = 0 would divide by zero.
  if (n > 0) {
    // The whole epoch is tested before anything is added, so a jump in one value leaves the sums
    // of all candidates as they were. With a sum of 1200 over 4 epochs the mean is 300, and a
    // value of 601 is a jump.
    for (std::int32_t i = 0; i < candidates; ++i) {
      for (std::int32_t k = 0; k < sats; ++k) {
        if (std::fabs(v1(i, k) - work[i].sum1[k] / n) > kMaxJump) return kWidelaneJump;
        if (iono && std::fabs(v2(i, k) - work[i].sum2[k] / n) > kMaxJump) return kWidelaneJump;
      }
    }
  }
  for (std::int32_t i = 0; i < candidates; ++i) {
    for (std::int32_t k = 0; k < sats; ++k) {
      work[i].sum1[k] += v1(i, k);
      if (iono) work[i].sum2[k] += v2(i, k);
    }
  }
  return kWidelaneAveraged;
}

double fixed_split_tolerance(double km) {
  if (km < kSplitTolNearKm) return kSplitTolNear;
  if (km > kSplitTolFarKm) return kSplitTolFar;
  // At 12 km this gives 0.4 - 7 * 0.02 = 0.26 cycles; at 20 km it reaches 0.1, so the pieces join
  // without a step.
  return kSplitTolNear - (km - kSplitTolNearKm) * kSplitTolSlope;
}

// Needs n above 0 and the sums of exactly n epochs. The sums are replaced by their means, so a
// second call without new sums would divide again.
void round_widelane_means(LegacyContext& context, std::int32_t n) {
  const proc_settings& s = context.settings;
  const otf_search_state& o = context.otf;
  fixed_wl_work* work = context.fixed.wl_work.get();
  qs_intersection* table = context.tables.qs_table.get();
  const bool iono = IonoModel(context);
  const double km = EcefDistance(context.remote.pos, context.master.pos) / 1000.0;
  const double tolerance = fixed_split_tolerance(km);
  if (s.verbose != 0) log_format(context, kSplitTolerance, tolerance, km);
  const std::int32_t sats = std::min(o.searched_count, static_cast<std::int32_t>(kListEntries));
  const std::int32_t candidates = context.tables.qs_count;
  split_set splits{};
  for (std::int32_t i = 0; i < candidates; ++i) {
    for (std::int32_t k = 0; k < sats; ++k) {
      const double mean1 = work[i].sum1[k] / n;
      work[i].sum1[k] = mean1;
      // Halves go up here, floor(x + 0.5), not away from zero.
      const std::int32_t n1 = static_cast<std::int32_t>(std::floor(mean1 + 0.5));
      table[i].amb[k] = n1;
      double mean2 = 0.0;
      if (iono) {
        mean2 = work[i].sum2[k] / n;
        work[i].sum2[k] = mean2;
        table[i].amb_l2[k] = static_cast<std::int32_t>(std::floor(mean2 + 0.5));
      }
      // Without the ionospheric model this is the L2 integer the table already held, and its
      // fraction is taken as 0 below.
      const std::int32_t n2 = table[i].amb_l2[k];
      // The split search is optional, but the rounding above is not: this test stands after it so
      // that all candidates get their integers.
      if (s.fix_refine == 0 || i >= kSplitCandidates || splits.count >= kMaxSplitAlternatives) {
        continue;
      }
      const double d1 = mean1 - n1;
      const double d2 = iono ? mean2 - n2 : 0.0;
      // The ratio reads the next row as the next nearest candidate, so the table must still be
      // sorted by distance. The last row has no successor and gets a ratio that passes.
      const double distance = table[i].float_distance;
      const double ratio =
          i + 1 == candidates ? kLastRatio : table[i + 1].float_distance / distance;
      // A candidate must be near the float position and clearly nearer than the next: 0.30 m
      // against 0.36 m is a ratio of 1.2 and passes, against 0.32 m it is 1.07 and does not. Two
      // distances of 0 give no valid ratio and are skipped.
      if (!(distance < kSplitNear && ratio > kSplitRatio)) continue;
      if (s.verbose != 0) {
        log_format(context, kSplitCandidate, splits.count, i, o.searched[k], distance, ratio, d1,
                   d2);
      }
      record_split_alternatives(context, &splits, i, k, o.searched[k], n1, n2, d1, d2, tolerance);
    }
  }
  // Added after the loop, so that the rows and the neighbour distances read above are those of the
  // original candidates.
  add_split_records(context, &splits);
}

std::int32_t convert_widelanes_fixed(LegacyContext& context) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  // Done before start_widelane_work copies the integers, so that the work rows follow the ranked
  // order.
  if (s.fix_refine != 0) rank_by_float_distance(c);
  if (s.verbose != 0) LogPrnList(c);
  if (c.tables.qs_count < 1) {
    SetLastErrorText(kNoIntersections);
    return 1;
  }
  std::uint32_t l2_slips[kSatSlots];
  RememberL2Slips(c, l2_slips);
  if (start_widelane_work(c) != 0) return 1;
  const static_data_set& set = c.fixed.data_set;
  const std::int32_t base = static_cast<std::int32_t>(set.prns[0]);
  otf_epoch_rec* rec = &c.fixed.search_epoch;
  std::int32_t n = 0, e = 0;
  for (;;) {
    bool restart = false;
    // The first pass reads nothing, as it works on the epoch that is already loaded; later passes
    // read the next one.
    if (e != 0) {
      const std::int32_t r = read_pass_epoch(c, 1, &set);
      if (r == kStaticEnd || r == kPassDataEnd) break;
      if (r == kStaticError) {
        log_message(c, kEpochSkipped);
        continue;
      }
      // Epochs that are not used are passed over without counting in e or n.
      if (r != kStaticUsed) continue;
      std::copy_n(c.tables.channels.get(), kSatSlots, c.tables.saved_channels.get());
      // The base counts towards the missing L2 as well, though it is checked apart from the
      // searched satellites.
      std::int32_t slipped = 0,
                   missing = fixed_lacks_l2(c, static_cast<std::uint32_t>(base)) ? 1 : 0;
      for (std::int32_t k = 0; k < c.otf.searched_count && k < kListEntries; ++k) {
        const std::uint32_t prn = static_cast<std::uint32_t>(c.otf.searched[k]);
        if (prn == 0 || prn >= kSatSlots) continue;
        if (prn <= static_cast<std::uint32_t>(kMaxGpsPrn) &&
            c.tables.channels[prn].l2_slip_count != l2_slips[prn])
          ++slipped;
        if (fixed_lacks_l2(c, prn)) ++missing;
      }
      if (slipped > 0 || missing > 0) {
        // With enough epochs averaged the conversion ends here on the sums so far, which do not
        // yet include this epoch.
        if (EnoughAveraged(c, n, e)) break;
        if (s.verbose != 0) log_message(c, kRestarting);
        // The new counts become the reference, or the same slip would be found again at each
        // following epoch.
        RememberL2Slips(c, l2_slips);
        ClearSums(c);
        n = 0;
        if (missing > 0) continue;
        restart = true;
      }
    }
    if (fill_otf_list(c, 1, base, c.remote.pos[0], c.remote.pos[1], c.remote.pos[2], rec) != 0) {
      log_format(c, kFillFailed, e, base, c.lists.state_count);
      return 1;
    }
    // An L2 slip changes the widelane integer, so the integers are searched anew at this epoch
    // before it is averaged.
    if (restart && Research(c, rec, base, kAbortedA) != 0) return 1;
    const std::int32_t r = add_widelane_epoch(c, rec, n);
    if (r == kWidelaneMissing) return 1;
    if (r == kWidelaneJump) {
      log_message(c, kResetting);
      // The epoch that jumped is not in the sums, so they can still be used if they cover enough
      // epochs.
      if (e != 0 && EnoughAveraged(c, n, e)) break;
      ClearSums(c);
      n = 0;
      if (Research(c, rec, base, kAbortedB) != 0) return 1;
      // This epoch served the new search and counts as looked at, but not as averaged; averaging
      // starts with the next one.
      ++e;
      continue;
    }
    ++n;
    ++e;
  }
  // Guards the division by n in round_widelane_means, and is reached with 0 when a restart is
  // followed by no further averaged epoch.
  if (n == 0) {
    SetLastErrorText(kNotEnoughL2);
    return 1;
  }
  log_format(c, kFound, n, set.epoch_count);
  round_widelane_means(c, n);
  if (s.verbose != 0) list_intersections(c, c.tables.qs_count, c.lists.epoch_time);
  // The loop has read ahead in the static data, so the set is rewound before returning to the
  // caller.
  if (rewind_static_data(c, &set) != 0) return 1;
  // The saved channels are copied again after the rewind, as they would otherwise still be those
  // of the last epoch used above.
  std::copy_n(c.tables.channels.get(), kSatSlots, c.tables.saved_channels.get());
  return 0;
}

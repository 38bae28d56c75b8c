/*
 * Widens the candidate table with variants of candidates whose integers lie near a half cycle.
 * Recording first collects the neighbouring integer pairs in a split_set, keyed by the candidate's
 * table index; a second pass then appends copies of those candidates to qs_table with the pairs
 * written in. The table must therefore keep its order between the two steps. Neither step resets
 * the set's count.
 */
#include "legacy/kar/split_alternatives.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "legacy/filter/message_log.h"

namespace {

constexpr const char* kNewL1 = "  New L1 ambiguity for PRN %d is %d";
constexpr const char* kNewL2 = "  New L2 ambiguity for PRN %d is %d";
constexpr const char* kNearHalf =
    "  Near 1/2 w/l ambiguites detected @ intersection %d on PRN(s): ";
constexpr const char* kSplitPair = "SPLIT>>PRNi=%d, Ni1=%d, Ni2=%d, PRNj=%d, Nj1=%d, Nj2=%d";

// Copies of a candidate stop short of the table's end: single copies while
// the alternatives and the count stay below it, pair copies one earlier.
constexpr std::int32_t kPairCopyLimit = kQsCandidates - 1;
constexpr std::size_t kNearHalfSize = 512;  // the header and 61 ", %d" groups fit

// The offset's sign picks the neighbour: n = 7 becomes 8 at 0.46 and 6 at -0.46.
std::int32_t StepAway(std::int32_t n, double offset) { return offset > 0.0 ? n + 1 : n - 1; }

void Add(split_set* set, std::int32_t candidate, std::int32_t sat, std::int32_t prn,
         std::int32_t n1, std::int32_t n2) {
  // A full set drops further alternatives silently.
  if (set->count >= kMaxSplitAlternatives) return;
  set->alt[set->count++] = split_alternative{candidate, sat, prn, n1, n2};
}

// Appends a copy of `source` with the alternatives' integers applied.
qs_intersection* AppendCopy(LegacyContext& c, std::int32_t source) {
  sat_tables& t = c.tables;
  qs_intersection* table = t.qs_table.get();
  // The caller must have checked for room, since the count advances unconditionally. The copy
  // keeps the source's position and RMS along with its other integers.
  qs_intersection* copy = &table[t.qs_count++];
  *copy = table[source];
  return copy;
}

void Apply(qs_intersection* rec, const split_alternative& a) {
  // A slot outside the arrays leaves the copy's integers as they were.
  if (a.sat < 0 || a.sat >= kListEntries) return;
  rec->amb[a.sat] = a.n1;
  rec->amb_l2[a.sat] = a.n2;
}

// Adds " %d" (the first PRN) or ", %d" (a PRN opening a later group).
void AppendPrn(char* text, std::size_t size, bool first, std::int32_t prn) {
  const std::size_t used = std::strlen(text);
  if (used + 1 >= size) return;
  if (first) {
    std::snprintf(text + used, size - used, " %d", prn);
  } else {
    std::snprintf(text + used, size - used, ", %d", prn);
  }
}

}  // namespace

// Records up to three alternatives to (n1, n2), which the candidate itself already holds. With
// tolerance 0.4, integers (7, 5) and offsets (0.46, -0.45) give (8, 5), (7, 4) and (8, 4); if only
// d1 exceeds the tolerance, just (8, 5).
void record_split_alternatives(LegacyContext& context, split_set* set, std::int32_t candidate,
                               std::int32_t sat, std::int32_t prn, std::int32_t n1, std::int32_t n2,
                               double d1, double d2, double tolerance) {
  const bool verbose = context.settings.verbose != 0;
  const bool split1 = std::fabs(d1) > tolerance;
  const bool split2 = std::fabs(d2) > tolerance;
  // Add checks the count too; testing it here keeps the log from naming an alternative that was
  // dropped.
  if (split1 && set->count < kMaxSplitAlternatives) {
    Add(set, candidate, sat, prn, StepAway(n1, d1), n2);
    if (verbose) log_format(context, kNewL1, prn, StepAway(n1, d1));
  }
  if (split2 && set->count < kMaxSplitAlternatives) {
    Add(set, candidate, sat, prn, n1, StepAway(n2, d2));
    if (verbose) log_format(context, kNewL2, prn, StepAway(n2, d2));
  }
  if (split1 && split2) Add(set, candidate, sat, prn, StepAway(n1, d1), StepAway(n2, d2));
}

void add_split_records(LegacyContext& context, const split_set* set) {
  if (set == nullptr || set->count < 1 || context.tables.qs_table == nullptr) return;
  const bool verbose = context.settings.verbose != 0;
  // Taken before anything is appended, so the copies are not split again.
  const std::int32_t candidates = context.tables.qs_count;
  const std::int32_t recorded =
      set->count < kMaxSplitAlternatives ? set->count : kMaxSplitAlternatives;
  for (std::int32_t m = 0; m < candidates; ++m) {
    // The alternatives of m in recorded order, grouped by runs of one PRN.
    std::int32_t mine[kMaxSplitAlternatives];
    std::int32_t group_of[kMaxSplitAlternatives];
    std::int32_t count = 0, groups = 0;
    char text[kNearHalfSize];
    std::snprintf(text, sizeof text, kNearHalf, m);
    for (std::int32_t i = 0; i < recorded; ++i) {
      if (set->alt[i].candidate != m) continue;
      if (count == 0) {
        AppendPrn(text, sizeof text, true, set->alt[i].prn);
        ++groups;
      } else if (set->alt[i].prn != set->alt[mine[count - 1]].prn) {
        // Only the previous alternative's PRN is compared, so one satellite's alternatives must be
        // recorded consecutively for a candidate; otherwise they form two groups and get paired
        // with each other.
        AppendPrn(text, sizeof text, false, set->alt[i].prn);
        ++groups;
      }
      group_of[count] = groups - 1;
      mine[count++] = i;
    }
    // All single copies of a candidate are made or none.
    if (count > 0 && count + context.tables.qs_count < kQsCandidates) {
      log_message(context, text);
      for (std::int32_t i = 0; i < count; ++i) Apply(AppendCopy(context, m), set->alt[mine[i]]);
    }
    // Pair copies: every two groups, earlier then later, each alternative
    // of the one with each of the other.
    for (std::int32_t g1 = 0; g1 + 1 < groups; ++g1) {
      // Groups of 3 and 1 alternatives give 4 single and 3 pair copies. Alternatives within a
      // group are never paired, as they set the same satellite's integers.
      for (std::int32_t g2 = g1 + 1; g2 < groups; ++g2) {
        for (std::int32_t i = 0; i < count; ++i) {
          if (group_of[i] != g1) continue;
          for (std::int32_t j = 0; j < count; ++j) {
            if (group_of[j] != g2) continue;
            // Ends the whole pass, so later candidates get no copies either.
            if (context.tables.qs_count >= kPairCopyLimit) return;
            const split_alternative& a = set->alt[mine[i]];
            const split_alternative& b = set->alt[mine[j]];
            qs_intersection* copy = AppendCopy(context, m);
            Apply(copy, a);
            Apply(copy, b);
            if (verbose) log_format(context, kSplitPair, a.prn, a.n1, a.n2, b.prn, b.n1, b.n2);
          }
        }
      }
    }
  }
}

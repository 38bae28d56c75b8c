/*
 * Keeps one snapshot of the float filter so that an epoch can be run again from the state it
 * started with. Storage is allocated once by alloc_mirrors, which must have returned 0 before the
 * two copy functions run, since they write into and read from that storage without a check.
 */
#include "legacy/filter/repair_mirror.h"

#include <algorithm>

#include "gnss/core/last_error.h"
#include "legacy/filter/sat_tables.h"

namespace {

// Failure texts, each with its trailing blank.
constexpr const char* kNoMirror1 = "Error: Not enough memory in mirror1 ";
constexpr const char* kNoMirror2 = "Error: Not enough memory in mirror2 ";
constexpr const char* kNoMirror3 = "Error: Not enough memory in mirror3 ";

// Goes row by row because both matrices are reached through row pointers; copying the pointers
// alone would leave the mirror sharing its rows with the live matrix.
void CopyMatrix(double** from, double** to) {
  for (int i = 0; i < kMaxStates; ++i) std::copy_n(from[i], kMaxStates, to[i]);
}

}  // namespace

std::int32_t alloc_mirrors(LegacyContext& context) {
  // Cleared before the first allocation, so it is empty even when 1 is returned.
  context.repair.post_filter = {};
  repair_mirror& m = context.mirror;
  if (alloc_sat_table(context, m.mirror1, kSatSlots, "satellite") == nullptr) {
    SetLastErrorText(kNoMirror1);
    return 1;
  }
  if (!take_matrix(context, m.mirror2, kMaxStates, kMaxStates)) {
    SetLastErrorText(kNoMirror2);
    return 1;
  }
  if (!take_matrix(context, m.mirror3, kMaxStates, kMaxStates)) {
    SetLastErrorText(kNoMirror3);
    return 1;
  }
  return 0;
}

void save_mirror(LegacyContext& context) {
  repair_mirror& m = context.mirror;
  std::copy_n(context.tables.channels.get(), kSatSlots, m.mirror1.get());
  m.remote = context.remote;
  m.gln_time_offset = context.filter.gln_time_offset;
  std::copy_n(context.filter.state_corr, kMaxStates, m.state_corr);
  CopyMatrix(context.matrices.P.get(), m.mirror2.get());
  CopyMatrix(context.matrices.P_post.get(), m.mirror3.get());
}

// The mirror itself stays unchanged, so several trials of one epoch can each start from the same
// state.
void restore_mirror(LegacyContext& context) {
  const repair_mirror& m = context.mirror;
  std::copy_n(m.mirror1.get(), kSatSlots, context.tables.channels.get());
  context.remote = m.remote;
  context.filter.gln_time_offset = m.gln_time_offset;
  std::copy_n(m.state_corr, kMaxStates, context.filter.state_corr);
  // P+ = P follows the copy back, so both take the mirrored P.
  CopyMatrix(m.mirror2.get(), context.matrices.P.get());
  CopyMatrix(m.mirror2.get(), context.matrices.P_post.get());
}

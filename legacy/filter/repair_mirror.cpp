#include "legacy/filter/repair_mirror.h"

#include "gnss/core/last_error.h"
#include "legacy/filter/sat_tables.h"

namespace {

// Failure texts, each with its trailing blank.
constexpr const char* kNoMirror1 = "Error: Not enough memory in mirror1 ";
constexpr const char* kNoMirror2 = "Error: Not enough memory in mirror2 ";
constexpr const char* kNoMirror3 = "Error: Not enough memory in mirror3 ";

}  // namespace

std::int32_t alloc_mirrors(LegacyContext& context) {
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

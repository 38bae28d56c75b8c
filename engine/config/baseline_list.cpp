/*
 * Packs each master and remote pair into one word; master 1 with remote 2 gives 2 x 65536 + 1 =
 * 131073.
 */
#include "engine/config/baseline_list.h"

std::int32_t BuildBaselineList(std::int32_t masters, std::int32_t remotes, std::uint32_t* words) {
  std::int32_t count = 0;
  for (std::int32_t m = 0; m < masters; ++m) {
    for (std::int32_t r = 0; r < remotes; ++r) {
      if (count == kMaxBaselines) return count;
      words[count++] = (static_cast<std::uint32_t>(r) << 16) | static_cast<std::uint32_t>(m);
    }
  }
  return count;
}

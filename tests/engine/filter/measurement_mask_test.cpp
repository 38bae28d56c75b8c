#include "engine/filter/measurement_mask.h"

#include <gtest/gtest.h>

namespace {

// Bits from the group table: C/A 1, phase 2, Doppler 4, P2 16, dynamics 128.
struct MaskCase {
  std::int32_t useDoppler;
  std::uint32_t codeOnly;
  std::uint32_t usePCode;
  std::int32_t dynamicsMode;
  std::uint32_t expected;
};

TEST(GetMeasurementMask, GroupsFollowTheProcessingOptions) {
  const MaskCase cases[] = {
      {0, 1, 0, 0, 1u},                   // code only: C/A alone
      {0, 0, 0, 0, 1u | 2u},              // single-frequency carrier
      {1, 0, 0, 0, 1u | 2u | 4u},         // with Doppler
      {0, 0, 1, 0, 1u | 2u | 16u},        // dual frequency with P code: P2, never P1
      {0, 0, 0, 1, 1u | 2u | 128u},       // dynamics on
      {0, 0, 0, -1, 1u | 2u},             // an unresolved AUTO is not on
      {1, 1, 1, 1, 1u | 4u | 16u | 128u}  // code only drops only the carrier
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(GetMeasurementMask(c.useDoppler, c.codeOnly, c.usePCode, c.dynamicsMode), c.expected)
        << c.useDoppler << " " << c.codeOnly << " " << c.usePCode << " " << c.dynamicsMode;
  }
}

}  // namespace

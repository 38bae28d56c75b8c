// The host header as a C host and the C++ engines see it: the bytes that code
// compiled as C writes through field names stand at the byte offsets of the
// published structure tables, on this target's pointer size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "interface/talvo.h"
#include "tests/interface/header_c_fill.h"

namespace {

template <typename T>
T ReadAt(const void* base, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
  return value;
}

constexpr bool kPointers64 = sizeof(void*) == 8;

TEST(HeaderLayout, SizesAgreeBetweenCAndCxx) {
  std::size_t c_sizes[6] = {};
  StructSizesFromC(c_sizes);
  // 1104, 3596, 56, 312 (320 with 8-byte pointers), 64 and 344 bytes.
  const std::size_t expected[6] = {1104, 3596, 56, kPointers64 ? 320u : 312u, 64, 344};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c_sizes[i], expected[i]) << "structure " << i;
  EXPECT_EQ(TALVO_RESULT_STRUCT_SIZE, expected[3]);
}

TEST(HeaderLayout, ConfigurationFieldsAtTheirOffsets) {
  talvo_config_struct config;
  FillConfigFromC(&config);
  EXPECT_EQ(ReadAt<std::uint32_t>(&config, 0), 1104u);
  EXPECT_EQ(ReadAt<double>(&config, 8), 7.0);
  EXPECT_EQ(ReadAt<std::uint32_t>(&config, 16), 6u);
  EXPECT_EQ(ReadAt<std::uint32_t>(&config, 544), 2u);
  EXPECT_EQ(ReadAt<std::uint32_t>(&config, 548), 1u);
  EXPECT_EQ(ReadAt<std::uint32_t>(&config, 560), 2u);
  // The text pointer at 280; the message and residual callbacks at 828 and
  // 848 with 4-byte pointers, 832 and 872 with 8-byte ones.
  EXPECT_EQ(ReadAt<const char*>(&config, 280), config.cfgText);
  const std::size_t message_at = kPointers64 ? 832 : 828;
  const std::size_t resid_at = kPointers64 ? 872 : 848;
  EXPECT_EQ(ReadAt<MessageFuncType>(&config, message_at), config.MessageFunc);
  EXPECT_EQ(ReadAt<ResidValueFuncType>(&config, resid_at), config.ResidValueFunc);
  EXPECT_NE(config.MessageFunc, nullptr);
}

TEST(HeaderLayout, SolutionDoublesAtOffsetsFourModEight) {
  talvo_solution_struct solution;
  FillSolutionFromC(&solution);
  EXPECT_EQ(ReadAt<std::uint32_t>(&solution, 0), 3596u);
  EXPECT_EQ(ReadAt<double>(&solution, 3284), 1.25);
  EXPECT_EQ(ReadAt<double>(&solution, 3292), 2.5);
  EXPECT_EQ(ReadAt<double>(&solution, 3300), 3.75);
  EXPECT_EQ(ReadAt<double>(&solution, 3324), 1.875);
  // Last covariance element of the state snapshot at 1360: 1360 + 56 + 35 x 8.
  EXPECT_EQ(ReadAt<double>(&solution, 1360 + 56 + 35 * 8), 6.5);
  // Satellite entry 23 starts at 1760 + 23 x 56; its lock time at +40.
  EXPECT_EQ(ReadAt<double>(&solution, 1760 + 23 * 56 + 40), 42.0);
  // The fix-age words of entry 0 share those bytes.
  EXPECT_EQ(ReadAt<std::uint32_t>(&solution, 1760 + 40), 7u);
  EXPECT_EQ(ReadAt<std::uint32_t>(&solution, 1760 + 44), 9u);
}

TEST(HeaderLayout, ResultRecordAndItsSatellites) {
  talvo_result_sat_struct sat;
  FillResultSatFromC(&sat);
  EXPECT_EQ(ReadAt<std::int32_t>(&sat, 0), 5);
  EXPECT_EQ(ReadAt<double>(&sat, 44), 0.0125);
  EXPECT_EQ(ReadAt<std::uint32_t>(&sat, 60), 1u);

  talvo_result_struct result;
  FillResultFromC(&result, &sat);
  EXPECT_EQ(ReadAt<std::uint32_t>(&result, 0), TALVO_RESULT_STRUCT_SIZE);
  EXPECT_EQ(ReadAt<std::uint32_t>(&result, 4), 4u);
  EXPECT_EQ(ReadAt<double>(&result, 296), 345600.5);
  EXPECT_EQ(ReadAt<std::int32_t>(&result, 304), 1);
  EXPECT_EQ(ReadAt<const talvo_result_sat_struct*>(&result, kPointers64 ? 312 : 308), &sat);
}

}  // namespace

// The broadcast ephemerides of 2010-07-02 (GPS week 1590, day 5) in the
// keyword form: one GpsIon record (GPS-UTC 15 s, both sets of ionosphere
// terms) and 422 GpsEph records of PRNs 1-32, TOE 432000 s to 518384 s, no
// two with the same PRN and TOE (counted in the file itself).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "gnss/ephem/ephemeris_store.h"
#include "tests/gnss/ephem/epp_fixture.h"
#include "tests/support/data_skip.h"

namespace {

using ephem_test::EphemerisTest;
using ephem_test::HasMessage;

class RealEppTest : public EphemerisTest {
 protected:
  void SetUp() override {
    EphemerisTest::SetUp();
    path_ = std::string(TALVO_DATA_DIR) + "/brdc1830.epp";
    if (!std::filesystem::exists(path_)) GTEST_SKIP() << test_support::MissingDataText(path_);
  }
  std::string path_;
};

TEST_F(RealEppTest, LoadsTheDay) {
  ASSERT_EQ(store_.LoadEppFile(path_.c_str(), 1), 0) << store_.MessageText();
  EXPECT_TRUE(
      HasMessage("    Detected 422 GpsEph, 0 GlonassEph, 1 GpsIono and 0 GpsAlmanac records"));
  EXPECT_TRUE(HasMessage("    Loaded 422 unique GPS and 0 unique GLONASS ephemerides"));
  EXPECT_EQ(store_.GpsCount(), 422);
  EXPECT_EQ(store_.GlonassCount(), 0);

  const GpsIonTerms& ion = store_.IonTerms();
  EXPECT_EQ(ion.flags, kIonHasUtc | kIonHasAlpha | kIonHasBeta);
  EXPECT_EQ(ion.utc_offset, 15);
  EXPECT_EQ(store_.UtcOffset(), 15);
  const double alpha[4] = {4.657e-09, 1.49e-08, -5.96e-08, -1.192e-07};
  const double beta[4] = {8.192e+04, 8.192e+04, -6.554e+04, -5.243e+05};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ion.alpha[i], alpha[i]);
    EXPECT_EQ(ion.beta[i], beta[i]);
  }

  // Week 1590 starts at 961632000 full GPS seconds: 424800 s (the first TOE
  // 432000 less 7200 s) to 518384 s (the last TOE).
  std::int32_t count = 0;
  double first = 0.0;
  double last = 0.0;
  store_.GetGpsTimeSpan(&count, &first, &last);
  EXPECT_EQ(count, 422);
  EXPECT_EQ(first, 962056800.0);
  EXPECT_EQ(last, 962150384.0);

  // PRNs in the order they first appear in the file.
  std::int32_t prns[40] = {};
  store_.ListPrns(&count, prns, 40);
  const std::int32_t expected[] = {1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 18,
                                   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 3,  14};
  ASSERT_EQ(count, 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(prns[i], expected[i]);

  // The records of G02 at TOE 432000 and 439200 (references 428400 and
  // 435600): the nearest one, with and without the week.
  const GpsEphRecord* r = store_.FindGpsEph(2, 431000.0, 1590);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->toe, 432000);
  EXPECT_EQ(r->sqrt_a, 5.153599946980e+03);
  r = store_.FindGpsEph(2, 437000.0, -1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->toe, 439200);
  // 228400 s before the first reference: beyond the 14400 s window.
  EXPECT_EQ(store_.FindGpsEph(2, 200000.0, 1590), nullptr);
}

}  // namespace

// The carrier corrections of a receiver antenna: the L2 offset and the
// profile's pattern in either sense, with absent carriers left alone.
#include "gnss/antenna/antenna_carrier.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gnss/antenna/antenna_profile.h"

namespace {

// A maker's profile of two rows, 0 and 60 degrees: at 30 degrees it gives
// (hand interpolation) 7 mm on L1 (third column) and 5 mm on L2.
AntennaProfile TwoRowProfile() {
  AntennaProfile p{};
  p.origin = kAntennaOriginMaker;
  p.NumCorr = 2;
  p.Corr[0][0] = 0.0, p.Corr[0][1] = 2.0, p.Corr[0][2] = 4.0;
  p.Corr[1][0] = 60.0, p.Corr[1][1] = 8.0, p.Corr[1][2] = 10.0;
  return p;
}

// Elevation 30 degrees (sin 0.5), wavelengths 0.2 m and 0.25 m, L2 offset
// 0.1 m: the offset moves L2 by 0.5 x 0.1 / 0.25 = 0.2 cycles, the pattern
// L1 by 0.007 / 0.2 = 0.035 and L2 by 0.005 / 0.25 = 0.02 cycles.
// Tolerance 1e-12 cycles.
TEST(CorrectCarriersForAntenna, OffsetThenPatternByHand) {
  const AntennaProfile profile = TwoRowProfile();
  const struct {
    const char* what;
    const AntennaProfile* profile;
    std::int32_t pattern;
    double offset, l1_in, l2_in, l1, l2;
  } cases[] = {
      {"pattern taken out", &profile, 1, 0.1, 100.0, 80.0, 99.965, 79.78},
      {"pattern put in", &profile, -1, 0.1, 100.0, 80.0, 100.035, 79.82},
      {"pattern off", &profile, 0, 0.1, 100.0, 80.0, 100.0, 79.8},
      {"no profile", nullptr, 1, 0.1, 100.0, 80.0, 100.0, 79.8},
      {"no L2", &profile, 1, 0.1, 100.0, 0.0, 99.965, 0.0},
      // Below 0.01 cycles L2 counts as absent for the offset, not for the
      // pattern, which only skips an L2 of exactly 0.
      {"L2 of 0.005", &profile, 1, 0.1, 100.0, 0.005, 99.965, -0.015},
      {"L2 of -80", nullptr, 0, 0.1, 100.0, -80.0, 100.0, -80.2},
      {"no offset", &profile, 1, 0.0, 100.0, 80.0, 99.965, 79.98},
  };
  const double elevation = std::asin(0.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CarrierAntenna antenna{c.profile, c.offset, c.pattern};
    double l1 = c.l1_in, l2 = c.l2_in;
    CorrectCarriersForAntenna(antenna, elevation, 0.2, 0.25, &l1, &l2);
    EXPECT_NEAR(l1, c.l1, 1e-12);
    EXPECT_NEAR(l2, c.l2, 1e-12);
  }
}

}  // namespace

// Parameter transforms against a published example and hand computations.
#include "gnss/datum/convert_params.h"

#include <gtest/gtest.h>

namespace {

constexpr double kArcSec = 4.84813681109536e-06;  // rad, pi / 648000

ConvertParams Params(std::uint32_t flags) {
  ConvertParams p{};
  p.flags = flags;
  return p;
}

TEST(ApplyConvertParams, ThreeParametersShiftByTheOffsets) {
  ConvertParams p = Params(kParamOffsets);
  p.dx = -87.0;
  p.dy = -98.0;
  p.dz = -121.0;
  const double in[3] = {4000000.0, 300000.0, 5000000.0};
  double out[3];
  ApplyConvertParams(p, in, out, 2400);
  EXPECT_EQ(out[0], 4000000.0 - 87.0);
  EXPECT_EQ(out[1], 300000.0 - 98.0);
  EXPECT_EQ(out[2], 5000000.0 - 121.0);

  ConvertParams inv;
  InvertConvertParams(p, &inv);
  double back[3];
  ApplyConvertParams(inv, out, back, 2400);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i], in[i]);
}

TEST(ApplyConvertParams, NoComponentsLeaveThePoint) {
  const double in[3] = {1.5, -2.5, 3.5};
  double out[3];
  ApplyConvertParams(Params(0), in, out, 2400);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], in[i]);
}

TEST(ApplyConvertParams, RotationAboutXTurnsYIntoZ) {
  // rx = 1 arc-second on (0, a, 0): the point moves a x 1" (30.92 m) along +z,
  // along -z with the sign flag (hand computation).
  struct Case {
    std::int32_t sign;
    double dz;
  };
  for (const Case& c : {Case{0, 6378137.0 * kArcSec}, Case{1, -6378137.0 * kArcSec}}) {
    ConvertParams p = Params(kConvert7Param);
    p.rx = 1.0;
    p.rotation_sign = c.sign;
    const double in[3] = {0.0, 6378137.0, 0.0};
    double out[3];
    ApplyConvertParams(p, in, out, 2400);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], 6378137.0, 1e-9);
    EXPECT_NEAR(out[2], c.dz, 1e-9);
  }
}

TEST(ApplyConvertParams, PublishedSevenParameterExample) {
  // EPSG Guidance Note 7-2, position-vector transformation WGS 72 to WGS 84:
  // tz = +4.5 m, rz = +0.554", ds = +0.219 ppm. The point
  // (3657660.66, 255768.55, 5201382.11) m becomes
  // (3657660.78, 255778.43, 5201387.75) m (published to the centimetre).
  ConvertParams p = Params(kConvert7Param);
  p.dz = 4.5;
  p.rz = 0.554;
  p.scale = 0.219;
  const double in[3] = {3657660.66, 255768.55, 5201382.11};
  double out[3];
  ApplyConvertParams(p, in, out, 1200);
  EXPECT_NEAR(out[0], 3657660.78, 0.006);
  EXPECT_NEAR(out[1], 255778.43, 0.006);
  EXPECT_NEAR(out[2], 5201387.75, 0.006);

  // The inverted parameters take it back to well below a millimetre (the
  // inverse is exact to first order; the rest is ~ scale x angle x radius).
  ConvertParams inv;
  InvertConvertParams(p, &inv);
  double back[3];
  ApplyConvertParams(inv, out, back, 1200);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], in[i], 1e-4);
}

TEST(ApplyConvertParams, RotationRatesFollowTheWeekEpoch) {
  // rate about x 1"/yr (RotVel 1000 mas/yr) from 2020.0 on (0, a, 0): the
  // point moves (epoch - 2020) x a x 1" along +z. Epoch of a week w (full
  // weeks): 1980.0164 + w x 604800 / (365.25 x 86400) years.
  ConvertParams p = Params(kConvert10Param);
  p.rate_x = 1.0;
  p.ref_year = 2020.0;
  const double in[3] = {0.0, 6378137.0, 0.0};
  struct Case {
    std::int32_t week;
    double years;  // epoch - 2020 by hand; 0 when no rates apply
  };
  const Case cases[] = {
      {-1, 0.0},          // no week: no rates
      {2400, 6.0122932},  // 2026-01-04: 1980.0164 + 45.9958932
      {450, 1474 * 604800.0 / 31557600.0 + 1980.0164 - 2020.0},  // ten-bit week + 1024
      {6300, 0.0},                                               // beyond 2100
      {1, 1025 * 604800.0 / 31557600.0 + 1980.0164 - 2020.0},    // 1999.66, before 2020
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.week);
    double out[3];
    ApplyConvertParams(p, in, out, c.week);
    EXPECT_NEAR(out[2], c.years * 6378137.0 * kArcSec, 1e-5);
    EXPECT_NEAR(out[1], 6378137.0, 1e-6);
  }
}

TEST(InvertConvertParams, NegatesOffsetsAndScaleAndTurnsRotationSense) {
  ConvertParams p = Params(kConvert10Param);
  p.dx = 1.0;
  p.dy = -2.0;
  p.dz = 3.0;
  p.scale = 0.5;
  p.rx = 0.1;
  p.rate_z = 0.02;
  p.ref_year = 2010.0;
  ConvertParams inv;
  InvertConvertParams(p, &inv);
  EXPECT_EQ(inv.flags, p.flags);
  EXPECT_EQ(inv.dx, -1.0);
  EXPECT_EQ(inv.dy, 2.0);
  EXPECT_EQ(inv.scale, -0.5);
  EXPECT_EQ(inv.rx, 0.1);
  EXPECT_EQ(inv.rotation_sign, 1);
  EXPECT_EQ(inv.rate_z, 0.02);
  EXPECT_EQ(inv.ref_year, 2010.0);
  ConvertParams twice;
  InvertConvertParams(inv, &twice);
  EXPECT_EQ(twice.rotation_sign, 0);
  EXPECT_EQ(twice.dx, 1.0);
}

}  // namespace

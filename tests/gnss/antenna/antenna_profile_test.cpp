#include "gnss/antenna/antenna_profile.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

struct Row {
  double elevation, second, third;
};

AntennaProfile MakeProfile(std::initializer_list<Row> rows, std::int32_t origin = 1) {
  AntennaProfile p{};
  p.origin = origin;
  for (const Row& r : rows) {
    p.Corr[p.NumCorr][0] = r.elevation;
    p.Corr[p.NumCorr][1] = r.second;
    p.Corr[p.NumCorr][2] = r.third;
    ++p.NumCorr;
  }
  return p;
}

// Hand interpolation of the rows: the first output follows the third column,
// the second output the second column, both from mm to m. Tolerance 1e-12 m.
TEST(GetAntennaElevCorrection, InterpolatesBetweenRowsAndIsZeroOutside) {
  const AntennaProfile p = MakeProfile({{0.0, 0.0, 0.0}, {10.0, 5.0, 10.0}, {20.0, 15.0, 30.0}});
  struct Case {
    double elevation, l1, l2;
  };
  const Case cases[] = {
      {15.0, 0.020, 0.010},  // halfway between 10 and 30 mm, and 5 and 15 mm
      {10.0, 0.010, 0.005},  // on a row
      {2.5, 0.0025, 0.00125}, {0.0, 0.0, 0.0}, {20.0, 0.030, 0.015},  // last row
      {25.0, 0.0, 0.0},                                               // above the rows
      {-1.0, 0.0, 0.0},                                               // below the rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elevation);
    double l1 = -1.0, l2 = -1.0;
    GetAntennaElevCorrection(&p, c.elevation, &l1, &l2);
    EXPECT_NEAR(l1, c.l1, 1e-12);
    EXPECT_NEAR(l2, c.l2, 1e-12);
  }
}

TEST(GetAntennaElevCorrection, RowsOfEqualElevationAreSteppedOver) {
  // The pair (10, 10) has no width: 15 degrees lies in (10, 20) with the
  // second 10-degree row, halfway between 50 and 70 mm.
  const AntennaProfile p =
      MakeProfile({{0.0, 0.0, 0.0}, {10.0, 0.0, 10.0}, {10.0, 0.0, 50.0}, {20.0, 0.0, 70.0}});
  double l1 = 0.0, l2 = 0.0;
  GetAntennaElevCorrection(&p, 15.0, &l1, &l2);
  EXPECT_NEAR(l1, 0.060, 1e-12);
  GetAntennaElevCorrection(&p, 10.0, &l1, &l2);  // first pair (0, 10) holds 10 degrees
  EXPECT_NEAR(l1, 0.010, 1e-12);
}

TEST(GetAntennaElevCorrection, ZerosWithoutUsableProfile) {
  const AntennaProfile generic = MakeProfile({{0.0, 1.0, 1.0}, {90.0, 2.0, 2.0}}, 0);
  const AntennaProfile one_row = MakeProfile({{0.0, 1.0, 1.0}});
  for (const AntennaProfile* p :
       {static_cast<const AntennaProfile*>(nullptr), &generic, &one_row}) {
    double l1 = -1.0, l2 = -1.0;
    GetAntennaElevCorrection(p, 45.0, &l1, &l2);
    EXPECT_EQ(l1, 0.0);
    EXPECT_EQ(l2, 0.0);
  }
}

}  // namespace

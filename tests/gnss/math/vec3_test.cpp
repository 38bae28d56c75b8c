// The double[3] helpers against hand-computed values.
#include "gnss/math/vec3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Vec3, DifferenceAndDotByHand) {
  double a[3] = {5.0, -1.0, 2.5};
  const double b[3] = {2.0, 3.0, -0.5};
  EXPECT_EQ(Dot3(a, b), 10.0 - 3.0 - 1.25);  // 5.75, exact in binary
  Difference3(a, b, a);                      // into one of its inputs
  EXPECT_EQ(a[0], 3.0);
  EXPECT_EQ(a[1], -4.0);
  EXPECT_EQ(a[2], 3.0);
}

// 3-4-12 is a Pythagorean quadruple: the distance is 13 m exactly, either
// way round and in both forms.
TEST(Vec3, DistanceOfAPythagoreanQuadruple) {
  const double a[3] = {1.0e6 + 3.0, -2.0e6 + 4.0, 6.0e6 + 12.0};
  const double b[3] = {1.0e6, -2.0e6, 6.0e6};
  EXPECT_EQ(EcefDistance(a, b), 13.0);
  EXPECT_EQ(EcefDistance(b, a), 13.0);
  EXPECT_EQ(EcefHypotDistance(a, b), 13.0);
}

// Components of 1e200 overflow their squares: the sum of squares gives
// infinity, hypot the finite sqrt(3) 1e200.
TEST(Vec3, HypotFormScalesAgainstOverflow) {
  const double a[3] = {1.0e200, 1.0e200, 1.0e200};
  const double origin[3] = {0.0, 0.0, 0.0};
  EXPECT_TRUE(std::isinf(EcefDistance(a, origin)));
  EXPECT_NEAR(EcefHypotDistance(a, origin) / 1.0e200, std::sqrt(3.0), 1e-15);
}

}  // namespace

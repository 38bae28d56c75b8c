/*
 * Gives the straight-line distance between two points in two ways; differences of 3, 4 and 12 give
 * 13.
 */
#include "gnss/math/vec3.h"

#include <cmath>

double EcefDistance(const double a[3], const double b[3]) {
  const double dx = a[0] - b[0];
  const double dy = a[1] - b[1];
  const double dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double EcefHypotDistance(const double a[3], const double b[3]) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

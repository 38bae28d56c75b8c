#include "gnss/math/geodesy.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/constants.h"

namespace {

// A latitude pass that moves less than this has converged, rad.
constexpr double kLatitudeTolerance = 1e-10;
// Latitude passes at most: each pass shrinks the error by about e^2 (1/150
// on the earth), so a handful suffice; the limit only guards odd input.
constexpr int kMaxLatitudePasses = 20;
// Vincenty: convergence of the auxiliary longitude, rad, and steps at most.
constexpr double kLambdaTolerance = 1e-12;
constexpr int kMaxLambdaSteps = 10;

}  // namespace

void GeodeticToEcef(double a, double b, double latitude, double longitude, double height, double* x,
                    double* y, double* z) {
  const double e2 = (a * a - b * b) / (a * a);
  const double sinLat = std::sin(latitude);
  const double cosLat = std::cos(latitude);
  const double n = a / std::sqrt(1.0 - e2 * sinLat * sinLat);
  *x = (n + height) * cosLat * std::cos(longitude);
  *y = (n + height) * cosLat * std::sin(longitude);
  *z = ((1.0 - e2) * n + height) * sinLat;
}

std::int32_t EcefToGeodetic(double x, double y, double z, double a, double b, double* latitude,
                            double* longitude, double* height) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(a) ||
      !std::isfinite(b) || !(a > 0.0) || !(b > 0.0)) {
    *latitude = *longitude = *height = 0.0;
    return 1;
  }
  if (x == 0.0 && y == 0.0) {
    // On the polar axis the longitude is undefined and p / cos(lat) is 0/0.
    *latitude = z < 0.0 ? -kPi / 2.0 : kPi / 2.0;
    *longitude = 0.0;
    *height = std::fabs(z) - b;
    return 0;
  }
  const double e2 = (a * a - b * b) / (a * a);
  const double p = std::hypot(x, y);
  double lat = std::atan2(z, (1.0 - e2) * p);
  double h = 0.0;
  for (int pass = 0; pass < kMaxLatitudePasses; ++pass) {
    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    const double n = a / std::sqrt(1.0 - e2 * sinLat * sinLat);
    // Height along the normal: p cos(lat) + z sin(lat) - a^2 / N equals
    // p / cos(lat) - N at the solution, but stays well conditioned near the
    // poles, where cos(lat) loses its relative accuracy.
    h = p * cosLat + z * sinLat - a * a / n;
    const double next = std::atan2(z, (1.0 - e2 * n / (n + h)) * p);
    const bool done = std::fabs(lat - next) < kLatitudeTolerance;
    if (done) break;
    lat = next;
  }
  *latitude = lat;
  *longitude = std::atan2(y, x);
  *height = h;
  return 0;
}

std::int32_t GeodeticInverse(double b, double f, double ep2, double latitude1, double longitude1,
                             double latitude2, double longitude2, double* azimuth12,
                             double* azimuth2, double* distance) {
  // Reduced latitudes on the auxiliary sphere.
  const double u1 = std::atan((1.0 - f) * std::tan(latitude1));
  const double u2 = std::atan((1.0 - f) * std::tan(latitude2));
  const double sinU1 = std::sin(u1), cosU1 = std::cos(u1);
  const double sinU2 = std::sin(u2), cosU2 = std::cos(u2);
  const double l = longitude2 - longitude1;

  double lambda = l;
  double sinSigma = 0.0, cosSigma = 0.0, sigma = 0.0, cos2Alpha = 0.0, cos2SigmaM = 0.0;
  bool converged = false;
  for (int step = 0; step < kMaxLambdaSteps; ++step) {
    const double sinLambda = std::sin(lambda);
    const double cosLambda = std::cos(lambda);
    const double t1 = cosU2 * sinLambda;
    const double t2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(t1 * t1 + t2 * t2);
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    if (sinSigma == 0.0 && cosSigma > 0.0) {
      // Coincident points: the azimuth is 0/0; report a zero-length line.
      *azimuth12 = 0.0;
      *azimuth2 = 0.0;
      *distance = 0.0;
      return 1;
    }
    sigma = std::atan2(sinSigma, cosSigma);
    // Rounding can put |sin alpha| a hair above 1, where asin has no value.
    const double sinAlpha = std::clamp(cosU1 * cosU2 * sinLambda / sinSigma, -1.0, 1.0);
    const double cosAlpha = std::cos(std::asin(sinAlpha));
    cos2Alpha = cosAlpha * cosAlpha;
    // On the equator cos^2 alpha is tiny but not zero in doubles (cos of
    // asin(1) is 6e-17) and sin U1 sin U2 is 0, so this term vanishes
    // and the line comes out as the arc a * dL.
    cos2SigmaM = cosSigma - 2.0 * sinU1 * sinU2 / cos2Alpha;
    const double c = f / 16.0 * cos2Alpha * (4.0 + f * (4.0 - 3.0 * cos2Alpha));
    const double next =
        l + (1.0 - c) * f * sinAlpha *
                (sigma + c * sinSigma *
                             (cos2SigmaM + c * cosSigma * (2.0 * cos2SigmaM * cos2SigmaM - 1.0)));
    // A NaN step never passes this test, so nearly antipodal points fail.
    if (std::fabs(lambda - next) <= kLambdaTolerance) {
      converged = true;
      break;
    }
    lambda = next;
  }
  if (!converged) return 0;

  const double uu = cos2Alpha * ep2;
  const double bigA = 1.0 + uu / 16384.0 * (4096.0 + uu * (-768.0 + uu * (320.0 - 175.0 * uu)));
  const double bigB = uu / 1024.0 * (256.0 + uu * (-128.0 + uu * (74.0 - 47.0 * uu)));
  const double deltaSigma =
      bigB * sinSigma *
      (cos2SigmaM + bigB / 4.0 *
                        (cosSigma * (2.0 * cos2SigmaM * cos2SigmaM - 1.0) -
                         bigB / 6.0 * cos2SigmaM * (4.0 * sinSigma * sinSigma - 3.0) *
                             (4.0 * cos2SigmaM * cos2SigmaM - 3.0)));
  const double sinLambda = std::sin(lambda);
  const double cosLambda = std::cos(lambda);
  double az1 = std::atan2(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda);
  double az2 = std::atan2(cosU1 * sinLambda, cosU1 * sinU2 * cosLambda - sinU1 * cosU2);
  if (az1 < 0.0) AddTwoPi(&az1);
  if (az2 < 0.0) AddTwoPi(&az2);
  *azimuth12 = az1;
  *azimuth2 = az2;
  *distance = b * bigA * (sigma - deltaSigma);
  return 1;
}

void AddTwoPi(double* angle) { *angle += 2.0 * kPi; }

void LocalRotation(double latitude, double longitude, double r[3][3]) {
  const double sp = std::sin(latitude), cp = std::cos(latitude);
  const double sl = std::sin(longitude), cl = std::cos(longitude);
  r[0][0] = -sl, r[0][1] = cl, r[0][2] = 0.0;
  r[1][0] = -sp * cl, r[1][1] = -sp * sl, r[1][2] = cp;
  r[2][0] = cp * cl, r[2][1] = cp * sl, r[2][2] = sp;
}

void RotateToLocal(const double r[3][3], const double vec[3], double local[3]) {
  const double dx = vec[0], dy = vec[1], dz = vec[2];
  for (int i = 0; i < 3; ++i) local[i] = r[i][0] * dx + r[i][1] * dy + r[i][2] * dz;
}

void EcefToLocal(const double vec[3], double local[3], double latitude, double longitude) {
  double r[3][3];
  LocalRotation(latitude, longitude, r);
  RotateToLocal(r, vec, local);
}

void CovarianceToLocal(const double covIn[9], double covOut[9], double latitude, double longitude) {
  double r[3][3];
  LocalRotation(latitude, longitude, r);
  double rc[3][3];  // R C
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      rc[i][j] = r[i][0] * covIn[j] + r[i][1] * covIn[3 + j] + r[i][2] * covIn[6 + j];
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      covOut[3 * i + j] = rc[i][0] * r[j][0] + rc[i][1] * r[j][1] + rc[i][2] * r[j][2];
    }
  }
}

/*
 * Converts between geodetic and earth-centred coordinates and turns local directions into the
 * earth-centred frame. Angles enter and leave the geodetic type in degrees and are converted to
 * radians inside each function, whereas Elevation returns radians.
 */
#include "tools/simulator/sim_geodesy.h"

#include <cmath>

#include "tools/simulator/sim_constants.h"

namespace sim {
namespace {

constexpr double kF = 1.0 / kWgs84InvF;
constexpr double kE2 = kF * (2.0 - kF);  // first eccentricity squared

}  // namespace

double Norm(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vec3 GeodeticToEcef(const Geodetic& point) {
  const double lat = point.lat * kDegree;
  const double lon = point.lon * kDegree;
  const double s = std::sin(lat);
  const double n = kWgs84A / std::sqrt(1.0 - kE2 * s * s);  // prime-vertical radius
  // The factor 1 - e^2 shortens the z term because the ellipsoid is flattened along the polar
  // axis.
  return {(n + point.height) * std::cos(lat) * std::cos(lon),
          (n + point.height) * std::cos(lat) * std::sin(lon), (n * (1.0 - kE2) + point.height) * s};
}

Geodetic EcefToGeodetic(const Vec3& ecef) {
  const double p = std::hypot(ecef.x, ecef.y);
  // This starting latitude is exact for a point on the ellipsoid; the passes below correct it for
  // height.
  double lat = std::atan2(ecef.z, p * (1.0 - kE2));
  double height = 0.0;
  for (int pass = 0; pass < 20; ++pass) {
    const double s = std::sin(lat);
    const double n = kWgs84A / std::sqrt(1.0 - kE2 * s * s);
    // Height from whichever of p and z is the better conditioned.
    height = std::fabs(lat) < kPi / 4.0 ? p / std::cos(lat) - n : ecef.z / s - n * (1.0 - kE2);
    const double next = std::atan2(ecef.z, p * (1.0 - kE2 * n / (n + height)));
    const bool done = std::fabs(next - lat) < 1e-14;
    lat = next;
    if (done) break;
  }
  // The loop's height belongs to the latitude before its last update, so it is computed again from
  // the final one.
  const double s = std::sin(lat);
  const double n = kWgs84A / std::sqrt(1.0 - kE2 * s * s);
  height = std::fabs(lat) < kPi / 4.0 ? p / std::cos(lat) - n : ecef.z / s - n * (1.0 - kE2);
  return {lat / kDegree, std::atan2(ecef.y, ecef.x) / kDegree, height};
}

// Only rotates: at.height is unused and no origin is added. At latitude and longitude 0, up (0, 0,
// 1) becomes (1, 0, 0).
Vec3 EnuToEcefVector(const Geodetic& at, const Vec3& enu) {
  const double sl = std::sin(at.lat * kDegree), cl = std::cos(at.lat * kDegree);
  const double so = std::sin(at.lon * kDegree), co = std::cos(at.lon * kDegree);
  // Columns of the rotation are the east, north and up unit vectors.
  return {-so * enu.x - sl * co * enu.y + cl * co * enu.z,
          co * enu.x - sl * so * enu.y + cl * so * enu.z, cl * enu.y + sl * enu.z};
}

double Elevation(const Geodetic& at, const Vec3& from, const Vec3& to) {
  const Vec3 d = to - from;
  const double sl = std::sin(at.lat * kDegree), cl = std::cos(at.lat * kDegree);
  const double so = std::sin(at.lon * kDegree), co = std::cos(at.lon * kDegree);
  // Projection of d on the local up vector; divided by the length of d it is the sine of the
  // elevation, negative below the horizon. The two points must differ.
  const double up = cl * co * d.x + cl * so * d.y + sl * d.z;
  return std::asin(up / Norm(d));
}

}  // namespace sim

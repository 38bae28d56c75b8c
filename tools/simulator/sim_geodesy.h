// WGS84 geodesy of the simulator: geodetic and earth-centred coordinates,
// local east-north-up vectors and satellite elevation.
#pragma once

namespace sim {

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Norm(const Vec3& v);

// Geodetic point: latitude and longitude in degrees, ellipsoidal height in m.
struct Geodetic {
  double lat = 0.0, lon = 0.0, height = 0.0;
};

// Earth-centred, earth-fixed coordinates (m) of a WGS84 geodetic point.
Vec3 GeodeticToEcef(const Geodetic& point);
// The WGS84 geodetic point of earth-centred coordinates; iterates the
// latitude until it changes by less than 1e-14 rad (about 0.1 nm).
Geodetic EcefToGeodetic(const Vec3& ecef);
// The earth-centred vector of local east, north, up components at a point.
Vec3 EnuToEcefVector(const Geodetic& at, const Vec3& enu);
// Elevation (rad) of the direction `to - from`, seen from the geodetic point
// `at` (the ellipsoid normal is the local vertical).
double Elevation(const Geodetic& at, const Vec3& from, const Vec3& to);

}  // namespace sim

// Geodesy on an ellipsoid given by its semi-major axis a and semi-minor axis
// b (e^2 = (a^2 - b^2) / a^2). Angles in radians, lengths in metres.
#pragma once

#include <cstdint>

// Geodetic latitude, longitude (rad) and ellipsoidal height h (m) to
// earth-centred x, y, z (m):
//   N = a / sqrt(1 - e^2 sin^2 lat)
//   x = (N + h) cos lat cos lon, y = (N + h) cos lat sin lon,
//   z = ((1 - e^2) N + h) sin lat.
void GeodeticToEcef(double a, double b, double latitude, double longitude, double height, double* x,
                    double* y, double* z);

// Earth-centred x, y, z (m) to geodetic latitude, longitude (rad) and height
// (m) by fixed-point iteration on the latitude, starting from
// atan2(z, (1 - e^2) p), p = sqrt(x^2 + y^2):
//   lat' = atan2(z, (1 - e^2 N / (N + h)) p),
// stopping when a pass moves the latitude by less than 1e-10 rad, after at
// most 20 passes (the last is kept). On the polar axis (x = y = 0) the
// latitude is +-pi/2 by the sign of z (+ for z = 0), longitude 0 and height
// |z| - b. Returns 0, or 1 (outputs 0, 0, 0) for input that is not finite or
// an ellipsoid whose axes are not positive.
std::int32_t EcefToGeodetic(double x, double y, double z, double a, double b, double* latitude,
                            double* longitude, double* height);

// Inverse geodetic problem by Vincenty's formula: from the semi-minor axis b,
// the flattening f and the second eccentricity squared e'^2 = (a^2-b^2)/b^2,
// and the two points (rad), the geodesic distance (m), the azimuth at point 1
// towards point 2 and the azimuth of the geodesic at point 2, continuing away
// from point 1 (rad, 0 .. 2 pi, clockwise from north). The longitude on the
// auxiliary sphere is iterated at most ten times until two steps agree to
// 1e-12 rad. Returns 1 with the outputs written; for two coincident points 1
// with distance 0 and both azimuths 0; 0 with the outputs untouched when the
// iteration does not converge (nearly antipodal points).
std::int32_t GeodeticInverse(double b, double f, double ep2, double latitude1, double longitude1,
                             double latitude2, double longitude2, double* azimuth12,
                             double* azimuth2, double* distance);

// angle += 2 pi.
void AddTwoPi(double* angle);

// Rotates an earth-centred difference vector (dx, dy, dz) into local east,
// north, up at latitude phi and longitude lambda (rad):
//   e = -sin lambda dx + cos lambda dy
//   n = -sin phi cos lambda dx - sin phi sin lambda dy + cos phi dz
//   u =  cos phi cos lambda dx + cos phi sin lambda dy + sin phi dz.
// vec and local may be the same array.
void EcefToLocal(const double vec[3], double local[3], double latitude, double longitude);
// The rotation of EcefToLocal at latitude and longitude (rad), rows east,
// north, up; and local = r vec with it, so that a caller rotating many
// vectors at one point forms the rotation once (vec and local may be the
// same array).
void LocalRotation(double latitude, double longitude, double r[3][3]);
void RotateToLocal(const double r[3][3], const double vec[3], double local[3]);

// covOut = R covIn Rt for 3 x 3 covariances stored row by row (nine doubles),
// R the rotation of EcefToLocal (rows east, north, up). covIn and covOut may
// be the same array.
void CovarianceToLocal(const double covIn[9], double covOut[9], double latitude, double longitude);

/*
 * Wraps the geodesy routines for points held in degrees: each function takes the two semi-axes
 * from the datum's linked ellipse, converts between degrees and radians, and leaves its outputs
 * untouched when the datum or ellipse pointer is null.
 */
#include "gnss/datum/datum_geodetic.h"

#include "gnss/core/constants.h"
#include "gnss/math/geodesy.h"

void DatumGeodeticToEcef(const GeodeticPoint& point, double* x, double* y, double* z,
                         const DatumRecord* datum) {
  if (datum == nullptr || datum->ellipse == nullptr) return;
  GeodeticToEcef(datum->ellipse->a, datum->ellipse->b, point.latitude * kDegreesToRadians,
                 point.longitude * kDegreesToRadians, static_cast<double>(point.height), x, y, z);
}

void DatumEcefToGeodetic(double x, double y, double z, GeodeticPoint* point,
                         const DatumRecord* datum) {
  if (datum == nullptr || datum->ellipse == nullptr) return;
  double latitude, longitude, height;
  EcefToGeodetic(x, y, z, datum->ellipse->a, datum->ellipse->b, &latitude, &longitude, &height);
  point->latitude = latitude * kRadiansToDegrees;
  point->longitude = longitude * kRadiansToDegrees;
  // Narrowing to float limits the height's resolution: near 1000 m the steps are about 0.06 mm.
  point->height = static_cast<float>(height);
}

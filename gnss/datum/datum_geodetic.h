// Geodetic points on a datum's ellipse: degrees and metres to earth-centred
// coordinates and back.
#pragma once

#include "gnss/datum/datum_records.h"

// Geodetic point (degrees, m) to earth-centred x, y, z (m) on the datum's
// ellipse; nothing is written when the datum has no ellipse.
void DatumGeodeticToEcef(const GeodeticPoint& point, double* x, double* y, double* z,
                         const DatumRecord* datum);
// Earth-centred x, y, z (m) to a geodetic point on the datum's ellipse;
// nothing is written when the datum has no ellipse.
void DatumEcefToGeodetic(double x, double y, double z, GeodeticPoint* point,
                         const DatumRecord* datum);

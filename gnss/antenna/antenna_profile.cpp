/*
 * Turns an elevation into two range corrections by linear interpolation between the neighbouring
 * table rows that bracket it.
 */
#include "gnss/antenna/antenna_profile.h"

namespace {

double Interpolate(double x, double x0, double x1, double y0, double y1) {
  return y0 + (y1 - y0) / (x1 - x0) * (x - x0);
}

}  // namespace

void GetAntennaElevCorrection(const AntennaProfile* profile, double elevation, double* l1,
                              double* l2) {
  *l1 = 0.0;
  *l2 = 0.0;
  if (profile == nullptr || profile->origin == kAntennaOriginGeneric) return;
  const int rows = profile->NumCorr < kAntennaMaxCorrRows ? profile->NumCorr : kAntennaMaxCorrRows;
  for (int i = 0; i + 1 < rows; ++i) {
    const double* lo = profile->Corr[i];
    const double* hi = profile->Corr[i + 1];
    // Rows of equal elevation would divide by zero; the negated test also skips a pair holding a
    // NaN, as does a NaN elevation.
    if (lo[0] == hi[0] || !(lo[0] <= elevation && elevation <= hi[0])) continue;
    *l1 = Interpolate(elevation, lo[0], hi[0], lo[2], hi[2]) * 0.001;
    *l2 = Interpolate(elevation, lo[0], hi[0], lo[1], hi[1]) * 0.001;
    return;
  }
}

#include "gnss/antenna/antenna_carrier.h"

#include <cmath>

#include "gnss/antenna/antenna_profile.h"
#include "gnss/core/constants.h"

void CorrectCarriersForAntenna(const CarrierAntenna& antenna, double elevation,
                               double l1_wavelength, double l2_wavelength, double* l1_carrier,
                               double* l2_carrier) {
  // The L2 phase centre lies this far above L1's: its range shortens by the
  // offset's projection on the line of sight.
  if (std::fabs(*l2_carrier) > kAntennaAbsentL2 && antenna.l2_offset != 0.0)
    *l2_carrier -= std::sin(elevation) * antenna.l2_offset / l2_wavelength;

  if (antenna.pattern == 0 || antenna.profile == nullptr) return;
  double l1 = 0.0;
  double l2 = 0.0;
  GetAntennaElevCorrection(antenna.profile, elevation * kRadiansToDegrees, &l1, &l2);
  // The profile gives what the pattern adds to the carriers: a positive
  // setting takes it out, a negative one puts it in.
  if (antenna.pattern > 0) {
    l1 = -l1;
    l2 = -l2;
  }
  *l1_carrier += l1 / l1_wavelength;
  if (*l2_carrier != 0.0) *l2_carrier += l2 / l2_wavelength;
}

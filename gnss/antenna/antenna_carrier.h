// The receiver antenna's corrections of the carrier phases of one
// satellite: the vertical L2 phase-centre offset and the profile's
// elevation-dependent pattern. Both engines correct their carriers so.
#pragma once

#include <cstdint>

struct AntennaProfile;

// A station's antenna as the carrier correction needs it.
struct CarrierAntenna {
  const AntennaProfile* profile;  // null: no pattern correction
  double l2_offset;               // m, L2 phase centre above L1's
  // The pattern: 0 not applied, > 0 taken out of the carriers, < 0 put in.
  std::int32_t pattern;
};

// An L2 carrier of this magnitude or less counts as absent (cycles) and is
// not moved by the L2 offset.
constexpr double kAntennaAbsentL2 = 0.01;

// Corrects the carriers (cycles) at the satellite's elevation (rad):
//   L2 -= sin(elevation) l2_offset / l2_wavelength   when |L2| > 0.01 and
//         the offset is not 0 (the higher centre shortens the range);
//   with a pattern and a profile, c1, c2 = GetAntennaElevCorrection at the
//   elevation in degrees (m), negated for a positive pattern, then
//   L1 += c1 / l1_wavelength and, when L2 is not 0, L2 += c2 / l2_wavelength.
// Wavelengths in m.
void CorrectCarriersForAntenna(const CarrierAntenna& antenna, double elevation,
                               double l1_wavelength, double l2_wavelength, double* l1_carrier,
                               double* l2_carrier);

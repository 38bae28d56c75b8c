// Published constants of the observation simulator. The simulator is the
// truth oracle of the engines' end-to-end tests, so it keeps its own copy of
// every constant instead of sharing the engine's header.
#pragma once

#include <cstdint>

namespace sim {

constexpr double kSpeedOfLight = 299792458.0;  // m/s, IS-GPS-200
constexpr double kGpsMu = 3.986005e14;  // m^3/s^2, earth's gravitational constant, IS-GPS-200
constexpr double kGpsOmegaEarth = 7.2921151467e-5;  // rad/s, earth rotation rate, IS-GPS-200
constexpr double kGpsRelativityF =
    -4.442809305e-10;                       // s/m^(1/2), relativistic clock constant, IS-GPS-200
constexpr double kL1Frequency = 1575.42e6;  // Hz, GPS L1, IS-GPS-200
constexpr double kL2Frequency = 1227.60e6;  // Hz, GPS L2, IS-GPS-200
constexpr double kL1Wavelength = kSpeedOfLight / kL1Frequency;  // m
constexpr double kL2Wavelength = kSpeedOfLight / kL2Frequency;  // m

constexpr double kWgs84A = 6378137.0;         // m, WGS84 semi-major axis (NIMA TR8350.2)
constexpr double kWgs84InvF = 298.257223563;  // WGS84 inverse flattening (NIMA TR8350.2)

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDegree = kPi / 180.0;  // rad per degree

// GLONASS (interface control document, PZ-90 model of the broadcast orbits).
constexpr double kGlonassMu = 398600.44e9;  // m^3/s^2, earth's gravitational constant
constexpr double kGlonassJ2Term =
    26332775766.45831e15;  // m^5/s^2, 1.5 J2 mu ae^2 of the broadcast equations of motion
constexpr double kGlonassOmegaSquared = 5.3174941173225e-9;  // s^-2, earth rotation rate squared
constexpr double kGlonassTwoOmega = 0.0001458423;            // s^-1, twice the rotation rate
constexpr double kGlonassL1Base = 1602.0e6;                  // Hz, L1 of channel 0
constexpr double kGlonassL1Step = 562.5e3;                   // Hz per frequency channel
constexpr double kGlonassL2Base = 1246.0e6;                  // Hz, L2 of channel 0
constexpr double kGlonassL2Step = 437.5e3;                   // Hz per frequency channel
constexpr double kPz90RotationZ = 1.6e-6;  // rad about z from PZ-90 to WGS84 (broadcasts before
                                           // the switch to PZ-90.02)
constexpr std::int64_t kPz9002StartDays = 10119;  // days from the GPS epoch to 2007-09-20, the
                                                  // first day of PZ-90.02 broadcasts
constexpr int kGlonassFirstPrn = 33;              // slot 1 is PRN 33
constexpr int kGlonassSlots = 24;                 // slots 1-24, PRNs 33-56
constexpr int kMaxPrn = 71;                       // highest PRN of any system

constexpr std::int64_t kSecondsPerWeek = 604800;
constexpr std::int64_t kMsPerWeek = kSecondsPerWeek * 1000;
constexpr int kGpsPrnCount = 32;  // PRNs 1-32
constexpr int kMaxChannels = 24;  // channels of one RVX epoch
constexpr int kMaxMasters = 16;   // masters one .cfg can name (MASTER_INDEX 0..15)

}  // namespace sim

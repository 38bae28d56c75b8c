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

constexpr std::int64_t kSecondsPerWeek = 604800;
constexpr std::int64_t kMsPerWeek = kSecondsPerWeek * 1000;
constexpr int kGpsPrnCount = 32;  // PRNs 1-32
constexpr int kMaxChannels = 24;  // channels of one RVX epoch
constexpr int kMaxMasters = 16;   // masters one .cfg can name (MASTER_INDEX 0..15)

}  // namespace sim

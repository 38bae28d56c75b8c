// Physical, geodetic and system constants, each with its source. Every part of
// the library takes these from here; none is redefined locally. The current
// engine's own tuning lives beside its code, one header per engine folder
// (engine/<folder>/<name>_tuning.h), so that gnss/ and the legacy engine do
// not see it.
#pragma once

#include <cstdint>

// Speed of light and carrier frequencies.
constexpr double kSpeedOfLight = 299792458.0;  // m/s, IS-GPS-200
constexpr double kGpsL1Freq = 1575.42e6;       // Hz, IS-GPS-200
constexpr double kGpsL2Freq = 1227.60e6;       // Hz, IS-GPS-200
constexpr double kGlonassL1Base = 1602.0e6;    // Hz, GLONASS ICD (channel 0)
constexpr double kGlonassL1Step = 562.5e3;     // Hz per channel number, GLONASS ICD
constexpr double kGlonassL2Base = 1246.0e6;    // Hz, GLONASS ICD (channel 0)
constexpr double kGlonassL2Step = 437.5e3;     // Hz per channel number, GLONASS ICD
// m, the GPS L1 - L2 widelane wavelength c / (f1 - f2) (IS-GPS-200 frequencies).
constexpr double kWidelaneWavelength = kSpeedOfLight / (kGpsL1Freq - kGpsL2Freq);

// GPS carrier wavelengths as the double differences and the solution count them.
constexpr double kSolutionL1Wavelength = 0.190293672798;   // m, GPS L1 wavelength c / 1575.42 MHz
                                                           // to 12 decimals: the solution's DD
                                                           // ambiguities count cycles of it
constexpr double kDdL1Wavelength = kSolutionL1Wavelength;  // m: carrier DDs count cycles of it
constexpr double kDdL2Wavelength = 0.24421021342456825;    // m, GPS L2 c / 1227.60 MHz: L2 DDs
constexpr double kDdL2CyclesPerMetre = 4.094832832652515;  // 1/m, 1 / kDdL2Wavelength

// Earth.
constexpr double kOmegaEarth = 7.2921151467e-5;  // rad/s, IS-GPS-200
constexpr double kGmEarth = 3.986005e14;         // m^3/s^2, IS-GPS-200
constexpr double kWgs84A = 6378137.0;            // m, WGS84 semi-major axis (NIMA TR8350.2)
constexpr double kWgs84InvF = 298.257223563;     // WGS84 inverse flattening (NIMA TR8350.2)
constexpr double kOmegaEarthOverC = 2.4323877909897254e-13;  // rad/m, kOmegaEarth / kSpeedOfLight:
                                                             // earth turn per metre of travel

// GPS broadcast orbits and clocks.
constexpr double kGpsRelativityF = -4.442809305e-10;  // s/m^(1/2), relativistic clock
                                                      // constant F (IS-GPS-200 20.3.3.3.3.1)
constexpr double kGpsNominalTravelTime = 0.075;  // s, signal travel time taken for the broadcast
                                                 // clock before the range is known (this library)

// GLONASS broadcast orbits (GLONASS ICD, PZ-90).
constexpr double kGlonassGm = 398600.44;               // km^3/s^2
constexpr double kGlonassJ2Term = 26332775766.45831;   // km^5/s^2, 1.5 J2 mu ae^2 with
                                                       // J2 = 1.08263e-3, ae = 6378.136 km
constexpr double kGlonassOmega2 = 5.3174941173225e-9;  // s^-2, omega^2 with omega = 7.292115e-5
constexpr double kGlonassTwoOmega = 0.0001458423;      // s^-1, 2 omega
constexpr double kPz90RotationZ = 1.6e-6;  // rad about z, PZ-90 to WGS84 (broadcasts in PZ-90)
constexpr std::int64_t kPz9002StartGpsSeconds = 874281600;  // full GPS s, 2007-09-20 00:00:
                                                            // GLONASS broadcasts PZ-90.02 since

// Time.
constexpr double kSecondsPerWeek = 604800.0;              // s
constexpr std::int64_t kMillisecondsPerWeek = 604800000;  // ms, integer epoch tags
constexpr double kSecondsPerDay = 86400.0;                // s
constexpr std::int32_t kOldWeekLimit = 500;      // weeks below this are ten-bit weeks + 1024
constexpr std::int32_t kGpsWeekRollover = 1024;  // weeks, ten-bit week counter (IS-GPS-200)
constexpr double kYearsPerSecond = 3.168808781402895e-08;  // 1 / (365.25 x 86400), Julian year
constexpr double kGpsEpochYear = 1980.0164;  // GPS time origin 1980-01-06 as 1980 + 6/365.25,
                                             // the epoch of datum rotation rates
constexpr std::int64_t kGpsEpochUnixSeconds = 315964800;  // s from 1970-01-01 to the GPS epoch
                                                          // 1980-01-06 00:00:00 (IS-GPS-200)
constexpr std::int32_t kMjdOfGpsEpoch = 44244;            // modified Julian day of 1980-01-06
constexpr double kWeekFoldNearRef = 300000.0;  // s: a second of week this far from its reference
                                               // lies in the neighbouring week
constexpr double kWeekFoldDiff = 500000.0;     // s: a time difference beyond this crossed the week
constexpr double kMoscowTimeOffset =
    10800.0;                                 // s, GLONASS time runs on UTC(SU) + 3 h (GLONASS ICD)
constexpr std::int32_t kMaxFullWeek = 9999;  // highest full GPS week taken as plausible (year 2171)
constexpr double kSecondsPerMinute = 60.0;   // s per minute (gap messages)
constexpr double kSecondsPerMillisecond = 0.001;  // s per ms (tick counts)

// Atmosphere.
constexpr double kZeroCelsiusKelvin = 273.15;  // K, 0 degrees Celsius on the kelvin scale (ITS-90)
constexpr double kTropicalYearDays = 365.242191;  // days, mean tropical year (epoch J2000)
constexpr double kTropoModelKelvin = 273.0;  // K taken for 0 degrees C by the meteorology records
                                             // and the Black model (not kZeroCelsiusKelvin)

// Ionosphere maps (IONEX) and the ionospheric delay.
// First-order ionospheric group delay d = 40.3 TEC / f^2 (IERS Conventions 2010, 9.4).
constexpr double kIonoDelayFactor = 40.3;       // m^3/s^2
constexpr double kElectronsPerTecu = 1e16;      // electrons/m^2 in one TEC unit (IONEX 1.0)
constexpr double kMetresPerKilometre = 1000.0;  // m per km (heights and radii of IONEX headers)
// A sun-fixed map turns once a day against the earth: 1 / 86400 turns per second.
constexpr double kPerSecondOfDay = 1.1574074074074073e-05;  // 1/s
// Semi-minor axis of the ellipse on which pierce points are converted: WGS84 b
// (NIMA TR8350.2 gives 6356752.3142) as the IONEX users of this library round it.
constexpr double kIonexSemiMinorAxis = 6356752.3143;  // m

// SP3 precise ephemerides (the choices of this library unless a source is named).
constexpr double kSecondsPerHour = 3600.0;       // s
constexpr double kSecondsPerMicrosecond = 1e-6;  // s per microsecond (SP3 clocks)
constexpr double kSp3MissingClock = 900000.0;    // microseconds: SP3 writes 999999.999999 for
                                                 // a clock it lacks; this much or more is absent
constexpr double kPreciseArcLength = 21600.0;    // s: arcs are cut this long after their start
constexpr double kPreciseMaxGap = 3600.0;        // s: a longer step between epochs of a PRN cuts
                                                 // its arc (a fit across a gap runs wild in it)
constexpr int kMinArcEpochs = 8;                 // fewer make a bare interpolation, metres off
                                                 // mid-arc at 15-min epochs: worse than broadcast
constexpr int kArcBaseCoefficients = 10;         // Chebyshev terms of an arc, + 1 per whole hour
constexpr double kPreciseRolloverSecond = 600000.0;  // s of week: beyond it, a next epoch at 0 s is
                                                     // in the next week and starts a new arc
constexpr double kPreciseClockLimit = 0.05;          // s: larger clocks stay out of the clock fit
constexpr double kPreciseRadialOffset = 1.023;       // m towards the earth's centre, precise orbits
                                                     // of the radial offset table
constexpr double kPreciseRadialClock = 3.412360693877095e-9;  // s, kPreciseRadialOffset / c
constexpr double kChebyshevEdge = 1.0000001;  // |x| up to this is on the Chebyshev interval (the
                                              // rest of the way from 1 is rounding, clipped)

// The .cfg configuration language of the current engine: the baselines of one
// run and the CYCLE_TEST codes. The configuration reads them, and so do the
// data set and the filter, which do not depend on it: no engine folder lies
// under all their users, so they stay here.
constexpr int kMaxBaselines = 16;  // baselines of one run: each master with the one remote
// Codes of .cfg words as the options and settings hold them (the keyword tables).
constexpr std::int32_t kCfgCycleTestDoppler = 0;   // CYCLE_TEST DOPPLER
constexpr std::int32_t kCfgCycleTestLocktime = 1;  // CYCLE_TEST LOCKTIME
constexpr std::int32_t kCfgCycleTestBoth = 2;      // CYCLE_TEST BOTH

// Numbering of satellites: 1-32 GPS, 33-71 GLONASS; per-satellite tables have 72 slots.
constexpr int kMaxPrn = 71;
constexpr int kPrnSlots = 72;
constexpr int kMaxChannels = 24;  // channels of one epoch
constexpr int kFirstGlonassPrn = 33;
constexpr int kMaxGpsPrn = 32;  // GPS PRNs 1-32

constexpr double kPi = 3.14159265358979323846;  // circle constant

// Angle units.
constexpr double kDegreesToRadians = 0.017453292519943295;      // rad per degree, pi/180
constexpr double kRadiansToDegrees = 57.29577951308232;         // degrees per rad, 180/pi
constexpr double kArcSecondsToRadians = 4.84813681109536e-06;   // rad per arc-second, pi/648000
constexpr double kArcSecondsToDegrees = 0.0002777777777777778;  // degrees per arc-second, 1/3600
constexpr double kArcMinutesToDegrees = 0.016666666666666666;   // degrees per arc-minute, 1/60

// Numerics.
constexpr double kCholeskyTolerance = 1e-40;  // smallest diagonal or pivot the Cholesky
                                              // inverse accepts (below: singular matrix)
constexpr double kPartsPerMillion = 1e-6;     // of a baseline length (ppm terms)

// INITEX entries: the codes of the command's kind, method and direction
// words (decoded by DecodeInitex, read by the position fix).
constexpr std::int32_t kInitexKindStart = 0;        // START: forward runs only
constexpr std::int32_t kInitexKindEnd = 1;          // END: reverse runs only
constexpr std::int32_t kInitexKindTime = 2;         // TIME
constexpr std::int32_t kInitexKindStation = 3;      // STATION
constexpr std::int32_t kInitexKindStatic = 4;       // STATIC (a static session)
constexpr std::int32_t kInitexMethodAuto = 0;       // OFF or AUTO
constexpr std::int32_t kInitexMethodAmbiguity = 1;  // AMB or ON1
constexpr std::int32_t kInitexMethodSnap = 2;       // ON or SNAP
constexpr std::int32_t kInitexMethodPosition = 3;   // POS
constexpr std::int32_t kInitexForwardOnly = 1;      // FORWARD
constexpr std::int32_t kInitexReverseOnly = 2;      // REVERSE
constexpr std::int32_t kInitexBothWays = 3;         // BOTH

// Niell (1996) mapping functions: coefficients a, b, c of the continued
// fraction at latitudes 15, 30, 45, 60 and 75 degrees. Niell, A. E., "Global
// mapping functions for the atmosphere delay at radio wavelengths",
// J. Geophys. Res. 101(B2), 3227-3246, Table 3.
constexpr int kNiellRows = 5;
constexpr double kNiellLatitudes[kNiellRows] = {15.0, 30.0, 45.0, 60.0, 75.0};  // degrees
// Hydrostatic average.
constexpr double kNiellHydroAvgA[kNiellRows] = {1.2769934e-3, 1.2683230e-3, 1.2465397e-3,
                                                1.2196049e-3, 1.2045996e-3};
constexpr double kNiellHydroAvgB[kNiellRows] = {2.9153695e-3, 2.9152299e-3, 2.9288445e-3,
                                                2.9022565e-3, 2.9024912e-3};
constexpr double kNiellHydroAvgC[kNiellRows] = {62.610505e-3, 62.837393e-3, 63.721774e-3,
                                                63.824265e-3, 64.258455e-3};
// Hydrostatic seasonal amplitude.
constexpr double kNiellHydroAmpA[kNiellRows] = {0.0, 1.2709626e-5, 2.6523662e-5, 3.4000452e-5,
                                                4.1202191e-5};
constexpr double kNiellHydroAmpB[kNiellRows] = {0.0, 2.1414979e-5, 3.0160779e-5, 7.2562722e-5,
                                                11.723375e-5};
constexpr double kNiellHydroAmpC[kNiellRows] = {0.0, 9.0128400e-5, 4.3497037e-5, 84.795348e-5,
                                                170.37206e-5};
// Wet.
constexpr double kNiellWetA[kNiellRows] = {5.8021897e-4, 5.6794847e-4, 5.8118019e-4, 5.9727542e-4,
                                           6.1641693e-4};
constexpr double kNiellWetB[kNiellRows] = {1.4275268e-3, 1.5138625e-3, 1.4572752e-3, 1.5007428e-3,
                                           1.7599082e-3};
constexpr double kNiellWetC[kNiellRows] = {4.3472961e-2, 4.6729510e-2, 4.3908931e-2, 4.4626982e-2,
                                           5.4736038e-2};
// Height correction of the hydrostatic mapping (Niell 1996, eq. 6).
constexpr double kNiellHeightA = 2.53e-5;
constexpr double kNiellHeightB = 5.49e-3;
constexpr double kNiellHeightC = 1.14e-3;
constexpr double kNiellDayOffset = 28.0;  // day of year of the seasonal phase, Niell 1996

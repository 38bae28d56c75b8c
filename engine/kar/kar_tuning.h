// The current engine's ambiguity resolution on the fly: the tuning of the
// KAR driver, its result tests, the two KAR objects' sizes, the widelane
// conversion, the position fix and snap of INITEX entries and the search,
// with the line-up's L2 carrier limit and file-position slots that the KAR
// objects share with the epoch line-up (epoch sits above kar, so they live
// here), and the KAR_L2_NOISE codes. These are this engine's choices, kept
// beside the code that reads them.
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"

// The KAR driver (this engine's values).
constexpr std::int32_t kKarMinSats = 4;      // usable satellites besides the base a search needs
constexpr double kKarFourSatMaxKm = 10.0;    // km: beyond it four satellites do not search
constexpr double kKarMinWeightKm = 6.0;      // km: shorter epochs weigh as this length
constexpr double kKarNoAddKm = 2.5;          // km: shorter baselines get no added time
constexpr double kKarAddSecondsPerKm = 6.0;  // s per km for each minute per 10 km of KAR_MIN_ADD
constexpr double kKarFailedDop = 5.0;        // DD_DOP of an epoch whose DOP cannot be computed
constexpr double kKarCubeSigmaShare = 0.5;   // share of the cube the position sigma may reach
constexpr double kKarLongAvgKm = 30.0;       // km: a longer average distance needs more
constexpr double kKarLongMinAvgSats = 5.5;   // satellites on average, base included
constexpr std::int32_t kKarStageSats = 6;    // satellites, base included, of a search in one
                                             // stage; more are searched in two

// The KAR result tests and restore (this engine's rules).
constexpr double kKarTimeTolDual = 45.0;         // s after the added time an L2 attempt needs
constexpr double kKarTimeTolSingle = 120.0;      // s after the added time an L1 attempt needs
constexpr double kKarFewSats = 5.5;              // satellites on average, base included: fewer
                                                 // make the five-satellite and strict rules apply
constexpr double kKarFewSatsData = 60.0;         // s of data after the added time and
constexpr double kKarFewSatsAttempt = 180.0;     // s of attempt within which five satellites fail
constexpr double kKarStrictRefineRmsTol = 0.04;  // cycles, strict RMS tolerance with KAR_REFINE
constexpr double kKarStrictRmsTol = 0.0475;      // cycles, strict RMS tolerance
constexpr double kKarRefineRmsTol = 0.05;        // cycles, KAR_REFINE without strict RMS
constexpr double kKarDefaultRelTol = 1.5;        // the KAR_REL_TOL that grows with separation
constexpr double kKarRelSepLowDual = 0.25;       // m, separation the growth starts at (L2)
constexpr double kKarRelSepHighDual = 1.0;       // m, and where its slope becomes 1 per m
constexpr double kKarRelSepLowSingle = 0.2;      // m, the same on L1
constexpr double kKarRelSepHighSingle = 0.5;     // m
constexpr double kKarRelTolAtHigh = 2.0;         // the tolerance at the upper separation
constexpr double kKarShortAvgKm = 5.5;           // km: a shorter average distance needs
constexpr double kKarShortMinRelTol = 1.75;      //   at least this reliability
constexpr double kKarStrictRelAdd = 0.5;         // added by each strict reliability rule
constexpr double kKarStrictMinKm = 15.0;         // km, least distance of the far strict rule
constexpr double kKarHighNoiseFactor = 4.0;      // RMS tolerances of very high noise
constexpr double kKarIonoTestKm = 5.0;           // km: IONO solutions farther are ppm-tested
constexpr std::int32_t kKarResultTests = 4;      // time, RMS, reliability, separation
constexpr double kKarFixedAmbVariance = 1e-7;    // m^2, predicted variance of a restored
                                                 // ambiguity
constexpr std::int32_t kKarRestoreMinSats = 4;   // restored PRNs (and satellites after the
                                                 // re-read) a restore needs

// The two KAR objects (this engine's sizes).
constexpr std::int32_t kKarIntersectionLimit = 1000;   // intersections per baseline, KAR object
constexpr std::int32_t kKarFixIntersectionLimit = 10;  // the same, position-fix object
constexpr double kKarDefaultSearchInterval = 30.0;     // s between two searches until allocated
constexpr std::int32_t kKarMinEpochCapacity = 5;       // epochs a buffer holds at least
// A larger epoch buffer (about 4.6 GB per baseline) is refused as out of
// memory: only nonsense KAR_MAX_TIME or KAR_EPOCH_FILTER values ask for it.
constexpr std::int32_t kKarMaxEpochCapacity = 1000000;
constexpr std::int32_t kKarConversionEntries = kMaxChannels;  // widelane conversion records, one
                                                              // per searched satellite
constexpr std::int32_t kKarSplitRecords = 64;  // KAR_REFINE alternative integer pairs

// Widelane-to-L1/L2 conversion of the KAR search (this engine's rules).
constexpr double kKarConvertSpan = 120.0;       // s: older buffered epochs are not converted
constexpr std::int32_t kKarConvertMinSats = 4;  // matched satellites an epoch needs
constexpr double kKarSplitTolNear = 0.4;        // cycles, split tolerance up to 5 km
constexpr double kKarSplitTolFar = 0.3;         // cycles, split tolerance beyond 20 km
constexpr double kKarSplitNearKm = 5.0;         // km, end of the near tolerance
constexpr double kKarSplitFarKm = 20.0;         // km, start of the far tolerance
constexpr double kKarSplitTolSlope = 0.006666666666666669;  // cycles per km between the two:
                                                            // (0.4 - 0.3) / (20 - 5)
constexpr std::int32_t kKarSplitIntersections = 3;          // best intersections that may be split
constexpr double kKarSplitMaxRms = 0.15;  // cycles: a worse intersection is not split
constexpr double kKarSplitMinRel = 1.25;  // the next intersection's RMS over this one's must exceed
constexpr double kKarSplitNoRel = 20.0;   // ratio taken without a next intersection or RMS
constexpr double kKarSplitMinRms = 0.0001;   // cycles: an RMS this small gives no ratio
constexpr double kKarMinIonoBaseline = 1.0;  // m: ppm of a shorter baseline are taken over 1 m

// The position fix and snap to integer of INITEX entries (this engine's rules).
constexpr std::int32_t kInitexStartEpochs = 5;      // processed epochs within which a START or END
                                                    // entry is still taken
constexpr double kFixMaxSeparation = 50.0;          // m: a known point farther from the remote's
                                                    // position is refused
constexpr double kAutoStaticPositionSigma = 0.015;  // m: a tighter point holds a static remote's
                                                    // position (automatic method)
constexpr double kAutoPositionSigma = 0.11;         // m: a looser point is always a position fix
constexpr double kSnapRmsTol = 0.08;                // cycles, widelane and L1 snap RMS tolerance
constexpr double kSnapLongRmsTol = 0.1;        // cycles, the widelane tolerance of a long baseline
constexpr double kSnapVeryLongRmsTol = 0.15;   // cycles, and of a very long one
constexpr double kSnapLongBaseline = 10000.0;  // m: longer baselines snap with the ionosphere
constexpr double kSnapVeryLongBaseline = 75000.0;   // m: longer ones hold the widelane position
constexpr double kSnapLongBaselineSd = 0.04;        // m, standard deviation of that position fix
constexpr std::int32_t kSnapMinSats = 4;            // satellites besides the base a snap needs
constexpr std::int32_t kAmbFixMinSats = 3;          // fewer in an ambiguity fix are warned of
constexpr double kSnapAmbVariance = 1e-7;           // m^2, variance of a snapped or fixed ambiguity
constexpr double kSnapLoosenedAmbVariance = 0.005;  // m^2, of an ionospheric snap above its
                                                    // RMS tolerance
constexpr double kIonoSnapMaxRms = 5.0;      // cycles: a larger ionospheric snap RMS is wrong
constexpr std::int32_t kDualSnapMinGps = 5;  // GPS satellites with L2, base included, and
constexpr double kDualSnapGpsShare = 0.8;    // their least share of the baseline's satellites
                                             // (GLONASS counted) for a dual-frequency snap
constexpr double kAmbFixNotifySd = 0.001;    // m, standard deviation an ambiguity fix reports

// The KAR ambiguity search (this engine's rules).
constexpr double kKarMaxSearchCombinations = 1e7;  // a search of more integer combinations
                                                   // (minutes to hours) evaluates none
constexpr double kKarMinHalfWidth = 0.25;      // cycles: a search range reaches at least this far
                                               // either side of its centre
constexpr double kKarMaxCovHalfWidth = 3.0;    // cycles: a covariance search range at most this
constexpr std::int32_t kKarMaxIterations = 5;  // position corrections before a candidate fails
constexpr double kKarConvergence = 0.002;      // m: smaller corrections on every axis converged
constexpr double kKarCleanTolerance = 0.001;   // m: candidates this close on every axis are one
constexpr double kKarBadVarianceSum = 10.0;    // m^2 taken for a square sum that cannot be formed
constexpr double kCombSortShrink = 0.7692307692307692;  // 1 / 1.3, the comb sort's gap shrink
                                                        // (Lacey and Box, Byte 1991)

// Line-up of the stations' epochs, also read by the KAR objects (this engine's choices).
constexpr double kMinL2Carrier = 0.001;  // cycles: an L2 carrier of smaller magnitude is absent

// Saved read positions of the station files (this engine's layout): the
// masters in slots 0..15, the remotes from slot 16.
constexpr int kFirstRemoteSlot = kMaxBaselines;
constexpr int kFilePositionSlots = 2 * kMaxBaselines;

// Codes of .cfg words as the options and settings hold them (the keyword tables).
constexpr std::int32_t kCfgKarL2NoiseLow = 0;     // KAR_L2_NOISE LOW
constexpr std::int32_t kCfgKarL2NoiseMedium = 1;  // KAR_L2_NOISE MEDIUM
constexpr std::int32_t kCfgKarL2NoiseHigh = 2;    // KAR_L2_NOISE HIGH
constexpr std::int32_t kCfgKarL2NoiseIono = 3;    // KAR_L2_NOISE IONO
constexpr std::int32_t kCfgKarL2NoiseAuto = 4;    // KAR_L2_NOISE AUTO

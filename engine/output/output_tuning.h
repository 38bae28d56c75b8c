// The current engine's output: the summary file's distances and static
// position covariance, the solution structure's ambiguity word and position
// standard deviations, and the start SD of the GLONASS-GPS time offset that
// the settings report prints.
// These are this engine's choices, kept beside the code that writes them.
#pragma once

#include <cstdint>

// Summary file of the current engine (this engine's values).
constexpr double kSummaryEarthRadius = 6371000.0;  // m, mean earth radius that reduces a
                                                   // geodesic distance to the marks' mean height
// Share of the baseline length, in ppm, that a static solution's position
// covariance gains against the phase standard deviation: dual frequency with
// an ionospheric model, with and without precise orbits, then the others.
constexpr double kStaticPpmIonoPrecise = 0.5;
constexpr double kStaticPpmIono = 0.75;
constexpr double kStaticPpmPrecise = 1.0;
constexpr double kStaticPpmBroadcast = 1.5;

// Solution structure and solution file of the current engine.
constexpr double kAmbiguityWordCycles = 1000.0;  // cycles: the ambiguity word is taken modulo it
constexpr double kHundredthsPerCycle = 100.0;    // the ambiguity word counts hundredths of a cycle
// Share of the baseline length, in ppm, added to a solution's position
// standard deviations for the orbit and ionosphere errors that grow with
// it (this engine's values): dual frequency with an ionosphere model,
// with and without SP3 orbits, then the other processing.
constexpr double kPpmDualIonoPrecise = 1.0;
constexpr double kPpmDualIono = 1.25;
constexpr double kPpmOtherPrecise = 1.75;
constexpr double kPpmOther = 2.0;

// Settings report of the current engine.
constexpr double kGlnToffInitialSd = 1000.0;  // m, start SD of the GLONASS-GPS time offset: the
                                              // square root of its start variance 1e6 m^2 (the
                                              // second GLN_TOFF value has no effect)

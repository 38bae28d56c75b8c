// The current engine's output: the summary file's distances and static
// position covariance, and the solution structure's ambiguity word and
// position standard deviations, and the .cfg codes that the output and the
// folders above it read (output, tropo and ionosphere models, KAR mode).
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

// Codes of .cfg words as the options and settings hold them (the keyword tables).
constexpr std::int32_t kCfgOutputNormal = 1;      // OUTPUT_MODE NORMAL
constexpr std::int32_t kCfgOutputExtended = 2;    // OUTPUT_MODE EXTENDED
constexpr std::int32_t kCfgOutputMiravel = 3;     // OUTPUT_MODE MIRAVEL (the short record)
constexpr std::int32_t kCfgTropoBlack = 0;        // TROPO_MODEL BLACK
constexpr std::int32_t kCfgTropoSaas = 1;         // TROPO_MODEL SAAS
constexpr std::int32_t kCfgTropoOff = 3;          // TROPO_MODEL OFF
constexpr std::int32_t kCfgCodeIonoRaw = 1;       // DUAL_FREQUENCY C/A-code correction ON
constexpr std::int32_t kCfgCodeIonoSmoothed = 2;  // DUAL_FREQUENCY C/A-code correction SMOOTHED
constexpr std::int32_t kSfIonoModeBroadcast = 1;  // start-up's single-frequency model: broadcast
constexpr std::int32_t kSfIonoModeIonex = 2;      // start-up's single-frequency ionosphere: IONEX
constexpr std::uint32_t kKarManualOnly = 3;       // settings' KAR mode of the host's KAR word 2
constexpr double kGlnToffInitialSd = 1000.0;      // m, start SD of the GLONASS-GPS time offset: the
                                                  // square root of its start variance 1e6 m^2 (the
                                                  // second GLN_TOFF value has no effect)

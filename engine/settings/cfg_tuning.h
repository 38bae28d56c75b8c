// The current engine's .cfg language: the whole-data end time, the base
// satellite and master limits, REMOTE_SD 0 and the derived KAR distance
// windows. These are this engine's choices, kept beside the options record
// that holds them, below the parser that applies them (engine/config).
#pragma once

#include <cstdint>

// The .cfg configuration language of the current engine.
constexpr double kCfgWholeDataEnd = 1000000.0;  // s: the end time of "all the data" (END_TIME 0,
                                                // TIMERANGE ALL), beyond any second of week
constexpr std::int32_t kCfgNoBaseSat = 99;      // BASE_SAT: no base satellite given (0 stores it)
constexpr int kCfgMaxMasters = 16;              // MASTER_INDEX 0..15: masters of one run
constexpr float kCfgRemoteSdOfZero = 0.001f;    // REMOTE_SD 0 stores this (below the 0.02 that
                                                // the start-up accepts, so it is refused there)
constexpr double kCfgKarNearMargin1 = 5.0;   // km added to the first KAR_DISTANCE for the derived
constexpr double kCfgKarNearMargin2 = 10.0;  // KAR_USE_DIST window, and to the second
constexpr double kCfgKarFarMargin2 = 2.0;    // km added to the second with KAR_USE_FAR on

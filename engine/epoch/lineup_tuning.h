// The current engine's epoch line-up: the week edges of the time windows,
// the receiver time tags, the masters' carrier offsets, the receiver type
// without clock offsets and the satellites a start needs. These are this
// engine's choices, kept beside the code that reads them.
#pragma once

#include <cstdint>

// Epoch line-up and satellite screening of the current engine (this engine's
// choices).
// Seconds of week: a window edge early in the week (before the first) and an
// epoch late in it (after the second), or the other way round, lie in
// different weeks, so the epoch is not yet in a window that crosses the week.
constexpr double kLineUpEarlyInWeek = 150000.0;
constexpr double kLineUpLateInWeek = 458000.0;
constexpr double kMaxTimeTagGap = 3.0;  // s: a raw receiver time further off the record's
                                        // times marks the record's times as broken
constexpr double kMasterL1CarrierOffset = 1000.0;  // cycles per PRN added to a master's L1
constexpr double kMasterL2CarrierOffset = -500.0;  // and L2 carriers; the offsets cancel in the
                                                   // double-difference ambiguities
constexpr std::int32_t kOldType9Receiver = 9;      // receiver type without clock-offset support

// Start-up of the current engine (this engine's limits).
constexpr std::int32_t kMinStartSatellites = 4;  // satellites above the mask for a start:
                                                 // three position coordinates and a clock

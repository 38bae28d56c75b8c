// The rules of the epoch road (ProcessEpoch, engine_lifecycle.h) that are
// worth testing apart from a run.
#pragma once

#include <cstdint>

// The prediction interval of a moving remote (s): epoch time minus previous
// epoch time (s of week), folded by one week beyond half a week either way;
// a step of nothing, or one beyond the longest gap the dynamics model
// bridges (6000 s), becomes three data intervals (`dataInterval`, s,
// negative in reverse processing).
double PredictionInterval(double epochTime, double prevEpochTime, double dataInterval);

// The slip-and-base switch of ProcessSlipsAndBase: 1 with any ionospheric
// processing (`ionoModel` non-zero), or with L2 resolving ambiguities while
// KAR is engaged on some baseline (`karActive`); else 0.
std::int32_t SlipAndBaseSwitch(std::uint32_t ionoModel, std::uint32_t l2Ambiguity,
                               std::int32_t karActive);

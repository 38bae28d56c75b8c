// The per-epoch satellite computations: satellite clock, position at
// transmit time on the processing datum, elevation and azimuth at each
// station, and the observation corrections applied in place (troposphere,
// ionosphere, antenna phase pattern, vertical L2 offset).
#pragma once

#include "engine/session/engine_context.h"

// Computes every listed satellite of every present master and remote on the
// current blocks; a satellite whose computation fails is logged and dropped
// for the epoch. Allocates nothing.
void ComputeAllSatInfo(EngineContext& ctx);

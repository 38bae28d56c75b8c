#include "engine/epoch/sat_compute.h"

void ComputeAllSatInfo(EngineContext& ctx) { (void)ctx; }

// The two KAR objects of a start: the buffered KAR object and the
// single-epoch position-fix object, linked to the run and allocated.
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"

// Resets, links and allocates the KAR object and the position-fix object
// from the run's settings. 0, or 1 with the failing object's reason in the
// run's failure record.
std::int32_t SetUpKarObjects(EngineContext& ctx);

// The fixed-static sessions' link to the run at start-up.
#pragma once

#include "engine/context/engine_context.h"

// Points the sessions at the run's data set, its summary and solution
// writers, its stop request, the return-code texts and the legacy engine's
// callbacks.
void SetUpFixedStatic(EngineContext& context);

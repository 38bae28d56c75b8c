// The .RL1 and .RCA residual files' close step. The files are not built
// yet: none is opened, so the close has nothing to do.
#pragma once

#include "legacy/context/legacy_context.h"

void close_residual_files(LegacyContext& context);

// The KAR driver's close steps. Its correlation matrices and epoch buffer
// are not built yet: nothing is allocated, so there is nothing to free.
#pragma once

#include "legacy/context/legacy_context.h"

void free_kar_cl(LegacyContext& context);
void free_otf_buffer(LegacyContext& context);

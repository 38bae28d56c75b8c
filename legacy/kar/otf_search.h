// The on-the-fly search's close step. Its kept work matrices are not built
// yet: nothing is allocated, so there is nothing to free.
#pragma once

#include "legacy/context/legacy_context.h"

void free_otf_search(LegacyContext& context);

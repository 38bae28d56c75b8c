#include "legacy/static/strips.h"

void free_strips(LegacyContext& context) { (void)context; }

#include "legacy/static/fixed_init.h"

void free_fixed_solution(LegacyContext& context) { (void)context; }

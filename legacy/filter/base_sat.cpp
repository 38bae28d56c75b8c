#include "legacy/filter/base_sat.h"

void reset_first_base_message(LegacyContext& context) { context.base.first_message = 0; }

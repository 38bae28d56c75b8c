#include "legacy/filter/code_carrier_lsq.h"

void free_ccl_matrices(LegacyContext& context) { (void)context; }

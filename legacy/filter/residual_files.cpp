#include "legacy/filter/residual_files.h"

void close_residual_files(LegacyContext& context) { (void)context; }

#include "legacy/kar/otf_search.h"

void free_otf_search(LegacyContext& context) { (void)context; }

#include "legacy/kar/kar_driver.h"

void free_kar_cl(LegacyContext& context) { (void)context; }

void free_otf_buffer(LegacyContext& context) { (void)context; }

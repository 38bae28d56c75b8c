#include "legacy/filter/code_lsq.h"

void reset_lsq_state(LegacyContext& context) {
  context.lsq.built_size = 0;
  context.lsq.correlation_size = 0;
}

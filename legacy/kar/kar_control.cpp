#include "legacy/kar/kar_control.h"

void reset_kar_state(LegacyContext& context) {
  context.kar.state = 0;
  context.kar.far = 0;
  context.kar.last_time = kNoKarYet;
}

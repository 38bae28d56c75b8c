#include "legacy/filter/kalman_update.h"

void reset_kalman_failures(LegacyContext& context) {
  context.kalman.failures = 0;
  context.kalman.last_failure_time = 0.0;
}

#include "engine/epoch/first_epoch.h"

std::int32_t FindFirstEpoch(EngineContext& ctx) {
  (void)ctx;
  return kFirstEpochNoData;
}

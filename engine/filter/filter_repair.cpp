// The filter's repair save area: allocated with the filter, cleared by its
// reset, freed with it.
#include <cstring>
#include <new>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/core/error_text.h"

namespace {

constexpr const char* kNoRepair = "Failure to allocate Filter Repair arrays/matrices";
constexpr double kNoResetYet = -1000.0;  // s: before any reset, far from every epoch time

}  // namespace

std::int32_t CKalmanFilter::AllocateRepair() {
  FreeRepair();
  repair.timerKind = 0;
  repair.timerStart = 0.0;
  const std::int32_t remotes = data != nullptr ? data->remoteCount : 0;
  const std::int32_t baselines = data != nullptr ? data->baselineCount : 0;
  repair.remotes = new (std::nothrow) StationPosRecord[static_cast<std::size_t>(remotes)]();
  repair.slots = new (std::nothrow) DDSlot[static_cast<std::size_t>(baselines) * kPrnSlots]();
  if (repair.remotes == nullptr || repair.slots == nullptr ||
      repair.cov.Resize(stateCapacity, stateCapacity) != 0) {
    FormatErrorText(errorText, "%s", kNoRepair);
    return 1;
  }
  repair.remoteCount = remotes;
  repair.baselineCount = baselines;
  return 0;
}

void CKalmanFilter::ClearRepair() {
  // Only the links are dropped: the arrays belong to FreeRepair.
  repair.timeOffset = 0.0;
  repair.lastResetTime = kNoResetYet;
}

void CKalmanFilter::FreeRepair() {
  delete[] repair.remotes;
  delete[] repair.slots;
  repair.remotes = nullptr;
  repair.slots = nullptr;
  repair.remoteCount = 0;
  repair.baselineCount = 0;
  repair.cov.Free();
}

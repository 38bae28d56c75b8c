// Filter reset requests: a reset asked for during an epoch is carried out
// at the next one.
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"

namespace {

constexpr const char* kResetNotice = "Serious problem occurred--Issuing filter reset";

}  // namespace

// Asks for a reset at the next epoch (once per epoch); the first remote
// takes the first master's position.
void CKalmanFilter::IssueReset(std::int32_t report) {
  // One request per epoch counts: the pending count is cleared when the
  // reset is carried out.
  if (data == nullptr || data->resetPending != 0) return;
  if (report != 0) LogText("%s", kResetNotice);
  ++data->resetPending;
  if (data->masterCount < 1 || data->remoteCount < 1) return;
  // The reset starts the remote's least squares from its first master:
  // the filter's own position is no longer trusted.
  const StationPosRecord& master = *data->masters[0].pos;
  StationPosRecord& remote = *data->remotes[0].pos;
  for (int k = 0; k < 3; ++k) {
    remote.ecef[k] = master.ecef[k];
    remote.velocity[k] = 0.0;
  }
  remote.latitude = master.latitude;
  remote.longitude = master.longitude;
  remote.height = master.height;
  remote.positionSet = 1;
}

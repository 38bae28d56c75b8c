/*
 * Compares the remote with the master and, beyond the limit, restarts the filter from the master's
 * position. Position, velocity, both covariance matrices and the slip counts change together, and
 * the return code tells the caller that it happened.
 */
#include "legacy/filter/remote_check.h"

#include <algorithm>
#include <cmath>

#include "gnss/math/vec3.h"
#include "legacy/filter/message_log.h"

namespace {

constexpr const char* kResetMessage = "FILTER RESET - Remote position error detected";
constexpr double kResetVariance = 1000.0;  // m^2, (m/s)^2: position, velocity, time offset
constexpr int kFirstAmbiguityState = 7;

}  // namespace

std::int32_t check_remote_position(LegacyContext& context, double limit) {
  pos_rec& remote = context.remote;
  const pos_rec& master = context.master;
  const double d = EcefDistance(remote.pos, master.pos);
  // A NaN distance fails this test and so leads to the reset.
  if (d <= limit) return kRemoteKept;
  for (int i = 0; i < 3; ++i) {
    remote.pos[i] = master.pos[i];
    remote.vel[i] = 0.0;
  }
  remote.height = master.height;
  if (d != 0.0) log_message(context, kResetMessage);
  double** post = context.matrices.P_post.get();
  double** P = context.matrices.P.get();
  for (int i = 0; i < kMaxStates; ++i) {
    std::fill_n(post[i], kMaxStates, 0.0);
    post[i][i] = i < kFirstAmbiguityState ? kResetVariance : context.filter.amb_reset_var;
  }
  for (int i = 0; i < kMaxStates; ++i) std::copy_n(post[i], kMaxStates, P[i]);
  const epoch_lists& l = context.lists;
  const std::int32_t count = std::min(l.state_count, kListEntries);
  // Entry 0, the base, is left out: with a count of 5, entries 1 to 4 are raised.
  for (std::int32_t k = 1; k < count; ++k) ++context.tables.channels[l.dd_prn_list[k]].slip_count;
  return kRemoteReset;
}

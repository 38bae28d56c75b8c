#include "legacy/filter/dd_dop.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/last_error.h"
#include "legacy/context/legacy_alloc.h"

namespace {

constexpr const char* kNoMemory = "Error: Not enough memory";
constexpr const char* kNoClInverse = "Error: Unable to invert Cl matrix";

constexpr double kDriftSpan = 60.0;      // s of ambiguity history the drift is fitted over
constexpr std::int32_t kMinWindow = 5;   // samples
constexpr std::int32_t kNoBaseYet = 99;  // a base PRN that no satellite takes

}  // namespace

std::int32_t alloc_dd_dop(LegacyContext& context, double interval) {
  dd_dop_state& d = context.dd_dop;
  const bool taken = take_table(context, d.history, 1) &&
                     take_matrix(context, d.correlation, kMaxDdRows, kMaxDdRows) &&
                     take_matrix(context, d.product, 3, kMaxDdRows) &&
                     take_matrix(context, d.normal, 3, 3) &&
                     take_matrix(context, d.line_normal, 2, 2);
  if (!taken) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  for (int i = 0; i < kMaxDdRows; ++i) {
    for (int j = 0; j < kMaxDdRows; ++j) d.correlation[i][j] = i == j ? 1.0 : 0.5;
  }
  if (matrix_cholesky_invert(d.correlation.get(), kMaxDdRows) != 0) {
    SetLastErrorText(kNoClInverse);
    return 1;
  }
  const double step = interval == 0.0 ? 1.0 : std::fabs(interval);
  const double window = std::trunc(kDriftSpan / step + 1.0);
  d.drift_window = static_cast<std::int32_t>(
      std::clamp(window, static_cast<double>(kMinWindow), static_cast<double>(kMaxStates)));
  d.remembered_base = kNoBaseYet;
  return 0;
}

void free_dd_dop(LegacyContext& context) {
  dd_dop_state& d = context.dd_dop;
  d.history.reset();
  d.correlation.reset();
  d.product.reset();
  d.normal.reset();
  d.line_normal.reset();
}

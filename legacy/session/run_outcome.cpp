#include "legacy/session/run_outcome.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Texts of the judgement.
constexpr const char* kNoSolution = "No good solution in %d epochs";
constexpr const char* kStaticNotComputed = "%s static solution not computed";
constexpr const char* kStaticFailed = "%s static solution failed its tests";
constexpr const char* kMostRejected = "; most frequent rejection: %s (%d epochs)";
constexpr const char* kFixedName = "Fixed";
constexpr const char* kQuickName = "Quick";

// The reasons' names, in the order of epoch_reject_reason.
constexpr const char* kReasonNames[kRejectReasons] = {
    "no usable base satellite", "fewer than 4 satellites", "base satellite slip",
    "zero time step",           "filter restart",          "outside the strips",
    "C/A code RMS check",       "carrier RMS check",       "DD_DOP check",
    "NOWRITE_HIGH limits"};

// The reason with the largest count (the first of equal ones); -1 when no
// epoch was rejected.
int most_frequent(const run_outcome& o) {
  int best = -1;
  for (int r = 0; r < kRejectReasons; ++r) {
    if (o.rejected[r] > 0 && (best < 0 || o.rejected[r] > o.rejected[best])) best = r;
  }
  return best;
}

// The failed static solution's text, or false when both that were asked
// for were solved.
bool static_failure(const run_outcome& o, char* message, std::size_t size) {
  for (const auto& [outcome, name] :
       {std::pair{o.fixed_static, kFixedName}, std::pair{o.quick_static, kQuickName}}) {
    if (outcome == kStaticPending) {
      std::snprintf(message, size, kStaticNotComputed, name);
      return true;
    }
    if (outcome == kStaticTestsFailed) {
      std::snprintf(message, size, kStaticFailed, name);
      return true;
    }
  }
  return false;
}

}  // namespace

std::int32_t judge_run(const run_outcome& outcome, std::int32_t status, char* message,
                       std::size_t size) {
  if (size > 0) message[0] = '\0';
  if (status != kStatusSuccess || outcome.epochs <= 0 || size == 0) return status;
  if (outcome.accepted == 0) {
    std::snprintf(message, size, kNoSolution, outcome.epochs);
  } else if (!static_failure(outcome, message, size)) {
    return status;
  }
  if (const int why = most_frequent(outcome); why >= 0) {
    const std::size_t used = std::strlen(message);
    std::snprintf(message + used, size - used, kMostRejected, kReasonNames[why],
                  outcome.rejected[why]);
  }
  return kStatusNonFatal;
}

#include "session_common/progress_text.h"

#include <cstdint>
#include <cstdio>

namespace {
constexpr std::int32_t kProgressTotal = 100;
constexpr std::int32_t kProgressEnded = -1;
}  // namespace

void ProgressText::Start(ProgressFuncType progress, const char* text) {
  std::snprintf(text_, sizeof text_, "%s", text != nullptr ? text : "");
  if (progress != nullptr) progress(text_, 0, kProgressTotal);
}

void ProgressText::Report(ProgressFuncType progress, float percent) {
  // Round half up by truncation toward zero, then clamp; the comparisons
  // also send NaN to 0. The sum is formed in double: in float, 0.49999997
  // + 0.5 would round up to 1.0 and report 1 instead of 0.
  const double rounded = static_cast<double>(percent) + 0.5;
  std::int32_t value = 0;
  if (rounded >= 100.0) {
    value = 100;
  } else if (rounded >= 0.0) {
    value = static_cast<std::int32_t>(rounded);
  }
  if (progress != nullptr) progress(text_, value, kProgressTotal);
}

void ProgressText::End(ProgressFuncType progress) {
  if (progress != nullptr) progress(text_, kProgressEnded, kProgressTotal);
  text_[0] = '\0';
}

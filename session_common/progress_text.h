// The progress text of a long step and its reports to the host's
// ProgressFunc (skipped when null): (text, 0, 100) at the start, (text,
// percent, 100) on the way, (text, -1, 100) at the end. Each engine keeps one.
#pragma once

#include <cstddef>

#include "interface/talvo.h"

class ProgressText {
 public:
  static constexpr std::size_t kSize = 768;  // bytes, zero included

  // Keeps `text` (at most 767 characters) and reports 0.
  void Start(ProgressFuncType progress, const char* text);
  // Reports trunc(percent + 0.5) clamped to 0..100; NaN reports 0.
  void Report(ProgressFuncType progress, float percent);
  // Reports -1, then empties the text.
  void End(ProgressFuncType progress);
  const char* Text() const { return text_; }

 private:
  char text_[kSize] = {};
};

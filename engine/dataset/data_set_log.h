// How the data set's objects report: through the engine's message function
// with the data set's current epoch time. Start-up messages (no epoch time
// yet) carry -1.0.
#pragma once

#include <cstdint>

#include "gnss/core/last_error.h"

struct DataSetLog {
  MessageHookType func = nullptr;  // null: messages are dropped
  const double* epochTime = nullptr;
  const std::int32_t* epochsProcessed = nullptr;

  // With the current epoch time: -1.0 when that time is negative, or 0
  // while no epoch has been processed.
  void Log(const char* text) const;
  // At the given time (s of week, -1.0 none).
  void LogAt(double time, const char* text) const;
};

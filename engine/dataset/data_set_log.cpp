/*
 * Stamps messages with the epoch time current at the call and hands them to the hook.
 */
#include "engine/dataset/data_set_log.h"

void DataSetLog::Log(const char* text) const {
  const double time = epochTime != nullptr ? *epochTime : 0.0;
  const std::int32_t epochs = epochsProcessed != nullptr ? *epochsProcessed : 0;
  // Time 0.0 counts as real once an epoch was processed.
  const bool no_time = time < 0.0 || (time == 0.0 && epochs == 0);
  LogAt(no_time ? -1.0 : time, text);
}

void DataSetLog::LogAt(double time, const char* text) const {
  if (func != nullptr) func(time, text != nullptr ? text : "");
}

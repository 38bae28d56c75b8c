#include "session_common/export_services.h"

#include <cstring>

#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_guard.h"

namespace {

// Texts of the export services.
constexpr const char* kNullConfig = "Invalid configuration structure (null pointer)";
constexpr const char* kBadSize = "Incorrect structure size--incompatable processing DLL used";
constexpr const char* kBadVersion = "Incorrect version number--incompatable processing DLL used";
constexpr const char* kNoCfgData = "Error: No data in configuration string or file";
constexpr const char* kNullSolution = "Invalid solution structure (null pointer)";
constexpr const char* kBadSolutionSize = "Invalid solution structure size";
constexpr const char* kUserQuit = "User Quit";
constexpr const char* kEndOfFile = "End-of-file Reached";
constexpr const char* kEndTime = "Endtime Reached";

constexpr std::uint32_t kPausePollMs = 50;  // sleep per look at the counters while paused

}  // namespace

std::int32_t CheckHostStructure(const talvo_config_struct* config) {
  if (config == nullptr) {
    SetLastErrorText(kNullConfig);
    return TALVO_ERR_SIZE;
  }
  if (config->size != TALVO_CONFIG_STRUCT_SIZE) {
    SetLastErrorText(kBadSize);
    return TALVO_ERR_SIZE;
  }
  // Compared exactly: 7.0000001 or 6.99 is another interface.
  if (config->version != TALVO_CONFIG_VERSION) {
    SetLastErrorText(kBadVersion);
    return TALVO_ERR_SIZE;
  }
  return TALVO_OK;
}

std::int32_t CheckHostCfgSource(const talvo_config_struct& config) {
  // A file name takes precedence over the text; without one, a null text
  // pointer is the same as an empty text and must never be read.
  const bool file_given =
      (config.flags & TALVO_FLAG_CFG_FILE) != 0 && config.cfgFileName[0] != '\0';
  if (!file_given && (config.flags & TALVO_FLAG_CFG_TEXT) != 0 && config.cfgText == nullptr) {
    SetLastErrorText(kNoCfgData);
    return TALVO_ERR_CONFIG;
  }
  return TALVO_OK;
}

std::int32_t CheckHostConfig(const talvo_config_struct* config) {
  const std::int32_t check = CheckHostStructure(config);
  return check != TALVO_OK ? check : CheckHostCfgSource(*config);
}

std::int32_t CheckHostSolution(const talvo_solution_struct* solution) {
  if (solution == nullptr) {
    SetLastErrorText(kNullSolution);
    return TALVO_ERR_SIZE;
  }
  if (solution->size != TALVO_SOLUTION_STRUCT_SIZE) {
    SetLastErrorText(kBadSolutionSize);
    return TALVO_ERR_SIZE;
  }
  return TALVO_OK;
}

void SetEndText(std::int32_t code) {
  switch (code) {
    case TALVO_USER_QUIT:
      SetLastErrorText(kUserQuit);
      break;
    case TALVO_END_OF_FILE:
      SetLastErrorText(kEndOfFile);
      break;
    case TALVO_END_TIME:
      SetLastErrorText(kEndTime);
      break;
    default:
      break;
  }
}

std::uint32_t CopyLastErrorInto(char* buffer) {
  if (buffer == nullptr) return 0;
  const char* text = GetLastErrorText();
  const std::size_t length = strnlen(text, kLastErrorSize - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<std::uint32_t>(length + 1);
}

std::int32_t RunEpochLoop(ExportRunWords& words, EpochWorkerType worker, bool yieldFirst) {
  std::memset(&words.ownSolution, 0, sizeof words.ownSolution);
  words.ownSolution.size = TALVO_SOLUTION_STRUCT_SIZE;
  words.stopCount = 0;
  words.pauseCount = 0;
  for (;;) {
    if (words.stopCount != 0) {
      words.lastResult = TALVO_USER_QUIT;
      SetLastErrorText(kUserQuit);
      return TALVO_USER_QUIT;
    }
    // A stop raised while paused ends the wait; the worker then sees it.
    while (words.pauseCount != 0 && words.stopCount == 0) platform::Sleep(kPausePollMs);
    if (yieldFirst) platform::Sleep(0);  // let the host's threads run before the epoch
    // An epoch ended by an exception ends the loop with its code (-2 or -4)
    // as the last result.
    words.lastResult = GuardedExport([&words, worker] { return worker(&words.ownSolution); });
    if (words.lastResult < 0) {
      SetEndText(words.lastResult);
      return words.lastResult;
    }
  }
}

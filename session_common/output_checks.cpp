#include "session_common/output_checks.h"

#include "interface/talvo.h"

bool WriteFailureTakesOver(std::int32_t result) {
  return result >= 0 || result == TALVO_USER_QUIT || result == TALVO_END_OF_FILE ||
         result == TALVO_END_TIME;
}

bool OutputWriteFailed(std::FILE* file) {
  if (file == nullptr) return false;
  // Both are asked: the flush may succeed on an empty buffer after an
  // earlier write failed.
  const bool flushFailed = std::fflush(file) != 0;
  return flushFailed || std::ferror(file) != 0;
}

bool CloseOutputFailed(std::FILE*& file) {
  if (file == nullptr) return false;
  const bool failedBefore = std::ferror(file) != 0;
  const bool closeFailed = std::fclose(file) != 0;
  file = nullptr;
  return failedBefore || closeFailed;
}

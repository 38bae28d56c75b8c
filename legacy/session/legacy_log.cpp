/*
 * The hook's signature carries no context, so the library's global instance supplies it.
 */
#include "legacy/session/legacy_log.h"

#include "legacy/session/legacy_library.h"

void message_adapter(double time, const char* text) {
  (void)time;
  log_message(TheLegacyLibrary().context, text);
}

// The readers' and stores' message hook onto the library's own run
// context; the message function itself is legacy/filter/message_log.h.
#pragma once

#include "legacy/filter/message_log.h"

// The readers' and stores' message function (the library's message-hook
// shape): log_message of the text on the library's own run context; the
// time given is not used, the engine's epoch time decides.
void message_adapter(double time, const char* text);

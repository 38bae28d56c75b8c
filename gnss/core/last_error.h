// The library's last-error text and its message hook.
//
// Each shared library links its own copy of this code, so each engine has its
// own last-error text and hook. Library code that fails formats its reason
// here; the exported GetLastErrorString copies it out.
#pragma once

#include <cstddef>

constexpr std::size_t kLastErrorSize = 512;  // bytes, terminating zero included

// Formats the text printf-style into the 512-byte buffer (truncated to fit).
void SetLastError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Copies `text` bounded into the buffer.
void SetLastErrorText(const char* text);
void ClearLastError();
// The current text; valid until the next change.
const char* GetLastErrorText();

// Messages of the library: (epoch time in seconds of week or -1.0, text).
// The readers report through the hook; a null hook drops the message.
using MessageHookType = void (*)(double time, const char* text);
void SetMessageHook(MessageHookType hook);
MessageHookType GetMessageHook();
// Sends a message formatted printf-style (at most 512 bytes) to the hook.
void ReportMessage(double time, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

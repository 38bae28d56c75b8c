// The failure record of one run: the result code that the run's latest
// failed call ended with, and the latest failure's reason, bounded.
//
// A run context holds one. The objects of the run (the filter, the KAR
// objects, the fixed-static sessions, the single-point object) are given a
// reference to it when they are built and write their reasons into it; the
// session layer, which decides what a failure does to the host's call,
// sets the code and hands the text on to the library's last-error text,
// where the host reads it. The record holds texts only as long as the next
// failure: a reader takes the text right after the failing call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gnss/core/last_error.h"

// Bytes of the reason, terminating zero included: the size of the
// library's last-error text, so that a reason always fits there whole.
constexpr std::size_t kFailureTextSize = kLastErrorSize;

struct FailureRecord {
  // The host's result code (interface/talvo.h) of the latest call that
  // ended on a failure; 0 until one has.
  std::int32_t code = 0;
  // The latest reason; always zero-terminated.
  char text[kFailureTextSize] = {};

  // The reason formatted printf-style, cut to fit; the code stays.
  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // `reason` copied bounded (null: empty; the own text: unchanged); the
  // code stays.
  void SetText(const char* reason);
  // No code, no text.
  void Clear();
};

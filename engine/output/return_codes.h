// The engine's return-code table: the text and the status kind of every
// code a run can end with, for the summary's "Finish {" record and the
// messages of the fixed-static sessions.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kReturnCodeTextSize = 256;  // bytes, terminating zero included

// Status kinds of a row.
constexpr std::int32_t kReturnKindSuccess = 0;
constexpr std::int32_t kReturnKindNonFatal = 1;
constexpr std::int32_t kReturnKindFatal = 2;
constexpr std::int32_t kReturnKindUserQuit = 3;

struct ReturnCodeEntry {
  std::int32_t code;
  char text[kReturnCodeTextSize];  // zero-terminated
  std::int32_t kind;               // kReturnKind*
};

// Row 0 is the default row (code 8192, never looked up), for every code
// without a row of its own; the other rows follow in lookup order.
extern const ReturnCodeEntry ReturnCodeTable[];
extern const std::int32_t kReturnCodeRows;

// The first row after the default row whose code equals `code`, else the
// default row.
const ReturnCodeEntry& LookUpReturnCode(std::int32_t code);

// "SUCCESS", "NON FATAL ERROR", "FATAL ERROR" or "USER QUIT" for the kinds
// 0 to 3; the default row's kind name for any other value.
const char* GetReturnKindName(std::int32_t kind);

// Copies the text of the code's row (the default row's when none matches),
// with its terminating zero, into `text` of at least kReturnCodeTextSize
// bytes. Nothing for a null buffer.
void GetReturnCodeText(std::int32_t code, char* text);

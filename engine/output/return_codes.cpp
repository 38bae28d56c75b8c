/*
 * Maps a run's return code to its text and status kind with a linear search that falls back to row
 * 0 when nothing matches, so a lookup always yields a row. GetReturnCodeText goes through
 * LookUpReturnCode, while GetReturnKindName takes the kind found in a row.
 */
#include "engine/output/return_codes.h"

#include <cstdio>

// The values have gaps: -11 and -15, for example, have no row and get the default one.
const ReturnCodeEntry ReturnCodeTable[] = {
    {8192, "Error description not found--program may have been prematurely properly stopped",
     kReturnKindNonFatal},
    {-99, "User prematurely stopped processing", kReturnKindUserQuit},
    {0, "Successful program completion", kReturnKindSuccess},
    {-100, "Successful program completion--end of file reached", kReturnKindSuccess},
    {-101, "Successful program completion--end time reached", kReturnKindSuccess},
    {-1, "talvo_config_struct has wrong structure size--invalid version or compiled incorrectly",
     kReturnKindFatal},
    {-2, "Failure allocating startup arrays, buffers, structures and classe", kReturnKindFatal},
    {-3, "Failure processing configuration information (e.g. .cfg file)", kReturnKindFatal},
    {-4, "Failure to initialize processing engine--see last error string", kReturnKindFatal},
    {-5, "Failure opening files or starting certain classes", kReturnKindFatal},
    {-6, "Failure loading ephemerides", kReturnKindFatal},
    {-7, "Unable to line up data--no epochs processed", kReturnKindFatal},
    {-8, "Failure computing initial position", kReturnKindFatal},
    {-9, "Unable to find sufficient time for fixed solution", kReturnKindFatal},
    {-10, "Quick static failure", kReturnKindFatal},
    {-12, "Unable to line up common satellites", kReturnKindFatal},
    {-13, "Strip processing failure", kReturnKindFatal},
    {-14, "Invalid program usage", kReturnKindFatal},
    {-16, "Failure in KAR--could not continue", kReturnKindFatal},
    {-17, "Serously bad data--could not continue", kReturnKindFatal},
    {-18, "Write error--disk probably full", kReturnKindFatal},
};

const std::int32_t kReturnCodeRows =
    static_cast<std::int32_t>(sizeof ReturnCodeTable / sizeof ReturnCodeTable[0]);

namespace {

// Indexed by kReturnKind*, so the order and kKindCount must follow those constants.
constexpr const char* kKindNames[] = {"SUCCESS", "NON FATAL ERROR", "FATAL ERROR", "USER QUIT"};
constexpr std::int32_t kKindCount = 4;

}  // namespace

const ReturnCodeEntry& LookUpReturnCode(std::int32_t code) {
  // Starts at 1 because row 0 is the fallback; a repeated code would be found at its first row
  // only.
  for (std::int32_t i = 1; i < kReturnCodeRows; ++i) {
    if (ReturnCodeTable[i].code == code) return ReturnCodeTable[i];
  }
  return ReturnCodeTable[0];
}

const char* GetReturnKindName(std::int32_t kind) {
  // A kind of -1 or 4 takes the default row's kind, 1, and gives NON FATAL ERROR.
  if (kind < 0 || kind >= kKindCount) kind = ReturnCodeTable[0].kind;
  return kKindNames[kind];
}

void GetReturnCodeText(std::int32_t code, char* text) {
  if (text == nullptr) return;
  std::snprintf(text, kReturnCodeTextSize, "%s", LookUpReturnCode(code).text);
}

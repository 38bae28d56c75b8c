/*
 * Turns configuration values into numbers, switches, names and word codes, and builds the messages
 * for lines that fail. The value readings report failure only through their result, so that a
 * keyword reader can choose the text and pass it to RefuseCfg, whose -1 it can return directly. A
 * command refused by a called function goes through RefuseCfgCommand instead, which needs that
 * function's message still in place.
 */
#include "gnss/text/cfg_keyword_kit.h"

#include <iterator>

#include "gnss/core/last_error.h"
#include "gnss/text/cfg_number.h"
#include "gnss/text/name_text.h"

namespace {

// The texts of CfgError in its order; each names the key once, at its "%s".
constexpr const char* kErrorTexts[] = {
    "Error: Invalid usage of %s command",
    "Error: Invalid use of %s command",
    "Invalid usage of '%s' command",
    "Error: Invalid entry on %s",
    "Error: Command %s is no longer supported",
    "Error: Command %s is currently not supported",
};
// RefuseCfg indexes the texts by enum value, so a new CfgError needs its text at the same
// position; this checks the count, not the order.
static_assert(std::size(kErrorTexts) == static_cast<std::size_t>(CfgError::kNotSupported) + 1);

constexpr char kCommandFailed[] = "%s--error on command %s";

}  // namespace

int RefuseCfg(CfgError error, const char* key) {
  // The key goes in at the text's "%s"; the texts themselves are no formats.
  const char* text = kErrorTexts[static_cast<int>(error)];
  const char* at = std::strstr(text, "%s");
  SetLastError("%.*s%s%s", static_cast<int>(at - text), text, key, at + 2);
  return -1;
}

bool CfgReal(const char* value, double* out) {
  return BeginsWithCfgNumber(value) && ReadCfgReal(value, out) != CfgNumber::kOverflow;
}
bool CfgFloat(const char* value, float* out) {
  return BeginsWithCfgNumber(value) && ReadCfgFloat(value, out) != CfgNumber::kOverflow;
}
// "1e3" gives 1 here, since reading stops at the first non-digit, but 1000 through CfgIntPart.
bool CfgInt(const char* value, std::int32_t* out) {
  return BeginsWithCfgNumber(value) && ReadCfgInt(value, out) != CfgNumber::kOverflow;
}
bool CfgIntPart(const char* value, std::int32_t* out) {
  return BeginsWithCfgNumber(value) && ReadCfgIntPart(value, out) != CfgNumber::kOverflow;
}

std::int32_t CfgSwitch(const char* value) { return EqualNoCase(value, "ON") != 0 ? 1 : 0; }

bool CfgDecodedName(const char* value, char* out, std::size_t size) {
  if (std::strlen(value) >= size) return false;
  CopyBounded(out, value, size - 1);
  DecodeSpaces(out);
  return true;
}

int RefuseCfgCommand(const char* key) {
  char reason[kLastErrorSize];
  // Copied out first, because SetLastError replaces the text being quoted.
  CopyBounded(reason, GetLastErrorText(), sizeof reason - 1);
  SetLastError(kCommandFailed, reason, key);
  return -1;
}

// The first matching word wins; *code stays untouched for kKeep and kRefuse.
CfgMatch MatchCfgWord(const CfgWordSet& set, const char* word, std::int32_t* code) {
  for (int i = 0; i < set.count; ++i)
    if (EqualNoCase(word, set.words[i].word) != 0) {
      *code = set.words[i].code;
      return CfgMatch::kStore;
    }
  switch (set.other) {
    case CfgOther::kCode:
      *code = set.otherCode;
      return CfgMatch::kStore;
    case CfgOther::kKeep:
      return CfgMatch::kKeep;
    case CfgOther::kError:
      break;
  }
  return CfgMatch::kRefuse;
}

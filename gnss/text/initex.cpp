/*
 * Turns the split values of one INITEX line into an entry by way of number readers and two word
 * tables. The ten common values are decoded first and the kind word last, since the kind may
 * override the direction or ask for an eleventh value. The first failure ends the decoding with
 * its message set, so the entry is usable only after result 0.
 */
#include "gnss/text/initex.h"

#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/text/cfg_number.h"
#include "gnss/text/name_text.h"

namespace {

constexpr char kNotEnough[] = "Not enough entries for INITEX command %s";
constexpr char kBadEntry[] = "Error decoding entry %d in INITEX command '%s'";
constexpr char kUnknownKind[] = "Unknown entry '%s' for the INITEX command";

struct Word {
  const char* text;
  std::int32_t code;
};

constexpr Word kMethods[] = {{"ON", kInitexMethodSnap},      {"SNAP", kInitexMethodSnap},
                             {"OFF", kInitexMethodAuto},     {"AUTO", kInitexMethodAuto},
                             {"POS", kInitexMethodPosition}, {"AMB", kInitexMethodAmbiguity},
                             {"ON1", kInitexMethodAmbiguity}};
constexpr Word kDirections[] = {
    {"FORWARD", kInitexForwardOnly}, {"REVERSE", kInitexReverseOnly}, {"BOTH", kInitexBothWays}};

// Leaves `code` untouched when no word matches. Several words may share a code, as ON and SNAP do.
template <std::size_t N>
bool MatchWord(const Word (&words)[N], const char* text, std::int32_t* code) {
  for (const Word& w : words)
    if (EqualNoCase(text, w.text) != 0) {
      *code = w.code;
      return true;
    }
  return false;
}

// A value that does not decode: its entry number (from 1) and the kind word.
int BadEntry(int entry, const char* kind) {
  SetLastError(kBadEntry, entry, kind);
  return 1;
}

}  // namespace

int DecodeInitex(std::int32_t count, char** values, InitexEntry* entry) {
  // With no values there is no kind word to name, yet the message below still needs a valid text
  // for its %s.
  const char* kind = (count >= 1 && values != nullptr) ? values[0] : "";
  if (count < kInitexMinValues) {
    SetLastError(kNotEnough, kind);
    return 1;
  }
  *entry = InitexEntry{};
  entry->appliedTime = -1.0;

  // Entry numbers in the messages count from 1 with the kind word as entry 1, so values[1] is
  // entry 2.
  if (ReadCfgReal(values[1], &entry->time) != CfgNumber::kRead) return BadEntry(2, kind);
  if (!MatchWord(kMethods, values[2], &entry->method)) return BadEntry(3, kind);
  if (!MatchWord(kDirections, values[3], &entry->direction)) return BadEntry(4, kind);
  double* const reals[] = {&entry->window, &entry->standardDeviation, &entry->value3,
                           &entry->latitude, &entry->longitude};
  // The order of `reals` is the order on the line: i = 0 reads values[4] into the window as entry
  // 5, i = 4 reads values[8] into the longitude as entry 9.
  for (int i = 0; i < 5; ++i)
    if (ReadCfgReal(values[4 + i], reals[i]) != CfgNumber::kRead) return BadEntry(5 + i, kind);
  if (ReadCfgFloat(values[9], &entry->height) != CfgNumber::kRead) return BadEntry(10, kind);

  if (EqualNoCase(kind, "START") != 0) {
    entry->kind = kInitexKindStart;
    // Replaces the direction decoded above; a START or END line still needs a valid direction word
    // to get this far.
    entry->direction = kInitexForwardOnly;
  } else if (EqualNoCase(kind, "END") != 0) {
    entry->kind = kInitexKindEnd;
    entry->direction = kInitexReverseOnly;
  } else if (EqualNoCase(kind, "TIME") != 0) {
    entry->kind = kInitexKindTime;
  } else if (EqualNoCase(kind, "STATION") != 0 || EqualNoCase(kind, "STATIC") != 0) {
    const bool station = EqualNoCase(kind, "STATION") != 0;
    entry->kind = station ? kInitexKindStation : kInitexKindStatic;
    if (count < kInitexMinValues + 1) {
      SetLastError(kNotEnough, kind);
      return 1;
    }
    const char* eleventh = values[kInitexMinValues];
    if (station) {
      // Refused rather than cut: two long names must not become one.
      if (std::strlen(eleventh) >= sizeof entry->stationName) return BadEntry(11, kind);
      CopyBounded(entry->stationName, eleventh, sizeof entry->stationName - 1);
    } else if (ReadCfgInt(eleventh, &entry->sessionNumber) != CfgNumber::kRead) {
      return BadEntry(11, kind);
    }
  } else {
    SetLastError(kUnknownKind, kind);
    return 1;
  }
  return 0;
}

double InitexLegacyHeight(const InitexEntry& entry) {
  return entry.value3 + static_cast<double>(entry.height);
}

/*
 * Counts the STATICSESS lines of a configuration, given as text or as an open file, and turns the
 * split values of one line into a session record. Both counts run one loop over a line reader and
 * differ only in where the lines come from. The decoder takes values its caller has already split,
 * and checks the name and the numbers before it picks the options.
 */
#include "engine/config/static_sess_lines.h"

#include <cstring>

#include "gnss/text/cfg_line.h"
#include "gnss/text/cfg_line_reader.h"
#include "gnss/text/cfg_number.h"
#include "gnss/text/hex_block.h"
#include "gnss/text/name_text.h"

namespace {

int CountLines(CfgLineReader& reader) {
  char line[kCfgReadChars + 1];
  char buffer[kCfgLineBufferSize];
  char key[kCfgKeySize];
  char* values[kCfgMaxValues];
  int count = 0;
  while (reader.Next(line)) {
    const int n = SplitCfgLine(line, buffer, key, values);
    if (n >= kStaticSessMinValues && std::strcmp(key, "STATICSESS") == 0) ++count;
  }
  return count;
}

// A value that begins with a number its type holds; read into *v.
bool Readable(const char* text, double* v) {
  return BeginsWithCfgNumber(text) && ReadCfgReal(text, v) != CfgNumber::kOverflow;
}
bool Readable(const char* text, std::int32_t* v) {
  return BeginsWithCfgNumber(text) && ReadCfgInt(text, v) != CfgNumber::kOverflow;
}

}  // namespace

int CountStaticSessLines(const char* text) {
  if (text == nullptr) return 0;
  CfgLineReader reader(text);
  return CountLines(reader);
}

int CountStaticSessFile(std::FILE* file) {
  if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) return 0;
  CfgLineReader reader(file);
  const int count = CountLines(reader);
  // Clears the error mark as well, which a successful fseek alone would leave set for the next
  // reader.
  std::clearerr(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return 0;
  return count;
}

int DecodeStaticSess(std::int32_t count, char** values, const FixOptions& in_force,
                     StaticSessRec* record) {
  if (count < kStaticSessMinValues) return 1;
  *record = StaticSessRec{};
  // A name of 31 characters and its zero just fill the field; one of 32 is refused here, not cut.
  if (std::strlen(values[0]) >= sizeof record->name) return 2;
  CopyBounded(record->name, values[0], sizeof record->name - 1);
  DecodeSpaces(record->name);
  const bool read = Readable(values[1], &record->antennaHeight) &&
                    Readable(values[2], &record->value) && Readable(values[3], &record->start) &&
                    Readable(values[4], &record->end) && Readable(values[5], &record->timeKind) &&
                    Readable(values[6], &record->useMode) &&
                    Readable(values[7], &record->optionsFlag);
  // The chain stops at the first bad value with earlier fields already filled, so the record is
  // cleared again.
  if (!read) {
    *record = StaticSessRec{};
    return 2;
  }
  std::uint8_t packed[kFixPackedSize];
  // A line with flag 0 but no ninth value, or with a block that does not decode, is no error: it
  // takes the options in force.
  if (count > kStaticSessMinValues && record->optionsFlag == 0 &&
      DecodeHexBlock(values[kStaticSessMinValues], packed, kFixPackedSize) == 0) {
    UnpackSessionBlock(packed, &record->options);
  } else {
    record->options = in_force;
  }
  record->valid = 1;
  return 0;
}

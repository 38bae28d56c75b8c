#include "gnss/datum/datum_cfg.h"

#include <cstdio>

#include "gnss/text/name_text.h"

namespace {

constexpr char kDatumLine[] = "DATUM = %s %s         ;  Processing Datum\n";
constexpr char kInputOnLine[] =
    "INPDATUM = ON %s AUTO   ;  Input Datum (ON=Use processing datum)\n";
constexpr char kInputOffLine[] = "INPDATUM = OFF %s %s    ;  Input Datum (OFF=Use input datum)\n";
constexpr char kAuto[] = "AUTO";

// The conversion word of a line: AUTO or the name with blanks as '*'.
bool ConversionWord(std::int32_t automatic, const char* name, char* out, std::size_t size) {
  if (automatic != 0) return std::snprintf(out, size, "%s", kAuto) > 0;
  return EncodeSpaces(name, out, size) == 0;
}

bool Fits(int written, std::size_t room) {
  return written >= 0 && static_cast<std::size_t>(written) < room;
}

}  // namespace

std::int32_t WriteDatumCfg(char* text, std::size_t size, const DatumCfgRecord& record) {
  if (text == nullptr || size == 0) return 1;
  text[0] = '\0';
  // The reader splits values at blanks: the datum name goes in with '*' for
  // them, as the conversion name does. The INPDATUM lines are not read back.
  char datum[kDatumNameSize];
  if (EncodeSpaces(record.datum_name, datum, sizeof datum) != 0) return 1;
  char word[kConvertNameSize];
  if (!ConversionWord(record.conversion_auto, record.conversion_name, word, sizeof word)) return 1;
  const int first = std::snprintf(text, size, kDatumLine, datum, word);
  if (!Fits(first, size)) {
    text[0] = '\0';
    return 1;
  }
  const std::size_t used = static_cast<std::size_t>(first);
  int second;
  if (record.input_is_processing != 0) {
    second = std::snprintf(text + used, size - used, kInputOnLine, record.datum_name);
  } else {
    if (!ConversionWord(record.input_conversion_auto, record.input_conversion_name, word,
                        sizeof word)) {
      text[0] = '\0';
      return 1;
    }
    second = std::snprintf(text + used, size - used, kInputOffLine, record.input_datum_name, word);
  }
  if (!Fits(second, size - used)) {
    text[0] = '\0';
    return 1;
  }
  return 0;
}

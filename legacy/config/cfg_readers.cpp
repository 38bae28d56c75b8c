#include "legacy/config/cfg_readers.h"

#include <cstring>

#include "gnss/text/name_text.h"
#include "gnss/text/path_text.h"

namespace {

// The value into the descriptor's text field, its blanks decoded when asked
// and the default extension added; a value that does not fit with it is
// refused rather than cut.
int store_name(const cfg_keyword& k, const cfg_line& l, cfg_options& o, bool decode_blanks) {
  char name[kLegacyFileNameSize];
  if (CopyBounded(name, l.values[0], sizeof name - 1) != 0) return RefuseLine(k, l);
  if (decode_blanks) DecodeSpaces(name);
  if (k.extension[0] != '\0' && AddExtension(name, sizeof name, k.extension) != 0)
    return RefuseLine(k, l);
  std::memcpy(o.*k.field.own.file, name, sizeof name);
  return 0;
}

}  // namespace

int read_file_name(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return store_name(k, l, o, true);
}

int read_name_as_written(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return store_name(k, l, o, false);
}

int read_switch_number(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  double v = 0.0;
  if (!CfgReal(l.values[1], &v)) return RefuseLine(k, l);
  switch_value& field = o.*k.field.own.switch_number;
  field.on = CfgSwitch(l.values[0]);
  field.value = v;
  return 0;
}

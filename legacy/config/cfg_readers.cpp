#include "legacy/config/cfg_readers.h"

#include <cmath>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/text/cfg_number.h"
#include "gnss/text/name_text.h"
#include "gnss/text/path_text.h"

namespace {

constexpr char kInvalidEntry[] = "Error: Invalid entry on %s";
constexpr char kInvalidUsage[] = "Error: Invalid usage of %s command";
constexpr char kInvalidUse[] = "Error: Invalid use of %s command";

}  // namespace

int refuse_line(cfg_message message, const char* key) {
  switch (message) {
    case cfg_message::invalid_entry:
      SetLastError(kInvalidEntry, key);
      break;
    case cfg_message::invalid_usage:
      SetLastError(kInvalidUsage, key);
      break;
    case cfg_message::invalid_use:
      SetLastError(kInvalidUse, key);
      break;
  }
  return -1;
}

int refuse(const cfg_keyword& k, const cfg_line& l) { return refuse_line(k.message, l.key); }

// A value without any number is refused like one beyond its field: read as
// 0 it would run the session on a setting nobody wrote.
bool legacy_real(const char* value, double* out) {
  return BeginsWithCfgNumber(value) && ReadCfgReal(value, out) != CfgNumber::kOverflow;
}
bool legacy_float(const char* value, float* out) {
  return BeginsWithCfgNumber(value) && ReadCfgFloat(value, out) != CfgNumber::kOverflow;
}
bool legacy_whole(const char* value, std::int32_t* out) {
  return BeginsWithCfgNumber(value) && ReadCfgInt(value, out) != CfgNumber::kOverflow;
}
bool legacy_truncated(const char* value, std::int32_t* out) {
  return BeginsWithCfgNumber(value) && ReadCfgIntPart(value, out) != CfgNumber::kOverflow;
}

std::int32_t legacy_switch(const char* value) { return EqualNoCase(value, "ON") != 0 ? 1 : 0; }

word_match match_word(const cfg_word_set& set, const char* word, std::int32_t* code) {
  for (int i = 0; i < set.count; ++i)
    if (EqualNoCase(word, set.words[i].word) != 0) {
      *code = set.words[i].code;
      return word_match::store;
    }
  switch (set.other) {
    case cfg_other_word::code:
      *code = set.other_code;
      return word_match::store;
    case cfg_other_word::keep:
      return word_match::keep;
    case cfg_other_word::refuse:
      break;
  }
  return word_match::refuse;
}

int read_no_effect(const cfg_keyword&, const cfg_line&, cfg_options&) { return 0; }

int read_number(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return read_one(k, l, o.*k.field.f64, legacy_real);
}

int read_kilometres(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  double km = 0.0;
  if (!legacy_real(l.values[0], &km) || !std::isfinite(km * kMetresPerKilometre))
    return refuse(k, l);
  o.*k.field.f64 = km * kMetresPerKilometre;
  return 0;
}

int read_float(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return read_one(k, l, o.*k.field.f32, legacy_float);
}

int read_whole(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return read_one(k, l, o.*k.field.i32, legacy_whole);
}

int read_truncated(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return read_one(k, l, o.*k.field.i32, legacy_truncated);
}

int read_switch(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  o.*k.field.i32 = legacy_switch(l.values[0]);
  return 0;
}

int read_switch_exact(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  o.*k.field.i32 = std::strcmp(l.values[0], "ON") == 0 ? 1 : 0;
  return 0;
}

int read_on_only(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  if (legacy_switch(l.values[0]) != 0) o.*k.field.i32 = 1;
  return 0;
}

int read_word(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  std::int32_t code = 0;
  switch (match_word(*k.words, l.values[0], &code)) {
    case word_match::store:
      o.*k.field.i32 = code;
      return 0;
    case word_match::keep:
      return 0;
    case word_match::refuse:
      break;
  }
  return refuse(k, l);
}

namespace {

// The value into the descriptor's text field, its blanks decoded when asked
// and the default extension added; a value that does not fit with it is
// refused rather than cut.
int store_name(const cfg_keyword& k, const cfg_line& l, cfg_options& o, bool decode_blanks) {
  char name[kLegacyFileNameSize];
  if (CopyBounded(name, l.values[0], sizeof name - 1) != 0) return refuse(k, l);
  if (decode_blanks) DecodeSpaces(name);
  if (k.extension[0] != '\0' && AddExtension(name, sizeof name, k.extension) != 0)
    return refuse(k, l);
  std::memcpy(o.*k.field.file, name, sizeof name);
  return 0;
}

// One or two numbers into a pair, both read before either is stored.
// Without a second value the second slot keeps its value, or takes the
// first with `fill`.
template <typename T>
int read_pair(const cfg_keyword& k, const cfg_line& l, T (&field)[2], bool (*read)(const char*, T*),
              bool fill) {
  T v[2] = {};
  if (!read(l.values[0], &v[0])) return refuse(k, l);
  v[1] = fill ? v[0] : field[1];
  if (l.count >= 2 && !read(l.values[1], &v[1])) return refuse(k, l);
  field[0] = v[0];
  field[1] = v[1];
  return 0;
}

}  // namespace

int read_file_name(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return store_name(k, l, o, true);
}

int read_name_as_written(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return store_name(k, l, o, false);
}

int read_float_pair_both(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return read_pair(k, l, o.*k.field.f32x2, legacy_float, true);
}

int read_float_pair(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return read_pair(k, l, o.*k.field.f32x2, legacy_float, false);
}

int read_truncated_pair(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return read_pair(k, l, o.*k.field.i32x2, legacy_truncated, false);
}

int read_number_pair(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return read_pair(k, l, o.*k.field.f64x2, legacy_real, false);
}

int read_switch_pair(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  std::int32_t(&field)[2] = o.*k.field.i32x2;
  field[0] = legacy_switch(l.values[0]);
  if (l.count >= 2) field[1] = legacy_switch(l.values[1]);
  return 0;
}

int read_switch_pair_off(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  std::int32_t(&field)[2] = o.*k.field.i32x2;
  field[0] = legacy_switch(l.values[0]);
  field[1] = l.count >= 2 ? legacy_switch(l.values[1]) : 0;
  return 0;
}

int read_switch_number(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  double v = 0.0;
  if (!legacy_real(l.values[1], &v)) return refuse(k, l);
  switch_value& field = o.*k.field.switch_number;
  field.on = legacy_switch(l.values[0]);
  field.value = v;
  return 0;
}

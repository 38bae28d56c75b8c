/*
 * Converts the values of an antenna configuration line into an AntennaSpec and writes one back as
 * a line. The writer picks the line's form from second_flag and profile_name, which the reader
 * sets by value count.
 */
#include "gnss/antenna/antenna_spec.h"

#include "gnss/text/name_text.h"
#include "platform/number_text.h"

namespace {

constexpr char kHeightOnly[] = "%s = %.3lf\n";
constexpr char kHeightAndOffset[] = "%s = %.3lf %.3lf\n";
constexpr char kWithProfile[] = "%s = %.3lf %.3lf %.3lf %d %s %d\n";

double NumberOf(const char* text) {
  if (text == nullptr) return 0.0;
  return platform::StrToDouble(text, nullptr);
}

}  // namespace

void ParseAntennaSpec(std::int32_t count, char** values, AntennaSpec* spec) {
  *spec = AntennaSpec{};
  if (count < 1 || values == nullptr) return;
  spec->antenna_height = NumberOf(values[0]);
  if (count == 2 || count >= 5) {
    spec->second_value = NumberOf(values[1]);
    spec->second_flag = 1;
  }
  // Values 1.5, 0.02, 0, 0, My*Ant, 1 give height 1.5, second value 0.02 and the name "My Ant". A
  // null fifth value leaves the name empty, so the writer uses the two-number form.
  if (count >= 5 && values[4] != nullptr) {
    CopyBounded(spec->profile_name, values[4], kAntennaNameSize - 1);
    DecodeSpaces(spec->profile_name);
    spec->profile_requested = 1;
  }
}

std::int32_t WriteAntennaSpec(char* out, std::size_t size, const char* keyword,
                              const AntennaSpec& spec) {
  // With size 0 there is no room even for the terminating zero, so out is not touched.
  if (size == 0) return 1;
  int n = 0;
  if (spec.second_flag == 0) {
    n = platform::FormatText(out, size, kHeightOnly, keyword, spec.antenna_height);
  } else if (spec.profile_name[0] == '\0') {
    n = platform::FormatText(out, size, kHeightAndOffset, keyword, spec.antenna_height,
                             spec.second_value);
  } else {
    char name[kAntennaNameSize];
    if (EncodeSpaces(spec.profile_name, name, sizeof name) != 0) {
      out[0] = '\0';
      return 1;
    }
    n = platform::FormatText(
        out, size, kWithProfile, keyword, spec.antenna_height, spec.second_value, spec.third_value,
        static_cast<int>(spec.fourth_value), name, static_cast<int>(spec.profile_requested));
  }
  // The length excludes the terminating zero: a 20-character line needs a size of 21.
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    out[0] = '\0';
    return 1;
  }
  return 0;
}

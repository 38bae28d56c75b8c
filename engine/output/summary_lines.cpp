/*
 * Formats the banners and the label-and-value lines that the summary file is built from. Each
 * public writer returns at once without a file, builds its line in a local buffer and passes it to
 * one small output helper. The yes/no and remark forms reuse the plain text line where they can,
 * so the columns stay the same, and no state is kept between calls.
 */
#include "engine/output/summary_lines.h"

#include "platform/number_text.h"

namespace {

constexpr const char* kHyphenLine =
    "; -------------------------------------------------------------------------\n";
constexpr const char* kTitleLine = ";    %s\n";
// Labels are padded to 15 characters to line up the colons; a longer one shifts its own colon.
constexpr const char* kTextLine = ";   %-15s: %s\n";
constexpr const char* kRemarkLine = ";   %-15s: %s, %s\n";
constexpr const char* kNumberLine = ";   %-15s: %.*lf %s\n";
constexpr const char* kYes = "Yes";
constexpr const char* kNo = "No";

// A line holds a label, a station's raw-file name or a correction file's
// name (at most 255 characters each) and a few numbers.
constexpr std::size_t kLineSize = 768;

void PutLine(std::FILE* file, const char* line) { std::fputs(line, file); }

}  // namespace

void WriteBanner(std::FILE* file, const char* title, BannerStart start) {
  if (file == nullptr) return;
  PutLine(file, start == BannerStart::kSemicolonLine ? ";\n" : "\n");
  PutLine(file, kHyphenLine);
  char line[kLineSize];
  // The title is an argument, not the format, so a percent sign in it is printed as it is.
  platform::FormatText(line, sizeof line, kTitleLine, title);
  PutLine(file, line);
  PutLine(file, kHyphenLine);
}

void WriteTextLine(std::FILE* file, const char* label, const char* text) {
  if (file == nullptr) return;
  char line[kLineSize];
  platform::FormatText(line, sizeof line, kTextLine, label, text);
  PutLine(file, line);
}

void WriteYesNoLine(std::FILE* file, const char* label, std::int32_t value) {
  WriteTextLine(file, label, value != 0 ? kYes : kNo);
}

void WriteYesNoLine(std::FILE* file, const char* label, std::int32_t value, const char* remark) {
  // Falls back to the plain form, so no comma is left hanging at the line end.
  if (remark == nullptr || remark[0] == '\0') {
    WriteYesNoLine(file, label, value);
    return;
  }
  if (file == nullptr) return;
  char line[kLineSize];
  platform::FormatText(line, sizeof line, kRemarkLine, label, value != 0 ? kYes : kNo, remark);
  PutLine(file, line);
}

void WriteNumberLine(std::FILE* file, const char* label, double value, std::int32_t decimals,
                     const char* unit) {
  if (file == nullptr) return;
  char line[kLineSize];
  // The ".*" in the format reads an int from the argument list, just before the value.
  platform::FormatText(line, sizeof line, kNumberLine, label, static_cast<int>(decimals), value,
                       unit);
  PutLine(file, line);
}

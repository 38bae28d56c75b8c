/*
 * Writes the common three-line header of the text output files, stamping the run direction and the
 * current time and date.
 */
#include "engine/context/file_header.h"

#include "gnss/time/time_text.h"
#include "platform/number_text.h"

namespace {

constexpr const char* kFirstLine = "%s Ver%.2lf %s %s %s\n";
constexpr const char* kSecondLine = "; Processing time and date is: %s, %s\n";
constexpr const char* kThirdLine = "; Talvo differential GNSS post-processing engine\n";
constexpr const char* kEngineName = "TALVO32";
constexpr double kFileVersion = 7.0;

constexpr std::size_t kLineSize = 512;
constexpr std::size_t kClockTextSize = 32;

}  // namespace

void WriteFileHeader(std::FILE* file, const char* keyword, const char* kind,
                     std::uint32_t reverse) {
  // A null file is accepted and nothing is written.
  if (file == nullptr) return;
  char line[kLineSize];
  // With keyword $SUMREC, kind Summary and reverse 0 the line reads "$SUMREC Ver7.00 TALVO32
  // Forward Summary".
  platform::FormatText(line, sizeof line, kFirstLine, keyword, kFileVersion, kEngineName,
                       reverse != 0 ? "Reverse" : "Forward", kind);
  std::fputs(line, file);
  char time_text[kClockTextSize];
  char date_text[kClockTextSize];
  GetTimeText(time_text, sizeof time_text);
  GetDateText(date_text, sizeof date_text);
  std::snprintf(line, sizeof line, kSecondLine, time_text, date_text);
  std::fputs(line, file);
  std::fputs(kThirdLine, file);
}

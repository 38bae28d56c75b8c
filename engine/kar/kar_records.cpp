// What KAR writes: the "Kar {" record of an attempt's outcome (solution file,
// and summary file for successes), the "KAR Intersections" comment block of
// the solution file, and the result report to the host (the text callback
// and a type-2 result record). Every line goes through WriteRecordLine, so
// numbers are written with '.' whatever the host's locale.
#include <cmath>
#include <cstring>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_fix.h"
#include "engine/kar/kar_records.h"
#include "engine/kar/kar_search.h"
#include "engine/kar/kar_tuning.h"
#include "engine/kar/record_fields.h"
#include "engine/settings/proc_settings.h"
#include "gnss/math/geodesy.h"
#include "platform/number_text.h"

namespace {

// The "Kar {" record.
constexpr const char* kBannerSuccess =
    "; --------------- KAR Results (SUCCESS) ----------------------\n";
// Both banners start with ';', as do the lines of the intersection dump, so in the solution file
// they read as comments around the "Kar {" block.
constexpr const char* kBannerFail = "; --------------- KAR Results (FAIL) ----------------------\n";
constexpr const char* kRecordOpen = "Kar {\n";
constexpr const char* kRecordClose = "}\n";
constexpr const char* kBaselineLine = "\t%-12s %d  \"%s\"\n";
constexpr const char* kYesNoLine = "\t%-12s %s\n";
// The value is text here, so this line has its own format. The six-character value and five blanks
// put the comment in the column where WriteValueField puts it: value 6, unit 4, blank 1, so 11
// characters after the label either way.
constexpr const char* kReliabilityLine = "\t%-12s %-6s     %s\n";
constexpr const char* kMessageLine = "\t%-12s \"%s\"\n";
// The quotes are part of this text and of the single-frequency one, so the "SearchDist:" field
// passes quote 0; asking WriteValueField to quote as well would double them.
constexpr const char* kNoiseComment = "\"%s L2 noise model\"";
constexpr const char* kSingleComment = "\"single frequency fix\"";
constexpr const char* kNoMessage = "No Message";

// The field writers.
constexpr const char* kFieldLabel = "\t%-12s ";
// The '*' takes the number of decimals as an int argument ahead of the value. Six characters is a
// minimum width: a longer number is written in full and pushes the rest of its line right.
constexpr const char* kFieldValue = "%-6.*f";
constexpr const char* kFieldUnit = " %-3s";
// Four blanks, as wide as a unit printed with kFieldUnit, so a comment stays in its column when
// the value has no unit.
constexpr const char* kFieldNoUnit = "    ";
constexpr const char* kFieldComment = " %s";
constexpr const char* kFieldQuoted = " \"%s\"";
// Opens a quoted list that kIntFieldEnd closes. The three kIntField formats make up one line and
// must be written in the order head, PRNs, end.
constexpr const char* kIntFieldHead = "\t%-12s %-6d     \"%d";
constexpr const char* kIntFieldPrn = " %d";
constexpr const char* kIntFieldEnd = "\"\n";

// The intersection dump.
constexpr const char* kDumpBanner =
    "\n; --------------- KAR Intersections ----------------------\n";
constexpr const char* kDumpTime = "; %-12s %.1lf\n";
constexpr const char* kDumpBaseline = "; %-12s #%d (%s)\n";
constexpr const char* kDumpText = "; %-12s %s\n";
constexpr const char* kDumpInt = "; %-12s %d\n";
constexpr const char* kDumpPosition = "; %-12s %s, %s, %.4lf\n";
constexpr const char* kDumpRange = "; %-12s Prn %2d  Min: %10d  Max: %10d  fNn: %12.2lf\n";
// Ends without a line break because the caller appends one integer column title per satellite
// before ending the line. The text before it must keep in step with the column widths of kDumpRow.
constexpr const char* kDumpListHead =
    ";\n; ***** List of intersections ****\n; i      Latitude         Longitude     Height  Rms   "
    "Sep iPPM";
constexpr const char* kDumpN1Head = " iN1-SV%02d";
constexpr const char* kDumpN2Head = " iN2-SV%02d";
constexpr const char* kDumpRow = "; %02d %15s %16s %8.3lf %5.3lf %4.1lf %4.1lf";
constexpr const char* kDumpInteger = " %8d";
constexpr const char* kFirstPrn = "%d";
constexpr const char* kNextPrn = " %d";
constexpr const char* kNewLine = "\n";

// The report.
constexpr const char* kReportText =
    "Time since engaged:\t%.2f minutes\nTime skipped:   \t%.2lf %s\nMinutes used:   \t%.2lf "
    "%s\nSearch distance:\t%.1lf km\nAverage num sats:\t%.1lf\nL2 Noise model:\t%s\nRMS:\t%.3f\t%"
    "s\nReliability:\t%s\t%s\nFlt/Fix sep:\t%.3lf m \t%s";
// The caller fills in "PASS" or "FAIL", which the fixed "ED" turns into "PASSED" or "FAILED".
constexpr const char* kReportHeading = "KAR %sED on %s";
constexpr const char* kNoNoiseModel = "(none)";

constexpr std::size_t kReportTextSize = 2048;
constexpr std::size_t kHeadingSize = 128;
constexpr std::size_t kCommentSize = 64;
constexpr std::size_t kPrnListSize = 160;  // 24 PRNs of up to 3 digits and their blanks
constexpr std::int32_t kMaxFieldDecimals = 9;
// Row limits of the intersection dump when the caller passes a negative limit: the larger one with
// VERBOSE, the smaller one otherwise.
constexpr std::int32_t kVerboseRows = 30;
constexpr std::int32_t kQuietRows = 10;

// Valid-field bits of the type-2 result: all of the KAR fields, and the
// position's two (position and its deviations).
constexpr std::uint32_t kResultValidAll = 0xFF;
constexpr std::uint32_t kResultValidPosition = 0x18;

const char* YesNo(std::int32_t flag) { return flag != 0 ? "Yes" : "No"; }

// Anything other than the widelane and L1/L2 kinds, unknown values included, is shown as L1.
const char* AmbFreqText(std::int32_t kind) {
  switch (kind) {
    case kKarAmbWidelane:
      return "LW";
    case kKarAmbL1L2:
      return "L1/L2";
    default:
      return "L1";
  }
}

// A count of list entries held to 0 .. kMaxChannels - 1 (the lists have
// kMaxChannels entries and one more PRN, the base, is printed apart).
std::int32_t ListCount(std::int32_t n) {
  if (n < 0) return 0;
  return n < kMaxChannels - 1 ? n : kMaxChannels - 1;
}

// The name of a block's baseline (empty without one).
const char* BaselineName(const KarBaseline& block) {
  return block.baseline != nullptr ? block.baseline->name : "";
}

}  // namespace

// The order of the tests decides. Without dual frequency the answer is L1 whatever the other
// arguments are. With it, integers not yet converted are widelanes, and under the low noise model
// they stay so even when `converted` is set. Of the converted rest, the IONO model has both L1 and
// L2 integers and the other models L1 only.
std::int32_t GetAmbFreqCode(std::int32_t dual, std::int32_t noiseModel, std::int32_t converted) {
  if (dual == 0) return kKarAmbL1;
  if (converted == 0 || noiseModel == kCfgKarL2NoiseLow) return kKarAmbWidelane;
  return noiseModel == kCfgKarL2NoiseIono ? kKarAmbL1L2 : kKarAmbL1;
}

// Builds one line from several writes: label, value, unit, comment, line break. For example
// "SearchDist:", 12.34, 2 decimals, "km" gives the label padded to 12, "12.34 ", " km " and then
// the comment after one blank. `unit` and `comment` may be null; `quote` only affects the comment.
void WriteValueField(std::FILE* file, const char* label, double value, std::int32_t decimals,
                     const char* unit, const char* comment, std::int32_t quote) {
  if (file == nullptr) return;
  // The decimals are held to 0 .. kMaxFieldDecimals. A negative precision passed through '*'
  // counts as none given, and printf would then fall back on six decimals.
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxFieldDecimals) decimals = kMaxFieldDecimals;
  WriteRecordLine(file, kFieldLabel, label);
  WriteRecordLine(file, kFieldValue, static_cast<int>(decimals), value);
  if (unit != nullptr) {
    WriteRecordLine(file, kFieldUnit, unit);
  } else if (comment != nullptr) {
    // The blank unit column is needed only to align a comment that follows; with neither unit nor
    // comment the line ends after the value.
    WriteRecordLine(file, "%s", kFieldNoUnit);
  }
  if (comment != nullptr) WriteRecordLine(file, quote != 0 ? kFieldQuoted : kFieldComment, comment);
  WriteRecordLine(file, "%s", kNewLine);
}

// The base satellite is not in `prns` but counts and is listed first: base 5 with PRNs 7 and 12 is
// written as count 3 and the list "5 7 12".
void WriteIntField(std::FILE* file, const char* label, std::int32_t basePrn, std::int32_t n,
                   const std::int32_t* prns) {
  if (file == nullptr) return;
  // Without a list only the base is written, with a count of 1. ListCount also holds n within the
  // arrays, so a bad count cannot make the loop read past them.
  n = prns != nullptr ? ListCount(n) : 0;
  WriteRecordLine(file, kIntFieldHead, label, static_cast<int>(n + 1), static_cast<int>(basePrn));
  for (std::int32_t i = 0; i < n; ++i) WriteRecordLine(file, kIntFieldPrn, prns[i]);
  WriteRecordLine(file, "%s", kIntFieldEnd);
}

// One "Kar {" record of the block's attempt to `file` (nothing without a
// file): with `banner` the SUCCESS or FAIL banner line first; the
// "Baseline:" line with more than one baseline; the engage, restore and
// search times; the time skipped, the time used with its test, the
// "Searched:" and "Restored:" lines (with VERBOSE, else only when No); the
// tests' values, distances, satellites and PRN lists; the message (`message`,
// "No Message" when null or empty). `noiseModel` names the L2 noise model of
// an attempt with L2.
void CKar::WriteKarRecord(std::FILE* file, const KarBaseline& block, const char* message,
                          std::int32_t noiseModel, std::int32_t banner) const {
  if (file == nullptr) return;
  const bool verbose = settings.verbose != 0;
  const bool several = data != nullptr && data->baselineCount > 1;
  // The banner follows `restored` alone. A block that was searched but whose integers were not
  // restored gets the FAIL banner, whatever its single tests say.
  if (banner != 0) WriteRecordLine(file, "%s", block.restored != 0 ? kBannerSuccess : kBannerFail);
  WriteRecordLine(file, "%s", kRecordOpen);
  if (several && block.baseline != nullptr)
    WriteRecordLine(file, kBaselineLine, "Baseline:", block.baseline->index, block.baseline->name);
  WriteTimeField(file, "EngageTime:", block.engageTime, block.engageWeek);
  if (block.restored != 0)
    WriteTimeField(file, "RestoreTime:", block.restoreTime, block.restoreWeek);
  WriteTimeField(file, "SearchTime:", block.searchTime, block.searchWeek);
  if (block.restored != 0)
    WriteValueField(file, "TimeSkipped:", block.timeSkipped, 1, "s", nullptr, 0);
  if (block.tested != 0)
    WriteValueField(file, "TimeUsed:", block.timeUsed, 1, "s", PassFailText(block.timeTest), 0);
  // Without VERBOSE, a record lacking the "Searched:" or "Restored:" line therefore means Yes for
  // it.
  if (verbose || block.tested == 0)
    WriteRecordLine(file, kYesNoLine, "Searched:", YesNo(block.tested));
  if (verbose || block.restored == 0)
    WriteRecordLine(file, kYesNoLine, "Restored:", YesNo(block.restored));
  // The values below come from a search, so an attempt that was never tested goes straight on to
  // its message. The restore fields are nested inside and need both flags.
  if (block.tested != 0) {
    WriteValueField(file, "RMS:", block.bestRms, 3, "cyc", PassFailText(block.rmsTest), 0);
    WriteRecordLine(file, kReliabilityLine, "Reliability:", block.reliabilityText,
                    PassFailText(block.reliabilityTest));
    WriteValueField(file, "FloatFixSep:", block.separation, 2, "m",
                    PassFailText(block.separationTest), 0);
    char comment[kCommentSize];
    if (block.dualFlag != 0) {
      platform::FormatText(comment, sizeof comment, kNoiseComment, GetNoiseModelName(noiseModel));
    } else {
      platform::FormatText(comment, sizeof comment, "%s", kSingleComment);
    }
    WriteValueField(file, "SearchDist:", block.searchDistance, 2, "km", comment, 0);
    WriteValueField(file, "AvgDist:", block.avgDistance, 2, "km", nullptr, 0);
    WriteValueField(file, "AvgSats:", block.avgSatellites, 1, nullptr, nullptr, 0);
    WriteIntField(file, "SearchSats:", block.basePrn, block.prnCount, block.prns);
    if (block.restored != 0) {
      WriteIntField(file, "RestoreSats:", block.basePrn, block.restorePrnCount, block.restorePrns);
      WriteValueField(file, "RestoreDop:", block.restoreDdDop, 1, nullptr, nullptr, 0);
    }
  }
  const bool hasMessage = message != nullptr && message[0] != '\0';
  WriteRecordLine(file, kMessageLine, "Message:", hasMessage ? message : kNoMessage);
  WriteRecordLine(file, "%s", kRecordClose);
}

// Writes the heading lines, then a table with one row per intersection in the order the block
// holds them. `kind` names the ambiguities and decides whether L2 columns appear; `ranges` adds
// the search range of each level; `position` may be null, which drops the "ApproxPos:" line.
void CKar::WriteIntersections(std::FILE* file, const KarBaseline& block, std::int32_t noiseModel,
                              std::int32_t allSats, std::int32_t kind, std::int32_t ranges,
                              const double* position, std::int32_t rowLimit) const {
  if (file == nullptr) return;
  const bool verbose = settings.verbose != 0;
  // Only a negative limit selects the default; 0 is kept and gives the table heading without rows.
  if (rowLimit < 0) rowLimit = verbose ? kVerboseRows : kQuietRows;
  const double now = data != nullptr ? data->epochTime : 0.0;
  WriteRecordLine(file, "%s", kDumpBanner);
  WriteRecordLine(file, kDumpTime, "Time:", now);
  if (data != nullptr && data->baselineCount > 1 && block.baseline != nullptr)
    WriteRecordLine(file, kDumpBaseline, "Baseline:", block.baseline->index + 1,
                    block.baseline->name);
  WriteRecordLine(file, kDumpText, "AmbFreq:", AmbFreqText(kind));
  if (block.dualFlag != 0)
    WriteRecordLine(file, kDumpText, "NoiseModel:", GetNoiseModelName(noiseModel));
  WriteRecordLine(file, kDumpInt, "AccumDoF:", block.dof);
  if (position != nullptr) {
    const KarGeodeticText g(position, settings.datum);
    WriteRecordLine(file, kDumpPosition, "ApproxPos:", g.latitude, g.longitude, g.height);
  }
  // This one count drives the PRN list, the column titles and the integers of every row, so titles
  // and values stay matched. The base is left out of it and added where the number of satellites
  // is printed.
  const std::int32_t n = ListCount(block.prnCount);
  WriteRecordLine(file, kDumpText, "SatUsage:", allSats != 0 ? "All" : "Partial");
  WriteRecordLine(file, kDumpInt, "NumSats:", n + 1);
  WriteRecordLine(file, kDumpInt, "Base:", block.basePrn);
  char list[kPrnListSize];
  std::size_t used = 0;
  list[0] = '\0';
  // The check on `used` comes before each write because the room left is an unsigned difference,
  // which would wrap to a huge size if `used` passed the end of the buffer.
  for (std::int32_t i = 0; i < n && used < sizeof list; ++i) {
    const int w = platform::FormatText(list + used, sizeof list - used,
                                       i == 0 ? kFirstPrn : kNextPrn, block.prns[i]);
    if (w > 0) used += static_cast<std::size_t>(w);
  }
  WriteRecordLine(file, kDumpText, "PrnList:", list);
  if (ranges != 0) {
    // Held to the channel limit so that the loop stays within `levels`; a negative count runs no
    // iteration.
    const std::int32_t levels = block.levelCount < kMaxChannels ? block.levelCount : kMaxChannels;
    for (std::int32_t i = 0; i < levels; ++i) {
      const KarSearchInfo& r = block.levels[i];
      WriteRecordLine(file, kDumpRange, "AmbRange:", r.prn, r.lowest, r.highest, r.floatAmbiguity);
    }
  }
  const bool withN2 = kind == kKarAmbL1L2;
  WriteRecordLine(file, "%s", kDumpListHead);
  for (std::int32_t i = 0; i < n; ++i) WriteRecordLine(file, kDumpN1Head, block.prns[i]);
  if (withN2)
    for (std::int32_t i = 0; i < n; ++i) WriteRecordLine(file, kDumpN2Head, block.prns[i]);
  WriteRecordLine(file, "%s", kNewLine);
  const std::int32_t rows = block.intersectionCount < rowLimit ? block.intersectionCount : rowLimit;
  // Without an intersection array the heading is still written, followed by no rows.
  for (std::int32_t r = 0; r < rows && block.intersections != nullptr; ++r) {
    const KarIntersection& inter = block.intersections[r];
    const KarGeodeticText g(inter.position, settings.datum);
    WriteRecordLine(file, kDumpRow, r + 1, g.latitude, g.longitude, g.height, inter.rms,
                    inter.separation, inter.ionoRms);
    for (std::int32_t i = 0; i < n; ++i) WriteRecordLine(file, kDumpInteger, inter.n1[i]);
    if (withN2)
      for (std::int32_t i = 0; i < n; ++i) WriteRecordLine(file, kDumpInteger, inter.n2[i]);
    WriteRecordLine(file, "%s", kNewLine);
  }
}

// Serves two independent host callbacks, either of which may be null: the text one gets a heading
// and a formatted report, the other a filled result structure. Both take their values from the
// same block, so it must hold the finished attempt's results before this is called.
void CKar::ReportResult(const KarBaseline& block, std::int32_t noiseModel) const {
  // Skipped time changes unit at one minute: 45 s is shown as "45.00 seconds", 90 s as "1.50
  // minutes". The time used is always shown in minutes.
  const bool minutes = block.timeSkipped >= kSecondsPerMinute;
  const double skipped = minutes ? block.timeSkipped / kSecondsPerMinute : block.timeSkipped;
  const char* model = block.dualFlag != 0 ? GetNoiseModelName(noiseModel) : kNoNoiseModel;
  if (showTextFunc != nullptr) {
    char text[kReportTextSize];
    platform::FormatText(
        text, sizeof text, kReportText, block.timeSinceEngaged / kSecondsPerMinute, skipped,
        minutes ? "minutes" : "seconds", block.timeUsed / kSecondsPerMinute,
        PassFailText(block.timeTest), block.searchDistance, block.avgSatellites, model,
        block.bestRms, PassFailText(block.rmsTest), block.reliabilityText,
        PassFailText(block.reliabilityTest), block.separation, PassFailText(block.separationTest));
    char heading[kHeadingSize];
    platform::FormatText(heading, sizeof heading, kReportHeading,
                         block.restored != 0 ? "PASS" : "FAIL", BaselineName(block));
    showTextFunc(heading, text, block.restored != 0 ? 1u : 0u);
  }
  if (resultFunc != nullptr) {
    talvo_result_struct r;
    // Zeroing first matters: the failed-test bits are only ORed in below, and the week, end time,
    // position and deviations may be left unset when their source is absent.
    std::memset(&r, 0, sizeof r);
    r.size = TALVO_RESULT_STRUCT_SIZE;
    r.type = TALVO_RESULT_KAR;
    r.validMask = kResultValidAll;
    // A test value of 0 means failed and sets its bit, so a mask of 0 means that all four tests
    // passed.
    if (block.timeTest == 0) r.failedTests |= TALVO_TEST_TIME;
    if (block.rmsTest == 0) r.failedTests |= TALVO_TEST_RMS;
    if (block.reliabilityTest == 0) r.failedTests |= TALVO_TEST_RELIABILITY;
    if (block.separationTest == 0) r.failedTests |= TALVO_TEST_SEPARATION;
    r.frequencies = block.dualFlag != 0 ? 2u : 1u;
    if (data != nullptr) {
      // The field is unsigned, so a negative week would turn into a huge number; it is reported as
      // 0 instead.
      r.week = data->week > 0 ? static_cast<std::uint32_t>(data->week) : 0u;
      r.endTime = data->epochTime;
    }
    r.startTime = block.engageTime;
    r.span = block.timeUsed;
    FillResultPosition(block, r);
    r.rms = block.bestRms;
    r.reliability = block.reliability;
    r.searchTime = block.searchTime;
    r.numSats = 0;
    r.sats = nullptr;
    // The structure lives on this function's stack, so the pointer is valid only during the call.
    resultFunc(&r);
  }
}

// Fills the result in two stages. Without a baseline, remote station or position nothing is
// touched. The deviations follow only if the filter's covariance covers the remote's three
// position states; otherwise they keep the caller's values, the zeros set in ReportResult.
void CKar::FillResultPosition(const KarBaseline& block, talvo_result_struct& result) const {
  const BaselineData* b = block.baseline;
  if (b == nullptr || b->remote == nullptr || b->remote->pos == nullptr) return;
  const StationData& remote = *b->remote;
  result.latitude = remote.pos->latitude;
  result.longitude = remote.pos->longitude;
  // Taking off the antenna height reduces the position's height to the point below the antenna:
  // 102.0 m with a 1.5 m antenna gives 100.5 m.
  result.height = static_cast<double>(remote.pos->height) - remote.antennaHeight;
  result.validMask |= kResultValidPosition;
  if (filter == nullptr) return;
  const CMatrix& cx = filter->CxPlus();
  const std::int32_t s0 = b->remoteFirstState;
  // The remote's position takes three consecutive states, s0 to s0 + 2, and all must lie inside
  // the matrix. With s0 = 6 it needs at least 9 rows and 9 columns.
  if (s0 < 0 || s0 + 2 >= cx.Rows() || s0 + 2 >= cx.Cols()) return;
  // The 3 x 3 block is stored row by row, so row 1, column 2 lands in element 5.
  double cov[9];
  for (std::int32_t i = 0; i < 3; ++i)
    for (std::int32_t j = 0; j < 3; ++j) cov[3 * i + j] = cx(s0 + i, s0 + j);
  double local[9];
  // Rotates the earth-centred covariance into east, north and up at the remote. The latitude and
  // longitude in the result are degrees and must be converted here. The variances are then on the
  // diagonal, at elements 0, 4 and 8.
  CovarianceToLocal(cov, local, result.latitude * kDegreesToRadians,
                    result.longitude * kDegreesToRadians);
  // A rounding-negative variance gives 0, never a NaN deviation.
  result.sdEast = std::sqrt(std::fmax(local[0], 0.0));
  result.sdNorth = std::sqrt(std::fmax(local[4], 0.0));
  result.sdUp = std::sqrt(std::fmax(local[8], 0.0));
}

// The satellite usage table of a fixed-static result and the closing
// "Finish {" record of the summary file.
#include "engine/output/summary_records.h"

#include <cstdio>

#include "engine/kar/record_fields.h"
#include "engine/output/summary_lines.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"

namespace {

// The usage table.
constexpr const char* kUsageTitle = "Satelites used/rejected in New/multi-satellite fixed solution";
constexpr const char* kUsageColumns =
    "; PRN  START    END DT(SEC) BASE BESTRMS INDEX RMS@0  NUMRMS NEPOCH STATUS\n";
// The widths here match the column titles above; change both together, and keep the order of the
// arguments in WriteSatUsageTable.
constexpr const char* kUsageLine =
    "; %2d  %6.0lf %6.0lf %7.1lf   %2d %7.3lf %4d %7.3lf %6d %6d %s\n";
constexpr const char* kRejected = "Rejected";
constexpr const char* kUsed = "OK";

// The "Finish {" record.
constexpr const char* kFinishTitle = "Program finished, return status";
constexpr const char* kFinishStart = "Finish {\n";
constexpr const char* kStatusLine = "\t%-11s\"%s\"\n";
constexpr const char* kRetValueLine = "\t%-11s%d \"%s\"\n";
constexpr const char* kErrMsgLine = "\t%-11s\"%s\"\n";
constexpr const char* kNumEpochsLine = "\tNumEpochs: %d\n";
constexpr const char* kUsageTimeLine = "\tUsageTime: %.2lf s\n";
constexpr const char* kFinishEnd = "}\n; end-of-file\n";

}  // namespace

// Validates the whole table before the banner goes out, so a refused result leaves no title
// without rows. The entries are only read, in the order they come.
void WriteSatUsageTable(EngineContext& ctx, const talvo_result_struct* result) {
  std::FILE* file = ctx.dataSet.summaryFile;
  // The count comes from another library: one beyond any table it can
  // hold reads as no entries.
  if (file == nullptr || result == nullptr || result->numSats <= 0 ||
      result->numSats > kMaxResultSatEntries || result->sats == nullptr)
    return;
  WriteBanner(file, kUsageTitle, BannerStart::kEmptyLine);
  std::fputs("\n", file);
  std::fputs(kUsageColumns, file);
  for (std::int32_t i = 0; i < result->numSats; ++i) {
    const talvo_result_sat_struct& s = result->sats[i];
    // The casts make each whole number the int that "%d" expects, whatever integer type the entry
    // uses.
    WriteRecordLine(file, kUsageLine, static_cast<int>(s.prn), s.startTime, s.endTime, s.span,
                    static_cast<int>(s.basePrn), s.bestRms, static_cast<int>(s.bestIndex),
                    s.firstRms, static_cast<int>(s.numRms), static_cast<int>(s.numEpochs),
                    s.rejected != 0 ? kRejected : kUsed);
  }
}

// Ends the summary file: the code is looked up once for its kind and text, and the raw number is
// printed beside them.
void WriteFinishRecord(EngineContext& ctx, std::int32_t code, std::int32_t elapsedMs) {
  std::FILE* file = ctx.dataSet.summaryFile;
  if (file == nullptr) return;
  WriteBanner(file, kFinishTitle, BannerStart::kEmptyLine);
  const ReturnCodeEntry& row = LookUpReturnCode(code);
  std::fputs(kFinishStart, file);
  WriteRecordLine(file, kStatusLine, "Status:", GetReturnKindName(row.kind));
  WriteRecordLine(file, kRetValueLine, "RetValue:", static_cast<int>(code), row.text);
  // Reads the error text at this moment, so an error set between the failure and this call would
  // be the one shown.
  WriteRecordLine(file, kErrMsgLine, "ErrMsg:", GetLastErrorText());
  WriteRecordLine(file, kNumEpochsLine, static_cast<int>(ctx.dataSet.epochsProcessed));
  // Milliseconds become seconds with two decimals: 12340 ms is written as 12.34 s.
  WriteRecordLine(file, kUsageTimeLine, elapsedMs * kSecondsPerMillisecond);
  // Closes the record and adds the end-of-file remark, so nothing should be written after it.
  std::fputs(kFinishEnd, file);
  // -1 matches no banner kind, so a later static or KAR banner is not held back.
  ctx.lastBannerKind = -1;
}

// The "Out {" record of the solution file (WriteOutRecord, declared in
// solution.h): refusals, the conditions that hold a record back, the short
// (MIRAVEL) and long (NORMAL, EXTENDED) layouts and the residual rows.
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "engine/filter/filter_tuning.h"
#include "engine/output/solution.h"
#include "engine/settings/cfg_codes.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/dms.h"
#include "platform/number_format.h"

namespace {

constexpr const char* kNotValid = "Could not write .fwd record, Kalman filter did not succeed";
constexpr const char* kOldFormat = "Old style .fwd/rev file format no longer supported";
constexpr const char* kBadGeometry =
    "Epoch rejected due to poor satellite geometry--DD_DOP of %.1lf too large";
constexpr const char* kDiskFull = "Error: Unable to write (disk full)";

// The three literal 1s stand where the long layout prints the velocity variances, so the Var line
// has seven numbers in both layouts.
constexpr const char* kShortRecord =
    "Out {\tTim: %.1lf %.3lf %d\n\tGeo: %s %s %.4lf %.3lf\n"
    "\tSta: %d %.6lf %.2lf %.2lf %.2lf %.2lf\n\tRms: %.4lf %.3lf %.3lf %.3lf\n"
    "\tVar: %.5le %.5le %.5le 1 1 1 %.5le\n";
constexpr const char* kLongRecord =
    "Out {\tTim: %.3lf %.9lf %d\n\tGeo: %s %s %.4lf %.3lf\n"
    "\tLoc: %.3lf %.3lf %.3lf %.3lf %.3lf %.3lf\n\tPrn: %s\n"
    "\tSta: %d %.6lf %.2lf %.2lf %.2lf %.2lf\n\tRms: %.4lf %.3lf %.3lf %.3lf\n"
    "\tVar: %.5le %.5le %.5le %.5le %.5le %.5le %.5le\n";
constexpr const char* kFlgLine = "\tFlg: %c %c %d %d %c\n";
constexpr const char* kCovLine = "\tCov: %.5le %.5le %.5le %.5le %.5le %.5le\n";
constexpr const char* kExtendedLines =
    "\tAmb: %s\n\tEcf: %.3lf %.3lf %.3lf\n\tAcc: %.3lf %.3lf %.3lf\n";
constexpr const char* kMiravelLines = "\tCov: %.5le %.5le %.5le 0 0 0\n\tEcf: %.3lf %.3lf %.3lf\n";
constexpr const char* kGlnLine = "\tGln: %.3lf %.4lf 0 0\n";
constexpr const char* kCstLine = "\tCst: %d %.3lf %d %.3lf\n";
constexpr const char* kRecordEnd = "}\n";
constexpr const char* kFirstPrn = "%d";
constexpr const char* kNextPrn = " %d";
constexpr const char* kFirstAmb = "%.1lf";
constexpr const char* kNextAmb = " %.1lf";

// Room for 24 entries of a list and for a block of lines of numbers in their
// widest form; a longer text is cut, never overrun.
constexpr std::size_t kListEntrySize = 32;
constexpr std::size_t kListSize = TALVO_MAX_SOLUTION_SATS * kListEntrySize;
constexpr std::size_t kBlockSize = 8192;
constexpr std::size_t kDmsSize = 32;

// A list of entries first..count-1 into `text` (kListSize bytes), each
// written by format(out, room, i), which returns snprintf's count.
template <typename Format>
void ListText(std::int32_t first, std::int32_t count, char* text, Format format) {
  std::size_t used = 0;
  // An empty range still leaves a valid string for the record's %s.
  text[0] = '\0';
  for (std::int32_t i = first; i < count && used < kListSize; ++i) {
    const int n = format(text + used, kListSize - used, i);
    if (n < 0) break;
    // snprintf returns the length the whole entry needs, so one that is cut pushes `used` to
    // kListSize or beyond: with 20 bytes left, an entry of 25 adds 25. The loop test then ends the
    // list before the unsigned difference kListSize - used could wrap round.
    used += static_cast<std::size_t>(n);
  }
}

// The first match wins: code-only processing gives C whatever the other settings hold, and an
// iono-free or relative model hides D. S is left for phase processing with none of these.
char SolutionKind(const ProcSettings& s) {
  if (s.codeOnly != 0) return 'C';
  if (s.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree)) return 'I';
  if (s.ionoModel == static_cast<std::uint32_t>(kCfgIonoRelative)) return 'R';
  if (s.l2Ambiguity != 0) return 'D';
  return 'S';
}

// Writes the record's lines; false when any write failed.
bool WriteRecord(const EngineContext& ctx, const talvo_solution_struct& sol,
                 const ConstraintInfo* constraints, std::FILE* file) {
  const ProcSettings& s = ctx.settings;
  const bool miravel = s.outputMode == kCfgOutputMiravel;
  const bool extended = s.outputMode == kCfgOutputExtended;
  // The clamp bounds the reads of `sats` and the two lists whatever numSats holds; a negative
  // number gives empty lists.
  std::int32_t count = sol.numSats;
  if (count < 0) count = 0;
  if (count > TALVO_MAX_SOLUTION_SATS) count = TALVO_MAX_SOLUTION_SATS;

  char latitude[kDmsSize];
  char longitude[kDmsSize];
  FormatDms(sol.latitude, latitude, sizeof latitude);
  FormatDms(sol.longitude, longitude, sizeof longitude);
  // The covariances are 3 by 3 matrices in east, north, up order; element (i, j) lies at 3i + j,
  // which puts the diagonal at 0, 4 and 8.
  const double cee = sol.positionCov[0];
  const double cnn = sol.positionCov[4];
  const double czz = sol.positionCov[8];
  char block[kBlockSize];
  bool ok = true;
  // fputs comes before `ok` in the test, so lines after a failed one are still tried, while a
  // later success cannot hide the failure.
  auto put = [&]() { ok = std::fputs(block, file) >= 0 && ok; };

  if (miravel) {
    platform::FormatNumbers(block, sizeof block, kShortRecord, sol.epochTime, sol.correctedTime,
                            sol.week, latitude, longitude, sol.height, sol.antennaHeight,
                            sol.quality, sol.ambiguityDrift, sol.ddDop, sol.pdop, sol.hdop,
                            sol.vdop, sol.phaseRms, sol.caRms, sol.pcodeRms, sol.dopplerRms, cee,
                            cnn, czz, sol.cpos);
  } else {
    // The entries' PRNs: "%d", then " %d" each.
    char prns[kListSize];
    ListText(0, count, prns, [&](char* out, std::size_t room, std::int32_t i) {
      return platform::FormatNumbers(out, room, i == 0 ? kFirstPrn : kNextPrn, sol.sats[i].prn);
    });
    platform::FormatNumbers(
        block, sizeof block, kLongRecord, sol.epochTime, sol.correctedTime, sol.week, latitude,
        longitude, sol.height, sol.antennaHeight, sol.baselineEnu[0], sol.baselineEnu[1],
        sol.baselineEnu[2], sol.velocityEnu[0], sol.velocityEnu[1], sol.velocityEnu[2], prns,
        sol.quality, sol.ambiguityDrift, sol.ddDop, sol.pdop, sol.hdop, sol.vdop, sol.phaseRms,
        sol.caRms, sol.pcodeRms, sol.dopplerRms, cee, cnn, czz, sol.velocityCov[0],
        sol.velocityCov[4], sol.velocityCov[8], sol.cpos);
  }
  put();

  std::int32_t gps = 0;
  std::int32_t glonass = 0;
  // The base satellite is counted too. A PRN outside both ranges adds to neither count, so the sum
  // can be below `count`.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t prn = sol.sats[i].prn;
    if (prn >= 1 && prn <= kMaxGpsPrn) ++gps;
    if (prn >= kFirstGlonassPrn && prn <= kMaxPrn) ++glonass;
  }
  platform::FormatNumbers(block, sizeof block, kFlgLine, sol.kinematic != 0 ? 'K' : 'S',
                          sol.fixed != 0 ? 'F' : 'L', gps, glonass, SolutionKind(s));
  put();

  // Covariance rows: north-east (1, 0), up-east (2, 0), up-north (2, 1).
  if (extended || ctx.dataSet.outsideLibrary != 0) {
    platform::FormatNumbers(block, sizeof block, kCovLine, sol.positionCov[3], sol.positionCov[6],
                            sol.positionCov[7], sol.velocityCov[3], sol.velocityCov[6],
                            sol.velocityCov[7]);
    put();
  }
  if (extended) {
    // The non-base entries' ambiguities: "%.1lf", then " %.1lf" each.
    char ambiguities[kListSize];
    // Entry 0 is the base satellite, so index 1 takes the format without a leading space. With
    // fewer than two entries the text is empty and the Amb label stands alone.
    ListText(1, count, ambiguities, [&](char* out, std::size_t room, std::int32_t i) {
      return platform::FormatNumbers(out, room, i == 1 ? kFirstAmb : kNextAmb,
                                     sol.sats[i].ambiguity);
    });
    platform::FormatNumbers(block, sizeof block, kExtendedLines, ambiguities, sol.baselineEcef[0],
                            sol.baselineEcef[1], sol.baselineEcef[2], sol.accelerationEnu[0],
                            sol.accelerationEnu[1], sol.accelerationEnu[2]);
    put();
  } else if (miravel) {
    platform::FormatNumbers(block, sizeof block, kMiravelLines, sol.positionCov[3],
                            sol.positionCov[6], sol.positionCov[7], sol.baselineEcef[0],
                            sol.baselineEcef[1], sol.baselineEcef[2]);
    put();
  }
  // Both the setting and an offset in this solution are needed.
  if (s.useGlonass != 0 && sol.glonassOffsetPresent != 0) {
    platform::FormatNumbers(block, sizeof block, kGlnLine, sol.glonassOffset,
                            sol.glonassOffsetSpread);
    put();
  }
  // One non-zero count is enough for the line, and both pairs are then printed, the other with its
  // zero count.
  if (constraints != nullptr &&
      (constraints->dynamicsCount != 0 || constraints->heightCount != 0)) {
    platform::FormatNumbers(block, sizeof block, kCstLine, constraints->dynamicsCount,
                            constraints->dynamicsValue, constraints->heightCount,
                            constraints->heightValue);
    put();
  }
  ok = std::fputs(kRecordEnd, file) >= 0 && ok;
  // A buffered stream reports a failed flush of earlier bytes only through
  // its error flag.
  return ok && std::ferror(file) == 0;
}

// Whether the record of a structure that passed the refusals is written.
bool RecordWanted(const EngineContext& ctx, const talvo_solution_struct& sol) {
  const ProcSettings& s = ctx.settings;
  // A record held back here is no error: WriteOutRecord goes on to the residuals and returns 0.
  if (ctx.dataSet.solutionFile == nullptr) return false;
  if (sol.failedGroups != 0 && s.writeBadEpochs == 0) return false;
  if (s.nowriteHigh != 0) {
    // The square root of the covariance's trace is one figure for all three axes: variances of
    // 0.01, 0.01 and 0.02 m^2 give 0.2 m. Exceeding either limit holds the record back; a value
    // equal to its limit passes.
    const double sd = std::sqrt(sol.positionCov[0] + sol.positionCov[4] + sol.positionCov[8]);
    if (sd > s.nowriteHighSd || sol.quality > s.nowriteHighQuality) return false;
  }
  return true;
}

}  // namespace

// Returns 0 when the epoch was handled, 1 for a refusal and kOutRecordWriteFailed for a failed
// write, the last two with the last-error text set. A null `solution` means the context's own.
// Validity is tested first, because the later tests rely on the structure's values.
std::int32_t WriteOutRecord(EngineContext& ctx, const talvo_solution_struct* solution,
                            const ConstraintInfo* constraints) {
  const talvo_solution_struct* sol = solution != nullptr ? solution : ctx.solution;
  if (sol == nullptr || sol->filterValid == 0) {
    SetLastErrorText(kNotValid);
    return 1;
  }
  const ProcSettings& s = ctx.settings;
  if (s.outputMode != kCfgOutputNormal && s.outputMode != kCfgOutputExtended &&
      s.outputMode != kCfgOutputMiravel) {
    SetLastErrorText(kOldFormat);
    return 1;
  }
  // writeBadEpochs lifts this refusal and the failed-groups test of RecordWanted, but not the
  // nowriteHigh limits.
  if (sol->ddDop > s.dopTol && s.writeBadEpochs == 0) {
    char text[kLastErrorSize];
    platform::FormatNumbers(text, sizeof text, kBadGeometry, sol->ddDop);
    SetLastErrorText(text);
    return 1;
  }
  // RecordWanted must come first: it also rules out a null solution file before WriteRecord uses
  // the stream.
  if (RecordWanted(ctx, *sol) && !WriteRecord(ctx, *sol, constraints, ctx.dataSet.solutionFile)) {
    SetLastErrorText(kDiskFull);
    return kOutRecordWriteFailed;
  }
  CDataSet& d = ctx.dataSet;
  // Residual rows are written even when RecordWanted held the record back; after a refusal or a
  // failed write this point is not reached.
  if (s.writeResiduals != 0 && d.baselines != nullptr) {
    for (std::int32_t i = 0; i < d.baselineCount; ++i) {
      d.baselines[i].resid.WriteValues(sol->epochTime, sol->week);
    }
  }
  return 0;
}

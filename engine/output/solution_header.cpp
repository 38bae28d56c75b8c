/*
 * Writes the head of the solution file as one run of text: the file header with the mode word and
 * processing direction, then a legend that opens with "Out {" and closes with "}". The lines
 * common to every mode come first, and the optional ones follow in a fixed order, chosen from the
 * settings and the outside-library word. The function keeps no state and leaves the file open for
 * its caller.
 */
#include "engine/output/solution_header.h"

#include "engine/context/file_header.h"
#include "engine/settings/cfg_codes.h"

namespace {

constexpr const char* kKeyword = "$OUTREC";
constexpr const char* kNormal = "Normal";
constexpr const char* kExtended = "Extended";

// The columns every record has, then the lines of the blocks that only some
// output modes write; the comments start in one column.
constexpr const char* kLegendLines[] = {
    ";Out {\tTim: even_sec_time corrected_time WkNum  ; GPS seconds of the week, week number\n",
    ";\tGeo: latitude longitude height anthgt        ; Degrees minutes seconds, metres\n",
    ";\tLoc: d-east d-north d-height v-east v-north v-height ; local level pos+vel, metres, m/s\n",
    ";\tPrn: sv1 sv2 sv3 ...                         ; satellite prn numbers\n",
    ";\tSta: quality amb_drift dd_dop pdop hdop vdop ; 1-6, cycles/sec, dops\n",
    ";\tRms: L1Rms CARms P1Rms D1Rms L1Std CAStd D1Std ; m, m/s Rms=RMS of resid, Std=meas "
    "std-dev\n",
    ";\tVar: cee cnn czz cve cvn cvz cpos            ; Position + velocity variance + trace with "
    "ppm, m^2, m^2/s^2\n",
    ";\tFlg: S/K L/F NumGps NumGlonass SolType       ; (S)tatic, (K)inematic, f(L)oat amb., "
    "(F)ixed amb.\n",
    ";                                               ; SolType: (S)-SF carrier, (D)-DF carrier, "
    "(I)-IonoFree, (R)-RelIono, (C)-C/A Only\n",
};
constexpr const char* kCovLine =
    ";\tCov: cne cze czn cvne cvze cvzn              ; Position and velocity covariance\n";
constexpr const char* kAmbLine = ";\tAmb: double-diff ambiguity values            ; cycles\n";
constexpr const char* kEcfLine =
    ";\tEcf: dx dy dz                                ; ECEF base->remote vector\n";
// The record writes 0 for both satellite counts of its Gln line; they are
// named after the counts of the Flg line.
constexpr const char* kGlnLine = ";\tGln: TimeOffset ToffSd NumGps NumGlonass     ; m\n";
constexpr const char* kLegendEnd = ";}\n";

}  // namespace

void WriteSolutionHeader(const ProcSettings& s, std::uint32_t outsideLibrary, std::FILE* file) {
  if (file == nullptr) return;
  const bool extended = s.outputMode == kCfgOutputExtended;
  // Two separate tests on the mode: any mode other than normal gets the word Extended here, while
  // the Amb and Ecf lines below need kCfgOutputExtended itself.
  WriteFileHeader(file, kKeyword, s.outputMode == kCfgOutputNormal ? kNormal : kExtended,
                  s.direction);
  for (const char* line : kLegendLines) std::fputs(line, file);
  // One test joined by "or", so the covariance line appears once even when both conditions hold.
  if (extended || outsideLibrary != 0) std::fputs(kCovLine, file);
  if (extended) {
    std::fputs(kAmbLine, file);
    std::fputs(kEcfLine, file);
  }
  if (s.glnToff != 0) std::fputs(kGlnLine, file);
  // Closes the brace opened by the first legend line, so it has to stay last.
  std::fputs(kLegendEnd, file);
}

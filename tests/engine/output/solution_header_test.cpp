// The solution file's header and legend in each output mode, with the
// outside GPS/INS library found and with the GLONASS time-offset state.
#include "engine/output/solution_header.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/output/output_test_context.h"

namespace {

constexpr const char* kStations =
    "MASTER_FILE=base1.rvx\nMASTER_POS=45 30 0 -73 35 0 50\nMASTER_ANT=1.5\n"
    "REMOTE_FILE=rover.rvx\nREMOTE_ANT=1.8\n";

// The header lines at the fixed clock, by direction and kind.
std::string Header(const char* direction, const char* kind) {
  return std::string("$OUTREC Ver7.00 TALVO32 ") + direction + " " + kind +
         "\n; Processing time and date is: 9:26:53, 3/14/2026\n"
         "; Talvo differential GNSS post-processing engine\n";
}

// The legend lines every solution file has.
constexpr const char* kCommonLegend =
    ";Out {\tTim: even_sec_time corrected_time WkNum  ; GPS seconds of the week, week number\n"
    ";\tGeo: latitude longitude height anthgt        ; Degrees minutes seconds, metres\n"
    ";\tLoc: d-east d-north d-height v-east v-north v-height ; local level pos+vel, metres, m/s\n"
    ";\tPrn: sv1 sv2 sv3 ...                         ; satellite prn numbers\n"
    ";\tSta: quality amb_drift dd_dop pdop hdop vdop ; 1-6, cycles/sec, dops\n"
    ";\tRms: L1Rms CARms P1Rms D1Rms L1Std CAStd D1Std ; m, m/s Rms=RMS of resid, "
    "Std=meas std-dev\n"
    ";\tVar: cee cnn czz cve cvn cvz cpos            ; Position + velocity variance + trace "
    "with ppm, m^2, m^2/s^2\n"
    ";\tFlg: S/K L/F NumGps NumGlonass SolType       ; (S)tatic, (K)inematic, f(L)oat amb., "
    "(F)ixed amb.\n"
    ";                                               ; SolType: (S)-SF carrier, "
    "(D)-DF carrier, (I)-IonoFree, (R)-RelIono, (C)-C/A Only\n";
constexpr const char* kCov =
    ";\tCov: cne cze czn cvne cvze cvzn              ; Position and velocity covariance\n";
constexpr const char* kAmbEcf =
    ";\tAmb: double-diff ambiguity values            ; cycles\n"
    ";\tEcf: dx dy dz                                ; ECEF base->remote vector\n";
// The comment starts in the column of the other lines' comments.
constexpr const char* kGln = ";\tGln: TimeOffset ToffSd NumGps NumGlonass     ; m\n";
constexpr const char* kEnd = ";}\n";

class SolutionHeader : public output_test::OutputTest {};

TEST_F(SolutionHeader, LegendPerOutputMode) {
  const std::string common = kCommonLegend;
  const struct {
    const char* lines;
    std::uint32_t outsideLibrary;
    std::string expected;
  } cases[] = {
      {"", 0, Header("Forward", "Normal") + common + kEnd},
      {"OUTPUT_MODE=NORMAL\n", 1, Header("Forward", "Normal") + common + kCov + kEnd},
      {"OUTPUT_MODE=EXTENDED\n", 0, Header("Forward", "Extended") + common + kCov + kAmbEcf + kEnd},
      {"OUTPUT_MODE=EXTENDED\n", 1, Header("Forward", "Extended") + common + kCov + kAmbEcf + kEnd},
      {"OUTPUT_MODE=MIRAVEL\n", 0, Header("Forward", "Extended") + common + kEnd},
      {"OUTPUT_MODE=MIRAVEL\n", 1, Header("Forward", "Extended") + common + kCov + kEnd},
      // GLN_TOFF alone gives the Gln line (GLONASS use is off here).
      {"PROCESS_DIR=REVERSE\nGLN_TOFF=ON 0 1000 0\n", 0,
       Header("Reverse", "Normal") + common + kGln + kEnd},
      {"OUTPUT_MODE=EXTENDED\nGLN_TOFF=ON 0 1000 0\n", 1,
       Header("Forward", "Extended") + common + kCov + kAmbEcf + kGln + kEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lines) + "outside library " + std::to_string(c.outsideLibrary));
    ASSERT_EQ(Apply(std::string(kStations) + c.lines), 0) << GetLastErrorText();
    Context().dataSet.outsideLibrary = c.outsideLibrary;
    EXPECT_EQ(Capture([&](std::FILE* f) {
                WriteSolutionHeader(Context().settings, Context().dataSet.outsideLibrary, f);
              }),
              c.expected);
  }
  // Output mode 0 (the old formats, refused by the record writer) is named
  // as the extended kind and has no optional block.
  ASSERT_EQ(Apply(kStations), 0);
  Context().settings.outputMode = 0;
  EXPECT_EQ(Capture([&](std::FILE* f) {
              WriteSolutionHeader(Context().settings, Context().dataSet.outsideLibrary, f);
            }),
            Header("Forward", "Extended") + common + kEnd);
  WriteSolutionHeader(Context().settings, Context().dataSet.outsideLibrary,
                      nullptr);  // no file: nothing to write
}

}  // namespace

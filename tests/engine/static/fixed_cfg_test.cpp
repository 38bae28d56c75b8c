// The .cfg text and the configuration structure a session of the example
// set hands to the legacy engine, against texts written out by hand from
// the example's .cfg lines and the settings below, and the names that reach
// the legacy engine's paths and lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/context/fixed_callbacks.h"
#include "gnss/core/last_error.h"
#include "platform/dynlib.h"
#include "session_common/export_calls.h"
#include "tests/engine/static/fixed_session_run.h"
#include "tests/support/example_set.h"
#include "tests/support/text_file.h"

namespace fixed_test {
namespace {

// Settings that each show in their own line of the text.
constexpr const char* kSettings =
    "LOCKTIME_CUTOFF = 6\n"
    "STATIC_SLIP_TOL = 0.3\n"
    "CYCLE_TOL = 12\n"
    "FIX_INTERVAL = 15\n"
    "FIX_CORRECT_SLIP = OFF\n"
    "IONO_DIST = 8\n"
    "L2_SLIP_TOL = 0.5\n"
    "RANGE_SD = 2.5\n"
    "PHASE_SD = 0.015\n"
    "PHASE_RATE_SD = 0.5\n"
    "PCODE_SD = 1.5\n"
    "RMS_TOL = 0.2 12 11 1.5\n"
    "FIX_CUBE = USER 0.7 1.9\n"
    "FIX_L2_NOISE = IONO\n"
    "FIX_IONO_DIST = 6\n"
    "FIX_REFINE = ON\n"
    "FIX_STRICT = ON OFF\n";

// The example's folder as the .cfg lines name it (a blank as '*').
std::string Folder() {
  std::string folder = test_support::ExampleFolder();
  // An ALT_FILE line carries more words after the file name, as in "/example.epp EPP ENABLE", with
  // a blank between them. A blank inside the folder's name would end the name early.
  for (char& c : folder)
    if (c == ' ') c = '*';
  return folder;
}

// Fixture of the text and structure tests. StartWith has to come before Text, because the start
// fills the sessions and the stations that MakeCfgString reads from the context.
class FixedCfg : public FixedRun {
 protected:
  // Starts with the settings and the extra lines; the remote's a-priori
  // position becomes the truth's rover antenna (mark + 1.8 m), which the
  // start-up's own estimate would otherwise replace.
  void StartWith(const std::string& extra, std::uint32_t processing = TALVO_MODE_DF_CARRIER) {
    // The library and the processing mode are set before Start, whose arguments here carry only
    // the .cfg lines.
    UseLibrary(TALVO_FAKE_LEGACY);
    processing_ = processing;
    // A failed ASSERT_EQ returns from this helper only, and needs it to return void.
    ASSERT_EQ(Start(std::string(kSettings) + extra), 0) << GetLastErrorText();
    // A reference into the live data set, written after the start: earlier values would be lost to
    // the start-up's estimate, and the REMOTE_POS line would no longer match the hand-written
    // text.
    StationPosRecord& remote = *Context().dataSet.remotes[0].pos;
    remote.latitude = kRoverLatitude;
    remote.longitude = kRoverLongitude;
    // The record keeps the height as a float. 455.3 is stored as about 455.29999, which the four
    // decimals of the REMOTE_POS line still print as 455.3000.
    remote.height = static_cast<float>(kRoverHeight + 1.8);
  }
  std::string Text(const FixedStaticSession* session = nullptr) {
    CFixed& fixed = Context().fixed;
    // The caller owns the returned array, hence the array form of unique_ptr, which releases it
    // with delete[].
    std::unique_ptr<char[]> text(
        fixed.MakeCfgString(session != nullptr ? session : &fixed.sessions[0]));
    // A refused text gives null, from which no std::string may be built. The substitute matches
    // none of the expected texts, so the comparison fails with a readable message.
    return text != nullptr ? std::string(text.get()) : std::string("(null)");
  }
};

TEST_F(FixedCfg, DualFrequencyTextInItsOrderAndFormats) {
  const std::string folder = Folder();
  // EPH_FILE enters the table first; a disabled entry stays out of the text.
  StartWith("ALT_FILE = " + folder + "/example.epp EPP DISABLE\nALT_FILE = " + folder +
            "/example.ionex ION ON\n");
  // The whole text is compared, which fixes the order, blanks and decimals of each line. Several
  // settings change name or unit on the way: IONO_DIST = 8 becomes 8000.0, FIX_INTERVAL = 15
  // becomes INTERVAL = 15.00, STATIC_SLIP_TOL = 0.3 becomes TREND_CYCLE_TOL = 0.30, and ON for the
  // ionosphere file becomes ENABLE.
  const std::string expected =
      "; ----------------------------------------------\n"
      ";   Created from CFixed in TALVO32.DLL v7.00\n"
      ";   Station: rover_1, AntHgt: 1.800,\n"
      ";   Start: 208800.0 s, End: 209400.0 s\n"
      "; ----------------------------------------------\n\n"
      "MASTER_FILE = " +
      folder +
      "/example_base1.rvx\n"
      "MASTER_POS = 47 15 00.00000 8 30 00.00000 420.0000\n"
      "MASTER_ANT = 1.500 0.000 0.000 0 TALVOSIM 0\n\n"
      "REMOTE_FILE = " +
      folder +
      "/example_rover.rvx\n"
      "REMOTE_POS = 47 13 36.48000 8 31 16.68000 455.3000\n"
      "REMOTE_ANT = 1.800 0.000 0.000 0 TALVOSIM 0\n\n"
      "ALT_FILE = " +
      folder +
      "/example.epp EPP ENABLE\n"
      "ALT_FILE = " +
      folder +
      "/example.ionex ION ENABLE\n"
      "DATUM = WGS84 WGS84*to*WGS84*(Same)         ;  Processing Datum\n"
      "INPDATUM = ON WGS84 AUTO   ;  Input Datum (ON=Use processing datum)\n"
      "\nPROCESS_DIR = FORWARD\nELEV_MASK = 10.0\nTROPO_MODEL = SAAS\nLOCKTIME_CUTOFF = 6.0\n\n"
      "CYCLE_TEST        = BOTH\nSTATIC_CYCLE_TEST = TREND\nTREND_CYCLE_TOL   = 0.30\n"
      "DOPPLER_TOL       = 12.0\nUSE_DOPPLER       = OFF OFF\n\n"
      "TIMERANGE   = RANGE 208800.0 209400.0 1 0\nINTERVAL    = 15.00\n"
      "SHOTGUN = ON\nWRITE_BAD_EPOCHS = OFF\nOUTPUT_MODE = EXTENDED\n"
      "FIX_CUBE = USER 0.700 1.900 -1   ; Fixed solution search area options\n"
      "FIX_L2_NOISE = IONO -1        ; Fixed solution L2 noise model\n"
      "FIX_IONO_DIST = 6.000 -1    ; Distance for switching to Iono model for AUTO L2 noise\n"
      "FIX_REFINE  = ON            ; Refine L1/L2 fixed solution\n"
      "FIX_STRICT  = ON OFF         ; Stricter RMS and reliability tolerances\n"
      "FIX_CORRECT_SLIP = OFF\n"
      "DUAL_FREQUENCY = ON ON RELATIVE OFF\nIONO_DIST = 8000.0\nL2_SLIP_TOL = 0.500\n"
      "RANGE_SD = 2.50\nPHASE_SD = 0.0150\nPHASE_RATE_SD = 0.5000\nPCODE_SD = 1.50\n"
      "RMS_TOL = 0.20 12.0 11.0 1.5\n"
      "APPLY_ANT = ON\n"
      "GLN_TOFF = ON 0.0000 1000.0000 0.000000\n";
  EXPECT_EQ(Text(), expected);

  // The second baseline's session names its own master.
  const std::string second = Text(&Context().fixed.sessions[1]);
  // Only the master's block is looked for, up to the blank line that ends it. The angles are in
  // degrees, minutes and seconds: 8 33 36 is 8 + 0.55 + 0.01 = 8.56 degrees.
  EXPECT_NE(second.find("MASTER_FILE = " + folder +
                        "/example_base2.rvx\nMASTER_POS = 47 12 00.00000 8 33 36.00000 "
                        "505.0000\nMASTER_ANT = 1.200 0.000 0.000 0 TALVOSIM 0\n\n"),
            std::string::npos)
      << second;
}

TEST_F(FixedCfg, TheStructureSelectsFixedStaticAndTheSessionsCallbacks) {
  StartWith("");
  CFixed& fixed = Context().fixed;
  const char* text = "; text\n";
  talvo_config_struct config;
  // The fill pattern makes untouched bytes visible: the empty name, the null reservedFunc and the
  // zero tail below can only pass if MakeConfigStruct wrote them itself.
  std::memset(&config, 0x5a, sizeof config);
  fixed.MakeConfigStruct(&config, text, &fixed.sessions[0]);
  EXPECT_EQ(config.size, 1104u);
  EXPECT_EQ(config.version, 7.0);
  EXPECT_EQ(config.flags, 2u);
  // This compares addresses, not characters: the structure refers to the caller's text, which must
  // therefore outlive the structure's use.
  EXPECT_EQ(config.cfgText, text);
  EXPECT_EQ(config.outputName[0], '\0');
  EXPECT_EQ(config.processingMode, 2u);
  EXPECT_EQ(config.staticMode, 1u);
  EXPECT_EQ(config.karMode, 0u);
  EXPECT_EQ(config.glonassMode, 0u);
  EXPECT_EQ(config.runMode, 4u);
  EXPECT_EQ(std::string(config.programDir), dir_.Path());
  // The host's text and progress functions are handed on unchanged, while the four callbacks after
  // them are the engine's own, so what the legacy engine reports there reaches the engine and not
  // the host directly.
  EXPECT_EQ(config.ShowTextFunc, Context().config.ShowTextFunc);
  EXPECT_EQ(config.ProgressFunc, Context().config.ProgressFunc);
  EXPECT_EQ(config.MessageFunc, &FixedMessageCallback);
  EXPECT_EQ(config.SolutionFunc, &FixedSolutionCallback);
  EXPECT_EQ(config.ResultFunc, &FixedResultCallback);
  EXPECT_EQ(config.ResidValueFunc, &FixedSatValueCallback);
  EXPECT_EQ(config.reservedFunc, nullptr);
  for (unsigned char b : config.padTail) EXPECT_EQ(b, 0u);
}

TEST_F(FixedCfg, SingleFrequencyReverseAndAStationWithoutAntennaType) {
  const struct {
    const char* name;
    std::uint32_t processing;
    const char* extra;
    bool untyped;  // the remote's antenna type cleared
    const char* lines;
  } cases[] = {
      {"single frequency", TALVO_MODE_SF_CARRIER, "", false, "DUAL_FREQUENCY = OFF OFF "},
      {"reverse", TALVO_MODE_DF_CARRIER, "PROCESS_DIR = REVERSE\n", false,
       "\nPROCESS_DIR = REVERSE\n"},
      {"reverse keeps start before end", TALVO_MODE_DF_CARRIER, "PROCESS_DIR = REVERSE\n", false,
       "TIMERANGE   = RANGE 208800.0 209400.0 1 0\n"},
      {"no antenna type", TALVO_MODE_DF_CARRIER, "", true, "\nREMOTE_ANT = 1.800\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartWith(c.extra, c.processing);
    // Cleared after the start, since the text is made from the data set at the time of the call.
    // The line breaks around the expected REMOTE_ANT line show that nothing follows the height: no
    // offsets and no type.
    if (c.untyped) Context().dataSet.remotes[0].antennaType[0] = '\0';
    const std::string text = Text();
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
    talvo_config_struct config{};
    Context().fixed.MakeConfigStruct(&config, nullptr, &Context().fixed.sessions[0]);
    EXPECT_EQ(config.processingMode, c.processing);
    // The next case starts the engine again, so both the run and the fixed-static object are
    // closed first.
    Close();
    Context().fixed.Close(1);
  }
}

// With VERBOSE the legacy engine writes its files under the output name and
// the session's name in brackets, and the text is kept beside them.
TEST_F(FixedCfg, VerboseNamesTheLegacyOutputAndKeepsTheText) {
  StartWith("VERBOSE = ON\n");
  const std::string text = Text();
  // Without VERBOSE the GLN_TOFF line is the last one; the new line must follow it directly.
  EXPECT_NE(text.find("GLN_TOFF = ON 0.0000 1000.0000 0.000000\nVERBOSE = ON\n"),
            std::string::npos);
  talvo_config_struct config{};
  // No session has been processed here, so the message and the .cfg file checked below come from
  // this call alone.
  Context().fixed.MakeConfigStruct(&config, text.c_str(), &Context().fixed.sessions[0]);
  const std::string name = dir_.File("run (rover_1)");
  // VERBOSE adds 4 to the 2 that is set without it.
  EXPECT_EQ(config.flags, 6u);
  EXPECT_EQ(std::string(config.outputName), name);
  EXPECT_EQ(Count("Fixed static output sent to '" + name + ".*'"), 1);
  EXPECT_EQ(test_support::ReadTextFile(name + ".cfg"), text);
}

TEST_F(FixedCfg, AnOutputNameTooLongRunsWithoutLegacyFiles) {
  UseLibrary(TALVO_FAKE_LEGACY);
  // The folder, the slash and the filling make 250 characters: for a folder of 30, 30 + 1 + 219.
  // Adding " (rover_1)" gives 260, too many for the name field, whose last byte is index 255. The
  // folder's path may have at most 249 characters, or the unsigned subtraction wraps.
  const std::string base = dir_.Path() + "/" + std::string(249 - dir_.Path().size(), 'x');
  ASSERT_EQ(base.size(), 250u);
  ASSERT_EQ(Start(std::string(kSettings) + "VERBOSE = ON\n", 0, base), 0) << GetLastErrorText();
  talvo_config_struct config;
  std::memset(&config, 0x5a, sizeof config);
  Context().fixed.MakeConfigStruct(&config, "", &Context().fixed.sessions[0]);
  // The flags fall back to the value without VERBOSE, although the setting is on.
  EXPECT_EQ(config.flags, 2u);
  EXPECT_EQ(config.outputName[0], '\0');
  // Holds the fill pattern before the call, so a zero shows that the field was cleared to its end.
  EXPECT_EQ(config.outputName[255], '\0');
  EXPECT_EQ(config.processingMode, 2u);  // the field after the name is intact
  EXPECT_EQ(Count("Fixed static output not written for rover_1: name too long"), 1);
  // The kept .cfg text would bear the bracketed name too, so it must be absent as well.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_EQ(entry.path().string().find(" (rover_1)"), std::string::npos) << entry.path();
}

TEST_F(FixedCfg, NamesThatReachPathsAndLines) {
  UseLibrary(TALVO_FAKE_LEGACY);
  std::string extra = std::string(kSettings) + "VERBOSE = ON\n";
  std::string cfg = test_support::ExampleCfgText(extra);
  // The 20 characters are exactly "STATICSESS = rover_1" (10 + 3 + 7). If the example's line
  // changes, find returns npos and replace throws.
  cfg.replace(cfg.find("STATICSESS = rover_1"), 20, "STATICSESS = a/b");
  talvo_config_struct config = test_support::ExampleHostConfig(cfg, dir_.File("run"));
  config.staticMode = TALVO_STATIC_FIXED;
  std::snprintf(config.programDir, sizeof config.programDir, "%s", dir_.Path().c_str());
  ASSERT_EQ(ExportInitialize(LibraryExportWorkers(), &config), 0) << GetLastErrorText();
  CFixed& fixed = Context().fixed;
  ASSERT_STREQ(fixed.sessions[0].name, "a/b");
  ASSERT_EQ(fixed.Process(0), 0);
  // The slash becomes an underscore in the path only, while the session keeps its name "a/b". Left
  // as it is, it would point into a folder called "run (a".
  EXPECT_STREQ(fixed.sessions[0].config.outputName, dir_.File("run (a_b)").c_str());
  EXPECT_TRUE(std::filesystem::exists(dir_.File("run (a_b).cfg")));

  // A raw file name the legacy line cannot carry fails its session only.
  std::snprintf(Context().dataSet.remotes[0].rawFile, sizeof Context().dataSet.remotes[0].rawFile,
                "%s", "rov;er.rvx");
  Host() = HostRecord{};
  config.MessageFunc = nullptr;
  // A semicolon begins a comment in the .cfg lines, so the name would be cut to "rov". The changed
  // name takes effect without a new start because the session's text is made when it is processed.
  EXPECT_EQ(fixed.Process(1), 1);
  // Asked for directly, the text is null and the reason is left in the context's failure record.
  EXPECT_EQ(fixed.MakeCfgString(&fixed.sessions[1]), nullptr);
  EXPECT_STREQ(Context().failure.text,
               "Cannot pass file name 'rov;er.rvx' to the fixed static engine");
  EXPECT_EQ(fixed.sessions[1].state, kFixedSessionFailed);
}

// The legacy library built beside the tests reads every session's text
// without a word on the configuration, dual and single frequency, with the
// settings above and VERBOSE (which lets its start-up messages through).
TEST_F(FixedCfg, TheLegacyEngineReadsTheTextWithoutAConfigurationMessage) {
  for (std::uint32_t processing : {TALVO_MODE_DF_CARRIER, TALVO_MODE_SF_CARRIER}) {
    SCOPED_TRACE(processing);
    // The record is emptied so that the counts below cover this pass alone.
    Host() = HostRecord{};
    UseLibrary(std::string(TALVO_OUTPUT_DIR) + "/" + platform::kLegacyEngineFile);
    processing_ = processing;
    ASSERT_EQ(Start(std::string(kSettings) + "VERBOSE = ON\n"), 0) << GetLastErrorText();
    Next();
    const std::string log = Messages();
    // One message for each of the two baselines. It also proves that the sessions were reached,
    // without which the zero counts below would say nothing.
    EXPECT_EQ(Count("Fixed solution for rover_1, enabled"), 2) << log;
    EXPECT_EQ(Count("Error"), 0) << log;
    EXPECT_EQ(Count("code -3 "), 0) << log;
    Close();
    Context().fixed.Close(1);
  }
}

}  // namespace
}  // namespace fixed_test

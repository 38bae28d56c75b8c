// The example host: its command line, the configuration it fills, and the
// program run end to end against the built current engine.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/example_host/host_setup.h"

namespace {

// The options point into the arguments, which live until the next call.
std::vector<std::string> g_args;

int Parse(const std::vector<std::string>& args, HostOptions* options) {
  g_args.assign(1, "talvo_host");
  for (const std::string& a : args) g_args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : g_args) argv.push_back(a.data());
  return ParseHostOptions(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(HostOptions, DefaultsAndEveryOption) {
  HostOptions options;
  ASSERT_EQ(Parse({"run.cfg"}, &options), 0);
  EXPECT_STREQ(options.cfgPath, "run.cfg");
  EXPECT_EQ(options.library, nullptr);
  EXPECT_EQ(options.output, nullptr);
  EXPECT_EQ(options.processingMode, 2u);  // dual frequency, as the example's .cfg
  EXPECT_EQ(options.staticMode, 0u);
  EXPECT_EQ(options.karMode, 1u);
  EXPECT_FALSE(options.progress);

  ASSERT_EQ(Parse({"-m", "1", "--static", "1", "-o", "out/run", "--library", "lib.so", "-p",
                   "/opt/talvo", "-k", "0", "run.cfg"},
                  &options),
            0);
  EXPECT_EQ(options.processingMode, 1u);
  EXPECT_EQ(options.staticMode, 1u);
  EXPECT_EQ(options.karMode, 0u);
  EXPECT_STREQ(options.output, "out/run");
  EXPECT_STREQ(options.library, "lib.so");
  EXPECT_STREQ(options.programDir, "/opt/talvo");

  ASSERT_EQ(Parse({"--help"}, &options), 0);
  EXPECT_TRUE(options.help);

  ASSERT_EQ(Parse({"-s", "2", "run.cfg"}, &options), 0);
  EXPECT_EQ(options.staticMode, 2u);

  ASSERT_EQ(Parse({"--kar", "2", "run.cfg"}, &options), 0);
  EXPECT_EQ(options.karMode, 2u);
  EXPECT_FALSE(options.quiet);
  EXPECT_EQ(options.truthPath, nullptr);

  ASSERT_EQ(Parse({"-q", "--truth", "x.truth", "--progress", "run.cfg"}, &options), 0);
  EXPECT_TRUE(options.quiet);
  EXPECT_TRUE(options.progress);
  EXPECT_STREQ(options.truthPath, "x.truth");
}

TEST(HostOptions, RefusedCommandLines) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "no .cfg file given"},
      {{"a.cfg", "b.cfg"}, "only one .cfg file, not also 'b.cfg'"},
      {{"--mode", "4", "a.cfg"}, "processing mode must be 0 to 3, not '4'"},
      {{"--mode", "-1", "a.cfg"}, "processing mode must be 0 to 3, not '-1'"},
      {{"--mode", "1x", "a.cfg"}, "processing mode must be 0 to 3, not '1x'"},
      {{"-s", "3", "a.cfg"}, "static mode must be 0 to 2, not '3'"},
      {{"--kar", "3", "a.cfg"}, "KAR mode must be 0 to 2, not '3'"},
      {{"-k", "-0", "a.cfg"}, "KAR mode must be 0 to 2, not '-0'"},
      {{"a.cfg", "--output"}, "option --output needs a value"},
      {{"a.cfg", "--truth"}, "option --truth needs a value"},
      {{"--frobnicate", "a.cfg"}, "unknown option --frobnicate"},
  };
  for (const auto& c : cases) {
    HostOptions options;
    EXPECT_EQ(Parse(c.args, &options), 1);
    EXPECT_STREQ(options.error, c.error);
  }
}

TEST(HostConfig, FilledFromTheOptions) {
  HostOptions options;
  ASSERT_EQ(Parse({"-m", "3", "-o", "out/run", "examples/example.cfg"}, &options), 0);
  talvo_config_struct config;
  char error[400] = "";
  ASSERT_EQ(FillHostConfig(&options, "/lib/dir", &config, error, sizeof error), 0);
  EXPECT_EQ(config.size, 1104u);
  EXPECT_EQ(config.version, 7.0);
  EXPECT_EQ(config.flags, 0x1u | 0x4u);  // file name and output files
  EXPECT_STREQ(config.cfgFileName, "examples/example.cfg");
  EXPECT_STREQ(config.outputName, "out/run");
  EXPECT_STREQ(config.programDir, "/lib/dir");
  EXPECT_EQ(config.processingMode, 3u);
  EXPECT_EQ(config.karMode, 1u);  // KAR on unless asked otherwise
  EXPECT_EQ(config.cfgText, nullptr);
  EXPECT_EQ(config.MessageFunc, nullptr);

  // Without an output name no files are written; the KAR word as given.
  ASSERT_EQ(Parse({"-k", "2", "run.cfg"}, &options), 0);
  ASSERT_EQ(FillHostConfig(&options, "/lib/dir", &config, error, sizeof error), 0);
  EXPECT_EQ(config.flags, 0x1u);
  EXPECT_EQ(config.karMode, 2u);
  EXPECT_STREQ(config.outputName, "");

  // A path that does not fit the 256-byte field is refused, not cut.
  const std::string long_path(256, 'a');
  ASSERT_EQ(Parse({long_path}, &options), 0);
  EXPECT_EQ(FillHostConfig(&options, "/lib/dir", &config, error, sizeof error), 1);
  EXPECT_EQ(std::string(error).rfind("the .cfg path is longer than 255 characters", 0), 0u);
}

TEST(HostReturnCodes, SuccessfulEndsAndTexts) {
  for (int code : {0, -100, -101}) EXPECT_TRUE(IsSuccessfulEnd(code)) << code;
  for (int code : {1, 2, -1, -4, -99, -14}) EXPECT_FALSE(IsSuccessfulEnd(code)) << code;
  EXPECT_STREQ(ReturnCodeText(-100), "end of the data");
  EXPECT_STREQ(ReturnCodeText(-99), "stopped by the user");
  EXPECT_STREQ(ReturnCodeText(12345), "unknown code");
}

// Runs the built host with `args` from the source folder; returns the exit
// status and the combined output.
int RunHost(const std::string& args, std::string* output) {
  const std::string command = std::string("cd ") + TALVO_SOURCE_DIR + " && " + TALVO_OUTPUT_DIR +
                              "/talvo_host " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) *output += buffer;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostProgram, HelpAndTheEnginesHonestStatus) {
  std::string out;
  EXPECT_EQ(RunHost("--help", &out), 0);
  EXPECT_NE(out.find("Usage: talvo_host"), std::string::npos);
  EXPECT_NE(out.find("2 dual-frequency carrier (default)"), std::string::npos) << out;

  // The README's run: the engine answers and the host reports its last
  // result and text, exiting 1 unless the run ended successfully.
  out.clear();
  const int status = RunHost("examples/example.cfg", &out);
  EXPECT_NE(out.find("interface version 700"), std::string::npos) << out;
  const std::size_t at = out.find(" returned ");
  ASSERT_NE(at, std::string::npos) << out;
  const int code = std::atoi(out.c_str() + at + std::strlen(" returned "));
  EXPECT_EQ(status, IsSuccessfulEnd(code) ? 0 : 1) << out;
  // Without -p the program folder is the library's, which holds no datum
  // or antenna file: the engine's text, then the host's hint.
  EXPECT_NE(out.find("Missing datum file MANUFACT.DTM.  Cannot load datums"), std::string::npos)
      << out;
  EXPECT_NE(out.find("talvo_host: the program folder " TALVO_OUTPUT_DIR
                     " has no Manufact.dtm and MANUFACT.ADF; name the folder of the datum and "
                     "antenna files with -p DIR"),
            std::string::npos)
      << out;

  // KAR off: the example set runs to the end of its data.
  out.clear();
  EXPECT_EQ(RunHost("examples/example.cfg -p examples -m 2 -k 0", &out), 0) << out;
  EXPECT_NE(out.find("returned -100 (end of the data)"), std::string::npos) << out;

  // A mode the engine refuses ends with its code and text.
  out.clear();
  EXPECT_EQ(RunHost("--mode 2 --static 1 --library " TALVO_OUTPUT_DIR
                    "/libtalvo32-605.so examples/example.cfg",
                    &out),
            1);
  EXPECT_NE(out.find("libtalvo32-605.so, interface version 700"), std::string::npos) << out;

  out.clear();
  EXPECT_EQ(RunHost("--mode 9 examples/example.cfg", &out), 1);
  EXPECT_NE(out.find("processing mode must be 0 to 3"), std::string::npos) << out;
}

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(HostProgram, MissingAntennaFileGetsTheHintWithTheEnginesText) {
  // A program folder with the datum file only: the start stops at the
  // first antenna, and the hint names the folder and the missing file.
  test_support::TempDir dir("talvo_host_program_dir");
  dir.Write("Manufact.dtm", Slurp(std::string(TALVO_SOURCE_DIR) + "/examples/Manufact.dtm"));
  std::string out;
  EXPECT_EQ(RunHost("examples/example.cfg -m 2 -q -p " + dir.Path(), &out), 1);
  EXPECT_NE(out.find("talvo_host: Error! Antenna 'TALVOSIM' for station Master#1 (example_base1) "
                     "not found--Antenna may need to be added\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("talvo_host: the program folder " + dir.Path() +
                     " has no MANUFACT.ADF; name the folder of the datum and antenna files with "
                     "-p DIR\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("return code       : -4 (wrong state or missing library or antenna)"),
            std::string::npos)
      << out;
}

TEST(HostProgram, RepeatsCollapseAndQuietDropsTheEpochLines) {
  test_support::TempDir dir("talvo_host_repeats");
  const std::string run = "examples/example.cfg -p examples -m 2 -o " + dir.File("example");
  std::string out;
  ASSERT_EQ(RunHost(run, &out), 0) << out;

  // The header once, right above the first solution line.
  const std::string header =
      "week      time       latitude      longitude    height  q      sats  "
      "float/fixed\n2414 ";
  EXPECT_EQ(CountOf(out, header), 1u) << out;
  EXPECT_EQ(CountOf(out, "float/fixed"), 1u);

  // Every occurrence of the cross-correlation message that the engine logs
  // is on the host's terminal either as a line of its own or in the count
  // of a count line (which stands for its first line too).
  const std::string text = "This feature not yet tested--Copy cx start cross correlations";
  const std::size_t logged = CountOf(Slurp(dir.File("example.fml")), text);
  ASSERT_GT(logged, 1000u);
  std::size_t shown = 0, countLines = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find("(repeated ");
    if (at != std::string::npos && line.find(text) != std::string::npos) {
      shown += std::strtoul(line.c_str() + at + 10, nullptr, 10);
      ++countLines;
    } else if (line.find(text) != std::string::npos) {
      ++shown;
    }
  }
  EXPECT_EQ(shown - countLines, logged);
  EXPECT_LT(CountOf(out, text), 20u);  // of the 1689 the engine sends

  // -q: the same run without its solution lines or their header; messages
  // and summary stay.
  std::string quiet;
  ASSERT_EQ(RunHost("-q " + run, &quiet), 0) << quiet;
  EXPECT_EQ(CountOf(quiet, "\n2414 "), 0u) << quiet;
  EXPECT_EQ(CountOf(quiet, "float/fixed"), 0u);
  EXPECT_NE(quiet.find("Startup complete"), std::string::npos);
  EXPECT_NE(quiet.find("== Summary ==\nepochs solved     : "), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("files written     : " + dir.File("example.fwd") + ", " +
                       dir.File("example.fss") + ", " + dir.File("example.fml") + "\n"),
            std::string::npos)
      << quiet;
  EXPECT_NE(quiet.find("return code       : -100 (end of the data)\n"), std::string::npos);

  // A bad truth file stops the host before the run.
  quiet.clear();
  EXPECT_EQ(RunHost("-q --truth examples/example.cfg " + run, &quiet), 1);
  EXPECT_EQ(quiet, "talvo_host: examples/example.cfg: line 1: not a truth file\n");
}

TEST(HostProgram, ProgressOnlyOnATerminalOrOnRequest) {
  // The legacy library's fixed-static solution reports its progress some
  // 4300 times; with the output redirected (as here) the host shows none of
  // it unless --progress asks for it.
  const std::string run = "-l " TALVO_OUTPUT_DIR
                          "/libtalvo32-605.so -p examples -s 1 -k 0 -q examples/example_legacy.cfg";
  std::string out;
  ASSERT_EQ(RunHost(run, &out), 0) << out;
  EXPECT_EQ(CountOf(out, "\r"), 0u);
  EXPECT_EQ(CountOf(out, "Calculating Fixed Static Solution"), 0u);
  out.clear();
  ASSERT_EQ(RunHost("--progress " + run, &out), 0) << out;
  EXPECT_GT(CountOf(out, "\rCalculating Fixed Static Solution"), 1000u);
}

TEST(HostProgram, TheSummaryNamesTheResidualAndAtmosphereFiles) {
  // The example with residual files and an atmosphere file named in the
  // .cfg: the summary lists the two baselines' phase and code residual
  // files and the atmosphere file besides the solution, summary and log.
  test_support::TempDir dir("talvo_host_all_files");
  const std::string atmos = dir.File("sky");
  dir.Write("run.cfg", Slurp(std::string(TALVO_SOURCE_DIR) + "/examples/example.cfg") +
                           "WRITE_RESIDUALS = ON\nATMOS_FILE = " + atmos + "\n");
  const std::string base = dir.File("example");
  std::string out;
  ASSERT_EQ(RunHost("-q -k 0 -p examples -o " + base + " " + dir.File("run.cfg"), &out), 0) << out;
  std::string files = base + ".fwd, " + base + ".fss, " + base + ".fml";
  for (const char* extension : {".fc1", ".fc2", ".fl1", ".fl2"}) files += ", " + base + extension;
  files += ", " + atmos + ".atm";
  EXPECT_NE(out.find("files written     : " + files + "\n"), std::string::npos) << out;
}

}  // namespace

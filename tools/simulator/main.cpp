// talvo_simulator: writes a simulated observation set.
//   talvo_simulator [--scenario FILE] [--out FOLDER] [--prefix NAME] [--cfg-folder DIR]
//                   [--legacy-master N]
//   talvo_simulator --help
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/simulator/simulator.h"

namespace {

const char kUsage[] =
    "usage: talvo_simulator [--scenario FILE] [--out FOLDER] [--prefix NAME] [--cfg-folder DIR]\n"
    "  Writes NAME.cfg, NAME.epp, NAME.truth and NAME_<station>.rvx into FOLDER\n"
    "  (default: the defaults' scenario, folder '.', prefix 'sim'). The .cfg names\n"
    "  the files by absolute path, or as DIR/<file> with --cfg-folder (for a .cfg\n"
    "  read from DIR's parent, e.g. the repository root for --cfg-folder examples).\n"
    "  --legacy-master N also writes NAME_legacy.cfg, the legacy engine's form with\n"
    "  station N (a master) as its one master.\n\n";

}  // namespace

// Options are read left to right, then the scenario is loaded, simulated, and the path of each
// written file is printed one per line. Exit status is 2 for a bad command line and 1 when
// reading, parsing or simulating fails. Messages for failures go to stderr, so stdout carries
// paths or the help text.
int main(int argc, char** argv) {
  std::string scenario_path, folder = ".", prefix = "sim";
  sim::SimOptions options;
  options.epoch_truth = false;  // the files are all the program hands on
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(sim::ScenarioHelp().c_str(), stdout);
      return 0;
    }
    // An option given last without a value fails the i + 1 < argc test and drops through to the
    // unexpected argument error. The value is taken as it stands, even if it begins with dashes,
    // and a repeated option overrides the earlier one.
    if ((arg == "--scenario" || arg == "--out" || arg == "--prefix" || arg == "--cfg-folder" ||
         arg == "--legacy-master") &&
        i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--scenario") scenario_path = value;
      if (arg == "--out") folder = value;
      if (arg == "--prefix") prefix = value;
      if (arg == "--cfg-folder") options.cfg_folder = value;
      if (arg == "--legacy-master") {
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        // Rejects an empty value, trailing characters as in 7x, and numbers outside 0 to 99, which
        // also keeps the cast to int in range. Whether the station exists and is a master is not
        // checked here.
        if (end == value.c_str() || *end != '\0' || n < 0 || n > 99) {
          std::fprintf(stderr, "talvo_simulator: --legacy-master needs a station index\n");
          return 2;
        }
        options.legacy_master = static_cast<int>(n);
      }
      continue;
    }
    std::fprintf(stderr, "talvo_simulator: unexpected argument '%s'\n%s", arg.c_str(), kUsage);
    return 2;
  }
  sim::SimScenario scenario;
  // Without --scenario the default-constructed scenario is simulated.
  if (!scenario_path.empty()) {
    // Binary mode hands the parser the file's bytes with no newline translation.
    std::ifstream file(scenario_path, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "talvo_simulator: cannot open '%s'\n", scenario_path.c_str());
      return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    const sim::ScenarioParse parsed = sim::ParseScenario(text.str());
    if (!parsed.ok()) {
      std::fprintf(stderr, "talvo_simulator: %s: %s\n", scenario_path.c_str(),
                   parsed.error.c_str());
      return 1;
    }
    scenario = parsed.scenario;
  }
  const sim::SimResult result = sim::Simulate(scenario, folder, prefix, options);
  if (!result.ok()) {
    std::fprintf(stderr, "talvo_simulator: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("%s\n%s\n%s\n", result.files.cfg.c_str(), result.files.epp.c_str(),
              result.files.truth.c_str());
  for (const std::string& rvx : result.files.rvx) std::printf("%s\n", rvx.c_str());
  // These outputs are optional: an empty path is skipped, so no blank line is printed. The list
  // holds pointers to avoid copying the strings.
  for (const std::string* extra : {&result.files.sp3, &result.files.ionex, &result.files.adf,
                                   &result.files.datum, &result.files.legacy_cfg}) {
    if (!extra->empty()) std::printf("%s\n", extra->c_str());
  }
  return 0;
}

// A run of the current engine with fixed static on the example set, whose
// program folder holds a stand-in legacy library (fake_legacy.cpp) with its
// script, the example's datum and antenna files; what the host's callbacks
// received.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/context/engine_context.h"
#include "interface/talvo.h"
#include "tests/support/temp_dir.h"

namespace fixed_test {

// The example set's rover mark during its static first 10 minutes, from
// examples/example.truth ("mark 2"): degrees, degrees, m.
constexpr double kRoverLatitude = 47.2268;
constexpr double kRoverLongitude = 8.5213;
constexpr double kRoverHeight = 455.3;

struct HostRecord {
  std::vector<std::string> messages;  // every MessageFunc text, in order
  int results = 0;                    // ResultFunc calls
  int fixedResults = 0;               // of them type 4
  int solutions = 0;                  // SolutionFunc calls
  int residuals = 0;                  // ResidValueFunc calls
  std::vector<std::string> showTitles;
};
HostRecord& Host();

EngineContext& Context();

class FixedRun : public testing::Test {
 protected:
  FixedRun();
  ~FixedRun() override;

  // The program folder with `library` (a path) as the legacy library, or
  // none when it is empty.
  void UseLibrary(const std::string& library);
  void Script(const std::string& text) const;
  // Starts the example set with fixed static and `extra` .cfg lines; the
  // output files under "run" in the folder.
  std::int32_t Start(const std::string& extra = "", std::uint32_t runMode = 0,
                     const std::string& outputName = "");
  // The same on the .cfg text `cfg`.
  std::int32_t StartText(const std::string& cfg, std::uint32_t runMode = 0,
                         const std::string& outputName = "");
  std::int32_t Next();
  // Epoch calls until the first negative code, which is returned.
  std::int32_t RunAll();
  void Close();
  std::string Output(const char* extension) const;
  std::string Messages() const;
  int Count(const std::string& piece) const;

  test_support::TempDir dir_{"fixed_static"};
  std::uint32_t processing_ = TALVO_MODE_DF_CARRIER;  // the host's processing mode
  std::string cfg_;
  talvo_solution_struct solution_{};
};

int CountOf(const std::string& text, const std::string& piece);

}  // namespace fixed_test

// A run context for the output writers' tests: the configuration applied
// from a .cfg text with the host's mode words, in a temporary program
// directory holding datum and antenna files written for these tests, and
// the text a writer puts into a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "engine/config/apply_config.h"
#include "engine/context/engine_context.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/last_error.h"
#include "platform/wall_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace output_test {

// The mode words of talvo_config_struct.
struct HostWords {
  std::uint32_t processing = 1;  // single-frequency carrier phase
  std::uint32_t staticMode = 0;
  std::uint32_t kar = 0;
  std::uint32_t glonass = 0;
};

// 2026-03-14 09:26:53 UTC, the clock of the header's date line.
inline std::time_t FixedClock() { return 1773480413; }

class OutputTest : public testing::Test {
 protected:
  void SetUp() override {
    // WGS84 and a local datum on its ellipse, reached by a shift.
    program_.Write("Manufact.dtm",
                   "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
                   "Datum {\n Name: WGS84\n EllName: WGS84\n}\n"
                   "Datum {\n Name: LOCAL\n EllName: WGS84\n}\n"
                   "Convert {\n From: WGS84\n To: LOCAL\n Info: test\n Type: 3PARAM\n"
                   " Offset: 1 2 3\n}\n");
    program_.Write("MANUFACT.ADF", "$NEWANTPROF\n");
    platform::SetWallClock(&FixedClock);
  }
  void TearDown() override {
    platform::SetWallClock(nullptr);
    context_->Reset();
  }

  // The configuration of `text` applied with the host's words: 0, or 1 with
  // the refusal in the last-error text.
  int Apply(const std::string& text, const HostWords& words = {}) {
    context_->Reset();
    text_ = text;
    talvo_config_struct& c = context_->config;
    c.flags = TALVO_FLAG_CFG_TEXT;
    c.cfgText = text_.c_str();
    c.processingMode = words.processing;
    c.staticMode = words.staticMode;
    c.karMode = words.kar;
    c.glonassMode = words.glonass;
    std::snprintf(c.programDir, sizeof c.programDir, "%s", program_.Path().c_str());
    std::snprintf(c.outputName, sizeof c.outputName, "%s", output_.File("job").c_str());
    if (SetProcessingMode(c, context_->settings) != 0) return 1;
    return ApplyConfig(*context_);
  }

  // What `write` puts into a new file of the output folder.
  template <typename Write>
  std::string Capture(Write write) {
    const std::string path = output_.File("capture.txt");
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
      ADD_FAILURE() << "cannot open " << path;
      return {};
    }
    write(file);
    std::fclose(file);
    return test_support::ReadTextFile(path);
  }

  EngineContext& Context() { return *context_; }

 private:
  test_support::TempDir program_{"talvo_output_program"};
  test_support::TempDir output_{"talvo_output_files"};
  std::string text_;
  std::unique_ptr<EngineContext> context_ = std::make_unique<EngineContext>(nullptr);
};

}  // namespace output_test

// Both built engine libraries as a host sees them: loaded with dlopen into
// one process, each answering the nine functions on its own state.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "interface/talvo.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/temp_dir.h"

namespace {

// The nine functions of one loaded library.
struct Library {
  void* handle = nullptr;
  decltype(&InitializeGps) initialize = nullptr;
  decltype(&ProcessNextEpoch) nextEpoch = nullptr;
  decltype(&ProcessAllEpochs) allEpochs = nullptr;
  decltype(&CloseGps) close = nullptr;
  decltype(&GetDllVersion) version = nullptr;
  decltype(&GetLastErrorString) lastError = nullptr;
  decltype(&PauseProcessing) pause = nullptr;
  decltype(&ContinueProcessing) resume = nullptr;
  decltype(&StopProcessing) stop = nullptr;

  std::string LastError() const {
    char buffer[TALVO_LAST_ERROR_SIZE];
    const std::uint32_t copied = lastError(buffer);
    EXPECT_EQ(copied, std::strlen(buffer) + 1);
    return buffer;
  }
};

template <typename F>
void Resolve(void* handle, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  ASSERT_NE(function, nullptr) << name;
}

void Load(const char* file, Library& lib) {
  const std::string path = std::string(TALVO_OUTPUT_DIR) + "/" + file;
  lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  Resolve(lib.handle, "InitializeGps", lib.initialize);
  Resolve(lib.handle, "ProcessNextEpoch", lib.nextEpoch);
  Resolve(lib.handle, "ProcessAllEpochs", lib.allEpochs);
  Resolve(lib.handle, "CloseGps", lib.close);
  Resolve(lib.handle, "GetDllVersion", lib.version);
  Resolve(lib.handle, "GetLastErrorString", lib.lastError);
  Resolve(lib.handle, "PauseProcessing", lib.pause);
  Resolve(lib.handle, "ContinueProcessing", lib.resume);
  Resolve(lib.handle, "StopProcessing", lib.stop);
}

talvo_config_struct TextConfig(std::uint32_t processing, std::uint32_t staticMode) {
  talvo_config_struct config;
  std::memset(&config, 0, sizeof config);
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT;
  config.cfgText = "VERBOSE=ON\n";
  config.processingMode = processing;
  config.staticMode = staticMode;
  return config;
}

// Both libraries stay loaded for the whole program (a library is released
// once, never while the process exits).
class Libraries : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Load("libtalvo32.so", current_);
    Load("libtalvo32-605.so", legacy_);
  }
  void TearDown() override {
    if (current_.close != nullptr) current_.close();
    if (legacy_.close != nullptr) legacy_.close();
  }
  static Library current_;
  static Library legacy_;
};
Library Libraries::current_;
Library Libraries::legacy_;

TEST_F(Libraries, BothAnswerTheSameRefusals) {
  for (Library* lib : {&current_, &legacy_}) {
    SCOPED_TRACE(lib == &current_ ? "current" : "legacy");
    EXPECT_EQ(lib->version(), 700);

    talvo_config_struct config = TextConfig(1, 0);
    config.size = 1103;
    EXPECT_EQ(lib->initialize(&config), -1);
    EXPECT_EQ(lib->LastError(), "Incorrect structure size--incompatable processing DLL used");
    config = TextConfig(1, 0);
    config.version = 7.0000001;
    EXPECT_EQ(lib->initialize(&config), -1);
    EXPECT_EQ(lib->LastError(), "Incorrect version number--incompatable processing DLL used");
    EXPECT_EQ(lib->initialize(nullptr), -1);
    EXPECT_EQ(lib->LastError(), "Invalid configuration structure (null pointer)");
    // The legacy engine judges a null text in its set-up, after its datum
    // files (below).
    if (lib == &current_) {
      config = TextConfig(1, 0);
      config.cfgText = nullptr;
      EXPECT_EQ(lib->initialize(&config), -3);
      EXPECT_EQ(lib->LastError(), "Error: No data in configuration string or file");
    }

    talvo_solution_struct solution;
    std::memset(&solution, 0, sizeof solution);
    solution.size = 3595;
    EXPECT_EQ(lib->nextEpoch(&solution), -1);
    EXPECT_EQ(lib->LastError(), "Invalid solution structure size");
    EXPECT_EQ(lib->nextEpoch(nullptr), -1);
    EXPECT_EQ(lib->LastError(), "Invalid solution structure (null pointer)");
    solution.size = 3596;
    EXPECT_EQ(lib->nextEpoch(&solution), -4);
    EXPECT_EQ(lib->LastError(), "Use InitializeGps() first");
    EXPECT_EQ(lib->allEpochs(), -4);
    EXPECT_EQ(lib->LastError(), "Use InitializeGps() first");
    EXPECT_EQ(lib->lastError(nullptr), 0u);
    EXPECT_EQ(lib->close(), 0);
    EXPECT_EQ(lib->close(), 0);
  }
}

TEST_F(Libraries, CurrentEngineRefusesModes) {
  const struct {
    std::uint32_t processing, staticMode;
    const char* text;
  } cases[] = {
      {4, 0, "DGPS not longer supported--use Code-Only"},
      {6, 0, "This is an invalid/unsupported processing mode"},
      {2, 2, "This DLL does not support the quick static processing"},
      {2, 7, "Error: invalid/unsupported static processing mode"},
  };
  for (const auto& c : cases) {
    const talvo_config_struct config = TextConfig(c.processing, c.staticMode);
    EXPECT_EQ(current_.initialize(&config), -14);
    EXPECT_EQ(current_.LastError(), c.text);
    current_.close();
  }
}

TEST_F(Libraries, StartsFailOnMissingRawFilesAndNullCfgText) {
  // The current engine runs through its configuration (a WGS84 datum file in
  // the program directory, one master and the remote) and stops at the
  // raw-file scan: the files do not exist.
  const test_support::TempDir program("talvo_host_program");
  program.Write("Manufact.dtm",
                "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
                "Datum {\n Name: WGS84\n EllName: WGS84\n}\n");
  talvo_config_struct current = TextConfig(2, 0);
  current.cfgText = "MASTER_FILE=m.rvx\nMASTER_POS=45 30 0 -73 35 0 50\nREMOTE_FILE=r.rvx\n";
  std::snprintf(current.programDir, sizeof current.programDir, "%s", program.Path().c_str());
  EXPECT_EQ(current_.initialize(&current), -5);
  EXPECT_EQ(current_.LastError(), "RVX file 'm.rvx' does not exits or cannot be opened");
  EXPECT_EQ(current_.close(), 0);

  // The legacy engine runs through its set-up and stops at the session's
  // files, which do not exist either; a null .cfg text is its set-up's
  // refusal.
  talvo_config_struct config = TextConfig(2, 0);
  std::snprintf(config.programDir, sizeof config.programDir, "%s", program.Path().c_str());
  EXPECT_EQ(legacy_.initialize(&config), -5);
  EXPECT_EQ(legacy_.LastError().rfind("RVX file '", 0), 0u) << legacy_.LastError();
  EXPECT_EQ(legacy_.close(), 0);
  config.cfgText = nullptr;
  EXPECT_EQ(legacy_.initialize(&config), -3);
  EXPECT_EQ(legacy_.LastError(),
            "Error: Input configuration structure has neither file or buffer defined");
}

TEST_F(Libraries, StateIsKeptApart) {
  talvo_config_struct config = TextConfig(1, 0);
  config.size = 1;
  EXPECT_EQ(current_.initialize(&config), -1);
  const std::string current_text = current_.LastError();

  // The legacy library gets another text and raised counters; the current
  // engine's text is unchanged.
  talvo_solution_struct solution;
  std::memset(&solution, 0, sizeof solution);
  solution.size = 1;
  EXPECT_EQ(legacy_.nextEpoch(&solution), -1);
  legacy_.pause();
  legacy_.stop();
  EXPECT_EQ(legacy_.LastError(), "Invalid solution structure size");
  EXPECT_EQ(current_.LastError(), current_text);

  // The current engine's loop is neither paused nor stopped by them: it runs
  // to its first epoch, which is refused because nothing is started.
  EXPECT_EQ(current_.allEpochs(), -4);
  EXPECT_EQ(current_.LastError(), "Use InitializeGps() first");
  EXPECT_EQ(legacy_.LastError(), "Invalid solution structure size");
  legacy_.resume();
}

std::string g_message;
void TALVO_CALL KeepMessage(double, const char* text) { g_message = text; }

// A host that has set a decimal comma still gets numbers with a point: the
// close's run-time line of a failed start, printed inside the library.
TEST_F(Libraries, NumbersIgnoreTheHostsDecimalComma) {
  test_support::DecimalCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale installed";
  talvo_config_struct config = TextConfig(1, 0);
  config.MessageFunc = KeepMessage;
  g_message.clear();
  current_.initialize(&config);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  current_.close();
  comma.Restore();
  ASSERT_EQ(g_message.rfind("Processing used 0.0", 0), 0u) << g_message;
  EXPECT_EQ(g_message.find(','), std::string::npos) << g_message;
}

}  // namespace

/*
 * Drives the engine through its exported calls for one test at a time and gathers what comes back.
 * The constructor clears the shared record and fills a temporary program folder; a test then
 * places a library and script there, starts the engine and steps through epochs. The callbacks
 * write into that one record, which the message and count helpers read. Output files are read from
 * disk, which the tests do after closing the engine.
 */
#include "tests/engine/static/fixed_session_run.h"

#include <cstdlib>
#include <filesystem>

#include "engine/context/engine_library.h"
#include "platform/dynlib.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/support/example_set.h"
#include "tests/support/text_file.h"

namespace fixed_test {

namespace {

HostRecord g_host;

void TALVO_CALL OnMessage(double, const char* text) { g_host.messages.emplace_back(text); }
// A null result still counts in results, but not in fixedResults.
void TALVO_CALL OnResult(const talvo_result_struct* result) {
  ++g_host.results;
  if (result != nullptr && result->type == TALVO_RESULT_FIXED_STATIC) ++g_host.fixedResults;
}
void TALVO_CALL OnSolution(const talvo_solution_struct*) { ++g_host.solutions; }
void TALVO_CALL OnResidual(std::uint32_t, std::int32_t, std::uint32_t, double) {
  ++g_host.residuals;
}
void TALVO_CALL OnShowText(const char* title, const char*, std::uint32_t) {
  g_host.showTitles.emplace_back(title);
}

}  // namespace

HostRecord& Host() { return g_host; }
EngineContext& Context() { return TheEngineLibrary().context; }

int CountOf(const std::string& text, const std::string& piece) {
  int n = 0;
  // The search resumes one character after each match, so overlapping matches count: "aa" is found
  // twice in "aaa".
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

FixedRun::FixedRun() {
  g_host = HostRecord{};
  platform::SetSleepHook([](std::uint32_t) {});
  namespace fs = std::filesystem;
  const std::string examples = test_support::ExampleFolder();
  for (const char* name : {"Manufact.dtm", "MANUFACT.ADF"})
    fs::copy_file(examples + "/" + name, dir_.File(name));
  // The variables belong to the whole process, so each fixture overwrites them with paths in its
  // own folder before a library is loaded.
  setenv("TALVO_FAKE_LEGACY_SCRIPT", dir_.File("script").c_str(), 1);
  setenv("TALVO_FAKE_LEGACY_UNLOADS", dir_.File("unloads").c_str(), 1);
  Script("");
  solution_.size = TALVO_SOLUTION_STRUCT_SIZE;
}

FixedRun::~FixedRun() {
  Close();
  // The library's table keeps the legacy library for later starts; each
  // test loads its own.
  Context().fixed.Close(1);
  platform::SetSleepHook(nullptr);
}

// An empty path leaves the folder as it is. Overwriting lets a test that loops over cases call
// this again.
void FixedRun::UseLibrary(const std::string& library) {
  if (library.empty()) return;
  std::filesystem::copy_file(library, dir_.File(platform::kLegacyEngineFile),
                             std::filesystem::copy_options::overwrite_existing);
}

void FixedRun::Script(const std::string& text) const { dir_.Write("script", text); }

std::int32_t FixedRun::Start(const std::string& extra, std::uint32_t runMode,
                             const std::string& outputName) {
  return StartText(test_support::ExampleCfgText(extra), runMode, outputName);
}

std::int32_t FixedRun::StartText(const std::string& cfg, std::uint32_t runMode,
                                 const std::string& outputName) {
  // Kept in the member so that the text outlives this call; config is only a local.
  cfg_ = cfg;
  talvo_config_struct config =
      test_support::ExampleHostConfig(cfg_, outputName.empty() ? dir_.File("run") : outputName);
  config.processingMode = processing_;
  config.staticMode = TALVO_STATIC_FIXED;
  config.runMode = runMode;
  std::snprintf(config.programDir, sizeof config.programDir, "%s", dir_.Path().c_str());
  config.MessageFunc = OnMessage;
  config.ResultFunc = OnResult;
  config.SolutionFunc = OnSolution;
  config.ResidValueFunc = OnResidual;
  config.ShowTextFunc = OnShowText;
  return ExportInitialize(LibraryExportWorkers(), &config);
}

std::int32_t FixedRun::Next() { return ExportNextEpoch(LibraryExportWorkers(), &solution_); }

std::int32_t FixedRun::RunAll() {
  std::int32_t code = 0;
  // Zero and positive codes both continue; each call reuses solution_.
  while ((code = Next()) >= 0) {
  }
  return code;
}

void FixedRun::Close() { ExportClose(LibraryExportWorkers()); }

std::string FixedRun::Output(const char* extension) const {
  return test_support::ReadTextFile(dir_.File(std::string("run") + extension));
}

std::string FixedRun::Messages() const {
  std::string all;
  // The newline after each message lets a test match a whole one, as in "\nfake legacy run\n".
  for (const std::string& m : g_host.messages) all += m + "\n";
  return all;
}

int FixedRun::Count(const std::string& piece) const { return CountOf(Messages(), piece); }

}  // namespace fixed_test

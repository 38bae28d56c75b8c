// Runs of the legacy engine through its exports (the library's own export
// workers, as the exported C functions call them): a simulated set in the
// legacy .cfg form, the solutions SolutionFunc received, the messages, and
// the 3D error of each solution against the simulator's truth.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/talvo.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/simulator.h"

namespace legacy_test {

// What SolutionFunc received of one epoch.
struct Solved {
  double time;
  double mark[3];  // m, earth-centred
  double sd[3];    // m, east, north, up
  std::uint32_t kinematic;
  std::uint32_t fixed;  // ambiguities fixed
  std::int32_t sats;
  std::int32_t prns[TALVO_MAX_SOLUTION_SATS];  // the base first
};

struct RunLog {
  std::vector<Solved> solutions;
  std::vector<std::string> messages;
  // The epoch time of each message.
  std::vector<double> message_times;
  std::vector<std::int32_t> codes;  // every ProcessNextEpoch result (next-epoch runs)
  std::int32_t result = 0;          // ProcessAllEpochs', or the last ProcessNextEpoch's
  std::string last_error;
  std::size_t stop_at = 0;  // a stop requested from the SolutionFunc of this solution (1 the first)
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& m : messages) n += m.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

inline RunLog& run_log() {
  static RunLog log;
  return log;
}

inline void TALVO_CALL RecordSolution(const talvo_solution_struct* s) {
  Solved d{};
  d.time = s->epochTime;
  for (int i = 0; i < 3; ++i) {
    d.mark[i] = s->remoteEcef[i];
    d.sd[i] = s->positionSd[i];
  }
  d.kinematic = s->kinematic;
  d.fixed = s->fixed;
  d.sats = s->numSats;
  for (int i = 0; i < s->numSats && i < TALVO_MAX_SOLUTION_SATS; ++i) d.prns[i] = s->sats[i].prn;
  if (run_log().stop_at != 0 && run_log().solutions.size() + 1 == run_log().stop_at) {
    ExportStop(LibraryExportWorkers());
  }
  run_log().solutions.push_back(d);
}

inline void TALVO_CALL RecordMessage(double time, const char* text) {
  run_log().messages.emplace_back(text);
  run_log().message_times.push_back(time);
}

// A simulated set with its legacy .cfg (the first station the master).
struct LegacySimSet {
  test_support::TempDir dir{"legacy_epoch_sim"};
  sim::SimResult result;
  std::string cfg;
};

inline std::string MakeLegacySimSet(const std::string& scenario_text, LegacySimSet* set) {
  const sim::ScenarioParse parsed = sim::ParseScenario(scenario_text);
  if (!parsed.ok()) return parsed.error;
  sim::SimOptions options;
  options.legacy_master = 0;
  set->result = sim::Simulate(parsed.scenario, set->dir.Path(), "s", options);
  if (!set->result.ok()) return set->result.error;
  FILE* f = std::fopen(set->result.files.legacy_cfg.c_str(), "rb");
  if (f == nullptr) return "no legacy .cfg";
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) set->cfg.append(buffer, n);
  std::fclose(f);
  return "";
}

// How a run is made.
struct RunSetup {
  std::uint32_t mode = TALVO_MODE_SF_CARRIER;
  std::uint32_t kar = 0;      // karMode
  std::uint32_t glonass = 1;  // glonassMode
  bool write_files = false;
  bool next_epoch = false;  // ProcessNextEpoch until a negative code, else ProcessAllEpochs
  std::size_t stop_at = 0;  // see RunLog
  std::string program_dir;  // empty: the Folders' program folder
  std::uint32_t static_mode = TALVO_STATIC_NONE;
  ShowTextFuncType show = nullptr;  // ShowTextFunc, none by default
  ResultFuncType result = nullptr;  // ResultFunc
};

// The slip and trend tests of every simulated run here.
inline constexpr const char* kSlipTests =
    "CYCLE_TEST = BOTH\nSTATIC_CYCLE_TEST = TREND\nTREND_CYCLE_TOL = 0.5\n";

// Starts on `text`, runs and closes; the start's code when it fails.
inline RunLog Run(const std::string& text, const Folders& folders, const std::string& base,
                  const RunSetup& setup = {}) {
  RunLog& log = run_log();
  log = RunLog{};
  log.stop_at = setup.stop_at;
  const std::string program =
      setup.program_dir.empty() ? folders.program.Path() : setup.program_dir;
  talvo_config_struct config =
      TextConfig(text, program, base, setup.write_files, setup.mode, setup.static_mode);
  config.karMode = setup.kar;
  config.glonassMode = setup.glonass;
  config.SolutionFunc = RecordSolution;
  config.MessageFunc = RecordMessage;
  config.ShowTextFunc = setup.show;
  config.ResultFunc = setup.result;
  const ExportWorkers& workers = LibraryExportWorkers();
  const std::int32_t start = ExportInitialize(workers, &config);
  if (start != 0) {
    log.result = start;
  } else if (setup.next_epoch) {
    talvo_solution_struct solution{};
    for (;;) {
      solution.size = TALVO_SOLUTION_STRUCT_SIZE;
      const std::int32_t r = ExportNextEpoch(workers, &solution);
      log.codes.push_back(r);
      if (r < 0) break;
    }
    log.result = log.codes.back();
  } else {
    log.result = ExportAllEpochs(workers);
  }
  log.last_error = GetLastErrorText();
  ExportClose(workers);
  return log;
}

// A static remote 3 km from its master, 1 Hz, GPS and GLONASS above 7
// degrees, code 0.3 m, carrier 2.5 mm, Doppler 0.05 Hz, no atmosphere;
// `events` appended.
inline std::string StaticScenario(double duration, const std::string& events = "") {
  const double carrier_cycles = 0.0025 / 0.19029367279836487;  // 2.5 mm in L1 cycles
  return "start = 2026-04-14 12:00:00\ninterval = 1\nduration = " + std::to_string(duration) +
         "\nnoise = 0.3 " + std::to_string(carrier_cycles) +
         " 0.05\nmask = 7\nglonass = on\n"
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
         "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 1e-7\n" +
         events;
}

// The .cfg text without its line of `key`.
inline std::string Without(std::string text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
  return text;
}

inline double Distance(const double* a, const sim::Vec3& b) {
  return std::hypot(a[0] - b.x, a[1] - b.y, a[2] - b.z);
}

}  // namespace legacy_test

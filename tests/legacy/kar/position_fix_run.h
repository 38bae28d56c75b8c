// INITEX runs through the legacy exports on simulated sets: GPS only,
// 1 s epochs, code 0.3 m, carrier 2 mm, the remote driving north-east at 5
// m/s from its mark on the seed table's skies. The entry gives the
// remote's true antenna position at the first processed epoch (the
// simulator's truth, one epoch after the start-up's), where it is applied;
// the run stops at the first "Fixed Antenna Position" report and keeps
// what the filter holds then.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/kar_seed_sky.h"
#include "tools/simulator/sim_truth.h"

namespace fix_sim {

inline constexpr int kSeeds = 20;
inline constexpr int kMaxEpochs = 5;  // epochs processed at most: an entry not applied by then
// m per degree of latitude, near enough to place a remote at a baseline length.
inline constexpr double kMetresPerDegree = 111195.0;
inline constexpr double kIntegerTol = 0.01;  // cycles between a loaded ambiguity and its integer

struct Shown {
  std::string title;
  std::string text;
};

// Counting of allocations around each processed epoch, none by default.
struct EpochCounter {
  void (*start)() = nullptr;
  long (*stop)() = nullptr;
};

// What the run in progress records, and its counter: the recorders keep
// their own allocations out of the count.
struct Recorded {
  std::vector<Shown> shown;
  std::vector<std::string> messages;
  const EpochCounter* counter = nullptr;  // set while an epoch is counted
  long allocations = 0;
};
inline Recorded& recorded() {
  static Recorded r;
  return r;
}
template <typename F>
void Uncounted(F record) {
  Recorded& r = recorded();
  const bool counting = r.counter != nullptr;
  if (counting) r.allocations += r.counter->stop();
  record(r);
  if (counting) r.counter->start();
}
inline void TALVO_CALL RecordShow(const char* title, const char* text, std::uint32_t) {
  Uncounted([&](Recorded& r) { r.shown.push_back({title, text}); });
}
inline void TALVO_CALL RecordMessage(double, const char* text) {
  Uncounted([&](Recorded& r) { r.messages.emplace_back(text); });
}

// The set of `seed` at the seed table's start (8 GPS satellites above the
// mask throughout, a PDOP of at most 2.5): the master at 47.25 N 8.5 E, the
// remote `km` north of it; `extra` scenario lines appended (an
// ionosphere). GLONASS stays in the sky the table chose; the runs leave it
// out.
inline std::string Scenario(int seed, double km, const std::string& extra = "") {
  const test_support::SeedStart start = test_support::FirstStartWithGps(
      [seed](int minutes) { return otf_sim::Scenario(seed, minutes, otf_sim::kTableMask); },
      otf_sim::kGps);
  EXPECT_GE(start.minutes, 0) << "no start of the day has 8 GPS satellites for this seed";
  char text[1024];
  std::snprintf(text, sizeof text,
                "start = 2026-04-14 %02d:%02d:00\ninterval = 1\nduration = 8\nseed = %d\n"
                "noise = 0.3 %.6f 0.05\nmask = %d\nglonass = on\n%s"
                "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
                "station = r\nrole = remote\nmark = %.8f 8.5 455.3\nantenna = 1.8\n"
                "receiver = 1\npath = line 45 5\n",
                start.minutes / 60, start.minutes % 60, seed, 0.002 / kDdL1Wavelength,
                otf_sim::kTableMask, extra.c_str(), 47.25 + km * 1000.0 / kMetresPerDegree);
  return text;
}

// What a run left at the epoch of its first report.
struct FixRun {
  sim::SimTruth truth;
  sim::Geodetic arp;        // the remote's true antenna position at the applying epoch
  std::int64_t epoch = -1;  // of the report, from the set's first; -1 none
  std::vector<std::string> messages;
  Shown report;
  std::uint32_t base = 0;
  std::vector<std::uint32_t> prns;  // the GPS satellites of the state list, base left out
  std::vector<double> ambiguities;  // their float ambiguities, cycles of L1
  std::vector<double> variances;    // m^2
  long allocations = 0;             // counted over the processed epochs
};

// How a run departs from the plain one.
struct FixOptions {
  EpochCounter count;
  double north = 0.0;  // m, the entry's point north of the truth's
  // Called after the start-up, before the first processed epoch.
  void (*prepare)(LegacyContext&) = nullptr;
};

// Runs `scenario` with the .cfg lines `extra` and an INITEX START entry at
// the truth's antenna position of epoch 1 (`method`, standard deviation
// `sd`) until the first report.
inline void RunFix(const std::string& scenario, const std::string& extra, std::uint32_t mode,
                   const char* method, double sd, FixRun* out, const FixOptions& options = {}) {
  const EpochCounter& count = options.count;
  legacy_test::LegacySimSet set;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(scenario, &set), "");
  out->truth = set.result.truth;
  const sim::TruthMotion* at = out->truth.MotionAt(1, 1);
  ASSERT_NE(at, nullptr);
  out->arp = sim::EcefToGeodetic(at->arp);
  char line[256];
  std::snprintf(line, sizeof line, "INITEX = START %.1f %s FORWARD 10 %.4f %.4f %.10f %.10f 0\n",
                out->truth.first_epoch.sow, method, sd, out->arp.height,
                out->arp.lat + options.north / kMetresPerDegree, out->arp.lon);
  const std::string cfg = set.cfg + extra + line;
  legacy_test::Folders folders;
  talvo_config_struct config =
      legacy_test::TextConfig(cfg, folders.program.Path(), folders.output.File("fix"), false, mode);
  config.glonassMode = 0;
  config.ShowTextFunc = RecordShow;
  config.MessageFunc = RecordMessage;
  Recorded& rec = recorded();
  rec = Recorded{};
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &config), 0) << GetLastErrorText();
  LegacyContext& c = TheLegacyLibrary().context;
  if (options.prepare != nullptr) options.prepare(c);
  talvo_solution_struct solution{};
  for (int i = 0; i < kMaxEpochs && rec.shown.empty(); ++i) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const bool counted = count.start != nullptr && count.stop != nullptr;
    if (counted) {
      rec.counter = &count;
      count.start();
    }
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    if (counted) {
      rec.allocations += count.stop();
      rec.counter = nullptr;
    }
    if (code < 0) break;
  }
  out->allocations = rec.allocations;
  if (!rec.shown.empty()) {
    out->report = rec.shown[0];
    out->epoch = std::llround(c.lists.epoch_time - out->truth.first_epoch.sow);
    out->base = c.lists.dd_prn_list[0];
    for (int k = 1; k < c.lists.state_count; ++k) {
      const std::uint32_t prn = c.lists.dd_prn_list[k];
      out->prns.push_back(prn);
      out->ambiguities.push_back(c.tables.channels[prn].float_amb / kDdL1Wavelength);
      out->variances.push_back(c.matrices.P[6 + k][6 + k]);
    }
  }
  ExportClose(workers);
  out->messages = rec.messages;
}

}  // namespace fix_sim

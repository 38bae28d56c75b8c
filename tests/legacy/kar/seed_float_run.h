// A seed table's set ready for a legacy float run through the export
// workers: the set's own 8 GPS and 6 GLONASS satellites in view throughout
// (the others left out with OMIT_SATS), KAR word 0, GLONASS on, carrier
// processing on one or both frequencies (`mode`), `extra` appended to the
// set's .cfg text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/kar/kar_driver.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/kar_seed_sky.h"
#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_truth.h"

namespace otf_sim {

constexpr std::size_t kGlonass = 6;  // GLONASS satellites of every set
constexpr double kMarginDegrees = 1.0;

struct SeedFloatRun {
  legacy_test::LegacySimSet set;
  std::string cfg;  // kept for the configuration's text pointer
  legacy_test::Folders folders;
  talvo_config_struct config{};
};

// Fills `run` from the seed set `text`; a failed expectation leaves it
// unfilled.
inline void MakeSetFloatRun(const std::string& text, const std::string& extra, const char* name,
                            SeedFloatRun* run, std::uint32_t mode = TALVO_MODE_SF_CARRIER) {
  ASSERT_NE(text, "") << "no start of the day has 8 GPS satellites for this seed";
  const test_support::SkySelection gps = test_support::SelectGps(text, kGps, kMarginDegrees);
  const test_support::SkySelection glonass =
      test_support::SelectGlonass(text, kGlonass, kMarginDegrees);
  ASSERT_EQ(gps.kept.size(), kGps) << gps.error;
  ASSERT_EQ(glonass.kept.size(), kGlonass) << glonass.error;
  std::vector<int> omit = gps.dropped;
  omit.insert(omit.end(), glonass.dropped.begin(), glonass.dropped.end());
  ASSERT_LE(omit.size(), test_support::kOmitLimit);

  ASSERT_EQ(legacy_test::MakeLegacySimSet(text, &run->set), "");
  run->cfg = run->set.cfg + test_support::OmitLine(omit) + extra;
  run->config = legacy_test::TextConfig(run->cfg, run->folders.program.Path(),
                                        run->folders.output.File(name), false, mode);
  run->config.karMode = 0;
  run->config.glonassMode = 1;
}

// Fills `run` for `seed`; a failed expectation leaves it unfilled.
inline void MakeSeedFloatRun(int seed, const std::string& extra, const char* name,
                             SeedFloatRun* run, std::uint32_t mode = TALVO_MODE_SF_CARRIER) {
  MakeSetFloatRun(SeedSet(seed), extra, name, run, mode);
}

// The remote's path of the driven sets: from the first epoch round a
// circle of 30 m at 5 m/s through the seed table's mark (the centre north
// of it): the baseline stays between 3.17 and 3.23 km.
constexpr char kCirclePath[] = "path = circle 30 5\n";

// The seed's set with its remote on kCirclePath ("" when the seed has no
// set): the path is a key of the remote, the set's last station.
inline std::string MovingSeedSet(int seed) {
  const std::string text = SeedSet(seed);
  return text.empty() ? text : text + kCirclePath;
}

// The remote's speed (m/s) in the truth at `epoch` (s after the first); -1
// when the truth holds no motion of the remote then.
inline double RemoteSpeed(const sim::SimTruth& truth, std::int64_t epoch) {
  const sim::TruthMotion* m = truth.MotionAt(epoch, 1);
  return m == nullptr ? -1.0 : sim::Norm(m->velocity);
}

// The driver's first answer other than "not searched" or "more time": its
// time (s after the first epoch) and code; time -1.0 when none came.
struct DriverAnswer {
  double time = -1.0;
  std::int32_t result = kKarNotSearched;
};

// Initializes the library through the export workers with `run`'s
// configuration and drives its epochs in KAR control's order (the attempt
// started after the first epoch, the driver after that one and every later
// one) until the first answer or `last` s after the first epoch. The
// library stays initialized for the caller's checks: the caller closes it.
inline void DriveToFirstAnswer(SeedFloatRun& run, std::int32_t dual, double last,
                               DriverAnswer* out) {
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &run.config), 0) << GetLastErrorText();
  LegacyContext& c = TheLegacyLibrary().context;
  double first = -1.0;
  talvo_solution_struct solution{};
  while (out->time < 0.0) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    if (code < 0) {
      ADD_FAILURE() << "ProcessNextEpoch " << code << ": " << GetLastErrorText();
      break;
    }
    if (first < 0.0) {
      first = c.lists.epoch_time;
      ASSERT_EQ(Init_rtp_otf(c, dual), kInitOtfAccepted) << GetLastErrorText();
    }
    const double t = c.lists.epoch_time - first;
    out->result = kar_driver(c, dual);
    if (out->result != kKarNotSearched && out->result != kKarMoreTime) out->time = t;
    if (t > last) break;
  }
}

}  // namespace otf_sim

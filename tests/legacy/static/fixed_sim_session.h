// A simulated static set started through the exports in fixed-static mode
// (the start-up's scan chooses the static data set) and run through the
// float filter to its end, standing where the fixed-static solution starts
// its passes: a remote at rest 3.17 km from the master, 8 GPS satellites
// (the others of the seed's sky left out), code 0.3 m, carrier 2 mm, no
// atmosphere, 20 minutes (or as asked) at 1 Hz.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "legacy/session/legacy_library.h"
#include "legacy/static/fixed_solution.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/kar_seed_sky.h"

namespace legacy_test {

// The seed's scenario starting `minutes` after 00:00, `seconds` long.
inline std::string FixedSimScenario(int seed, int minutes, int seconds = 1200) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "start = 2026-04-14 %02d:%02d:00\ninterval = 1\nduration = %d\nseed = %d\n"
                "noise = 0.3 %.6f 0.05\nmask = %d\n"
                "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
                "clock = 2.5e-4 1e-9\n"
                "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\n"
                "receiver = 1\nclock = -3.7e-4 1e-7\n",
                minutes / 60, minutes % 60, seconds, seed, 0.002 / kDdL1Wavelength,
                otf_sim::kTableMask);
  return text;
}

class FixedSimSession {
 public:
  // The seed's set through the start-up and the float run; `dual` asks for
  // dual-frequency processing; `events` gives scenario lines to add from
  // the kept GPS satellites; the set lasts `seconds`. The library is closed
  // again at the end.
  FixedSimSession(int seed, bool dual,
                  const std::function<std::string(const std::vector<int>& kept)>& events = {},
                  int seconds = 1200)
      : workers_(LibraryExportWorkers()) {
    const test_support::SeedStart start = test_support::FirstStartWithGps(
        [seed, seconds](int minutes) { return FixedSimScenario(seed, minutes, seconds); },
        otf_sim::kGps);
    if (start.minutes < 0) {
      error = "no start of the day has 8 GPS satellites for this seed";
      return;
    }
    error = MakeLegacySimSet(start.scenario + (events ? events(start.gps.kept) : ""), &set);
    if (!error.empty()) return;
    cfg_ = set.cfg + start.gps.omitLine;
    config_ = TextConfig(cfg_, folders_.program.Path(), folders_.output.File("fixed"), false,
                         dual ? TALVO_MODE_DF_CARRIER : TALVO_MODE_SF_CARRIER, TALVO_STATIC_FIXED);
    if (ExportInitialize(workers_, &config_) != 0) {
      error = GetLastErrorText();
      return;
    }
    open_ = true;
    talvo_solution_struct solution{};
    std::int32_t code = 0;
    while (code >= 0) {
      solution.size = TALVO_SOLUTION_STRUCT_SIZE;
      code = ExportNextEpoch(workers_, &solution);
      ++epochs;
    }
  }
  ~FixedSimSession() {
    if (open_) ExportClose(workers_);
  }
  FixedSimSession(const FixedSimSession&) = delete;
  FixedSimSession& operator=(const FixedSimSession&) = delete;

  LegacyContext& c() { return TheLegacyLibrary().context; }

  // What the solution does before its first pass: the data set's
  // satellites as the state list, their channels new against its base, the
  // files at the first static epoch, the search not yet run.
  std::int32_t StandAtTheFirstStaticEpoch() {
    LegacyContext& x = c();
    const static_data_set& s = x.fixed.data_set;
    std::fill(std::begin(x.lists.dd_prn_list), std::end(x.lists.dd_prn_list), 0u);
    std::copy(std::begin(s.prns), std::end(s.prns), x.lists.dd_prn_list);
    std::copy(std::begin(x.lists.dd_prn_list), std::end(x.lists.dd_prn_list),
              x.lists.prev_dd_prn_list);
    x.lists.state_count = s.sat_count;
    for (std::int32_t i = 0; i < s.sat_count; ++i) {
      channel_rec& ch = x.tables.channels[s.prns[i]];
      ch.status = 1;
      ch.base_prn = s.prns[0];
      ch.slip_count = ch.l2_slip_count = 0;
    }
    x.fixed.first_pass = 0;
    const std::int32_t r = rewind_static_data(x, &s);
    std::copy_n(x.tables.channels.get(), kSatSlots, x.tables.saved_channels.get());
    return r;
  }

  // The table entry holding the truth's L1 integers of the searched
  // satellites, -1 none.
  int TruthEntry() {
    LegacyContext& x = c();
    const std::vector<std::int32_t> searched(x.otf.searched, x.otf.searched + x.otf.searched_count);
    const sim::SimTruth& truth = set.result.truth;
    const std::int64_t epoch = std::llround(x.fixed.data_set.start - truth.first_epoch.sow);
    const std::vector<std::int32_t> n =
        otf_sim::Truth(truth, static_cast<std::int32_t>(x.fixed.data_set.prns[0]), searched, epoch);
    for (int r = 0; r < x.tables.qs_count; ++r) {
      if (std::equal(n.begin(), n.end(), x.tables.qs_table.get()[r].amb)) return r;
    }
    return -1;
  }

  // m, from the remote's true antenna point.
  double Error(const double* p) const {
    const sim::Vec3 arp = set.result.truth.stations[1].arp_ecef;
    const double at[3] = {arp.x, arp.y, arp.z};
    return otf_sim::Distance(p, at);
  }

  std::string error;  // why the session could not be set up
  LegacySimSet set;
  int epochs = 0;  // the float run's calls

 private:
  const ExportWorkers& workers_;
  Folders folders_;
  std::string cfg_;
  talvo_config_struct config_{};
  bool open_ = false;
};

}  // namespace legacy_test

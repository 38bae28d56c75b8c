// The simulated IONEX file through the engine's IONEX model: its slant
// delay on L1 equals the simulator's shell delay of every GPS observation,
// across a map epoch (both maps and the time interpolation in use).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gnss/ionex/ionex.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/simulator.h"

namespace sim {
namespace {

TEST(SimIonexCheck, EngineSlantDelayEqualsTheShell) {
  test_support::TempDir dir("talvo_sim_ionex");
  // 10:40 to 11:20 GPS: the maps of 10, 11 and 12 h.
  const ScenarioParse parsed = ParseScenario(
      "start = 2026-04-14 10:40:00\nduration = 2400\ninterval = 60\nnoise = off\n"
      "ionosphere = 25 0.3 -0.2\nionex_cfg = on\n"
      "station = m\nmark = 47.25 8.5 420\n"
      "station = r\nrole = remote\nmark = 47.6 9.1 455.3\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const SimResult result = Simulate(parsed.scenario, dir.Path(), "i");
  ASSERT_TRUE(result.ok()) << result.error;
  cIonex model;
  ASSERT_EQ(model.iAddFile(result.files.ionex.c_str()), 0) << model.MessageText();
  const SimSky sky = ScenarioSky(parsed.scenario);
  const SimTruth& truth = result.truth;
  double worst = 0.0, master_sum = 0.0, remote_sum = 0.0;
  int checked = 0;
  for (const TruthDelay& d : truth.delays) {
    if (d.prn > kGpsPrnCount) continue;
    const TruthStation& st = truth.stations[static_cast<std::size_t>(d.station)];
    const GpsTime tag = truth.EpochTime(d.epoch);
    const GpsTime reception{
        tag.week,
        tag.sow -
            truth.clocks[static_cast<std::size_t>(d.epoch)][static_cast<std::size_t>(d.station)]};
    const SignalPath path = TraceSignal(*sky.gps.Nearest(d.prn, reception), reception, st.arp_ecef);
    const double rcv[3] = {st.arp_ecef.x, st.arp_ecef.y, st.arp_ecef.z};
    const double sat[3] = {path.satellite.x, path.satellite.y, path.satellite.z};
    const double full = static_cast<double>(reception.week) * 604800.0 + reception.sow;
    const double engine = model.GetSlantDelay(full, 0.0, rcv, sat);
    worst = std::max(worst, std::fabs(engine - d.iono));
    (d.station == 0 ? master_sum : remote_sum) += d.iono;
    ++checked;
  }
  EXPECT_GT(checked, 500);
  EXPECT_LT(worst, 1e-3) << "m";
  // The shell's gradients part the two stations.
  EXPECT_GT(std::fabs(master_sum - remote_sum), 1.0);
}

}  // namespace
}  // namespace sim

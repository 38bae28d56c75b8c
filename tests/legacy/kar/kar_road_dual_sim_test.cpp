// KAR on the road, both frequencies, on the seed table's sets with the
// remote on the 30 m circle, 20 seeds (see kar_road_sim.h):
// - the HIGH L2 noise model 3.17-3.23 km from the master: the attempt
//   engaged by DO_KAR_L1 at the first epoch needs 2.0 x d x 0.1 + 2 =
//   2.63-2.65 minutes and searches every 5 s, so the first search runs at
//   160 s (sets of 240 s: the search and the fixed epochs after the
//   restore);
// - KAR_L2_NOISE AUTO 19.97-20.03 km from the master under a faint
//   ionosphere shell (DD L1 delays below 5 mm): AUTO takes the ionospheric
//   model beyond KAR_IONO_DIST's 15 km, and 2.0 x 20 x 0.1 + 2 = 6.0
//   minutes put the first search at 360 s (sets of 440 s); both
//   frequencies' integers are restored.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "interface/talvo.h"
#include "tests/legacy/kar/kar_iono_set.h"
#include "tests/legacy/kar/kar_road_sim.h"
#include "tests/legacy/kar/seed_float_run.h"

namespace {

TEST(KarRoadDualSim, HighNoiseRestoresTheTruthAndStaysFixed) {
  auto set_of = [](int seed) { return kar_road::ShortMovingSet(seed, 240); };
  kar_road::ExpectEverySeedRestored(set_of, "KAR_L2_NOISE = HIGH\n", TALVO_MODE_DF_CARRIER, 160.0,
                                    240, false, [](const kar_road::RoadLog&) {});
}

// The ionospheric L2 model restores N1 and N2: the restore runs with
// use_l2 set, and the best candidate holds both frequencies' integers of
// the truth.
TEST(KarRoadDualSim, AutoOn20KmRestoresBothFrequenciesOfTheTruth) {
  auto set_of = [](int seed) {
    return otf_sim::IonoSet(seed, otf_sim::kRemote20km, otf_sim::kFaintShell, 440);
  };
  kar_road::ExpectEverySeedRestored(
      set_of, "KAR_L2_NOISE = AUTO\n", TALVO_MODE_DF_CARRIER, 360.0, 440, true,
      [](const kar_road::RoadLog& log) {
        EXPECT_EQ(log.use_l2, 1);
        EXPECT_EQ(log.Count("  Distance is 20.0 km, using Ionospheric L2 Noise Model for KAR"), 1);
      });
}

// The same with the relative ionospheric model engaged (beyond IONO_DIST's
// 5 km): the restore compares both frequencies' slip words and loads N1
// and N2, from which the fixed epochs estimate the ionosphere. A wrong N2
// would leave its 0.24 m L2 cycle in that estimate; the epochs hold the
// truth to the ionosphere-free combination's noise.
TEST(KarRoadDualSim, AutoOn20KmWithTheRelativeModelRestoresN1AndN2) {
  auto set_of = [](int seed) {
    return otf_sim::IonoSet(seed, otf_sim::kRemote20km, otf_sim::kFaintShell, 440);
  };
  kar_road::ExpectEverySeedRestored(
      set_of, "KAR_L2_NOISE = AUTO\nDUAL_FREQUENCY = ON ON RELATIVE\n", TALVO_MODE_DF_CARRIER,
      360.0, 440, true,
      [](const kar_road::RoadLog& log) {
        EXPECT_EQ(log.use_l2, 1);
        EXPECT_EQ(log.Count("  Distance is 20.0 km, using Ionospheric L2 Noise Model for KAR"), 1);
      },
      3.2);
}

}  // namespace

// KAR on the road, single frequency, on the seed table's sets with the
// remote on the 30 m circle 3.17-3.23 km from the master, 20 seeds (see
// kar_road_sim.h). DO_KAR_L1 engages the attempt at the first epoch; it
// needs 2.0 x d x 0.1 + 8 = 8.63-8.65 minutes and searches every 30 s, so
// the first search runs at 540 s. It passes, the solution is applied back
// to the epoch after the first, and the epochs from there on are fixed on
// the truth.
#include <gtest/gtest.h>

#include "interface/talvo.h"
#include "tests/legacy/kar/kar_road_sim.h"
#include "tests/legacy/kar/seed_float_run.h"

namespace {

TEST(KarRoadSim, SingleFrequencyRestoresTheTruthAndStaysFixed) {
  kar_road::ExpectEverySeedRestored(otf_sim::MovingSeedSet, "", TALVO_MODE_SF_CARRIER, 540.0, 620,
                                    false, [](const kar_road::RoadLog&) {});
}

}  // namespace

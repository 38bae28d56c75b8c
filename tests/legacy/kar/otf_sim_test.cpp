// The on-the-fly search beside a legacy float run on simulated sets, judged
// against the simulator's truth integers: a static remote 3 km from the
// master, GPS and GLONASS at 1 Hz, code 0.3 m, carrier 2 mm, no atmosphere,
// 20 seeds, the float filter driven epoch by epoch. At 600 s the search runs
// over 5 GPS double differences at the float position (KAR_CUBE 0.8 m), is
// extended to 7, and is carried over the 5 minutes before at one epoch
// every 10 s (otf_sim_checks.h); then the widelane search of the same epoch
// over 7 and its conversion to L1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "legacy/context/legacy_alloc.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/otf_update.h"
#include "tests/legacy/filter/float_drive.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tools/simulator/sim_truth.h"

namespace {

using otf_sim::kAllSearched;

// One set, searched at kSearchAt.
void RunSet(const std::string& text) {
  {
    legacy_test::SimSet set;
    EXPECT_EQ(legacy_test::MakeSimSet(text, &set), "");
    legacy_test::FloatDrive drive(set, legacy_test::Drive{});
    LegacyContext& c = drive.c;
    EXPECT_EQ(alloc_otf_search(c), 0);
    EXPECT_TRUE(take_table(c, c.tables.qs_table, kQsCandidates));
    c.otf.kar_cube = 0.8;
    c.otf.rms_keep_tol = 0.2f;
    c.otf.listing_count = 1;
    const sim::SimTruth& truth = set.result.truth;
    std::vector<otf_sim::Buffered> buffer;
    double first = -1.0;
    bool searched = false;
    while (drive.Next()) {
      if (first < 0.0) first = c.lists.epoch_time;
      const double t = c.lists.epoch_time - first;
      if (otf_sim::Buffers(t)) buffer.push_back(otf_sim::RecordEpoch(c));
      if (t == otf_sim::kSearchAt) {
        otf_sim::Buffered b = otf_sim::RecordEpoch(c);
        const std::int32_t base = b.base;
        const std::vector<std::int32_t> gps = b.prns;
        ASSERT_GE(gps.size(), kAllSearched);
        {
          const std::int64_t epoch = static_cast<std::int64_t>(std::llround(t));
          const std::vector<std::int32_t> n =
              otf_sim::ExpectTruthRankedFirst(c, truth, b, buffer, epoch);

          // Dual: the widelane search of the same epoch (model LOW, KAR_CUBE
          // 1.6 m: 3 widelane cycles) and its conversion to L1.
          const std::vector<std::int32_t> n2 = otf_sim::Truth(truth, base, gps, epoch, true);
          otf_epoch_rec wide{};
          EXPECT_EQ(fill_otf_list(c, 1, static_cast<std::int32_t>(c.lists.dd_prn_list[0]),
                                  c.remote.pos[0], c.remote.pos[1], c.remote.pos[2], &wide),
                    0);
          EXPECT_EQ(set_otf_base(&wide, base), 0);
          c.settings.l2_noise = 0;
          c.otf.kar_cube = 1.6;
          EXPECT_EQ(first_onthefly(c, &wide, base, kAllSearched, gps.data(), 0), 0);
          EXPECT_EQ(c.otf.cube, 3);
          qs_intersection wl = c.tables.qs_table.get()[0];
          for (std::size_t i = 0; i < kAllSearched; ++i) {
            EXPECT_EQ(wl.amb[i], n[i] - n2[i]) << i;
          }
          // The conversion's float value carries 77/17 times the widelane
          // noise, about 0.12 cycles here: a few of the 140 conversions land
          // beyond 0.25 cycles and are counted, but round to the truth.
          const std::int32_t doubtful =
              convert_wl_to_l1(c, &wide, kAllSearched, gps.data(), &wl, 1);
          EXPECT_GE(doubtful, 0);
          EXPECT_LE(doubtful, 2);
          for (std::size_t i = 0; i < kAllSearched; ++i) EXPECT_EQ(wl.amb[i], n[i]) << i;
          searched = true;
        }
      }
      drive.End();
    }
    EXPECT_TRUE(searched);
  }
}

TEST(OtfSearchSim, TruthRankedFirstBesideAFloatRun) {
  for (int seed = 1; seed <= otf_sim::kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const std::string text = otf_sim::SeedSet(seed);
    ASSERT_NE(text, "") << "no start of the day has 8 GPS satellites for this seed";
    RunSet(text);
  }
}

}  // namespace

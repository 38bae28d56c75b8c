// Real GLONASS broadcast records (a Dutch network station's navigation file
// of 2021-01-01) with the real observations of station DELF: the records'
// dating, the agreement of consecutive records, and the sign of the
// satellite clocks seen in the code ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/math/vec3.h"
#include "gnss/rvx/rvx_class.h"
#include "tests/support/data_skip.h"

namespace {

const std::string kRealDir = std::string(TALVO_DATA_DIR) + "/real";
const std::string kEpp = kRealDir + "/nl2021.epp";
const std::string kDelf = kRealDir + "/nl_delf.rvx";
// DELF's antenna reference point (ECEF, m), from the data set's description.
const double kDelfArp[3] = {3924687.7327, 301132.7684, 5001910.8144};

class RealGlonass : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kEpp) || !std::filesystem::exists(kDelf))
      GTEST_SKIP() << test_support::MissingDataText(kEpp + " or " + kDelf);
    ASSERT_EQ(store_.LoadEppFile(kEpp.c_str(), 1), 0) << store_.MessageText();
  }
  CEphemeris store_;
};

TEST_F(RealGlonass, ConsecutiveRecordsAgreeHalfwayBetweenThem) {
  EXPECT_EQ(store_.GlonassCount(), 471);
  EXPECT_EQ(store_.UtcOffset(), 18);  // GPS-UTC on 2021-01-01
  // Each record integrated to the middle between it and the next record of
  // its slot: the broadcast states describe one orbit to about a metre.
  double sum2 = 0.0, worst = 0.0;
  int pairs = 0;
  for (const GlnEphNode* a = store_.GlonassList(); a != nullptr; a = a->next) {
    const GlnEphNode* b = a->next;
    while (b != nullptr && b->prn != a->prn) b = b->next;
    if (b == nullptr) continue;
    const double gap = b->record.gps_ref_time - a->record.gps_ref_time;
    if (gap <= 0.0 || gap > 3600.0) continue;
    const double mid = a->record.gps_ref_time + gap / 2.0;
    double pa[3], va[3], pb[3], vb[3];
    ASSERT_EQ(store_.GlnIntegrate(a->record, mid, kGlonassMaxStep, pa, va), 0);
    ASSERT_EQ(store_.GlnIntegrate(b->record, mid, kGlonassMaxStep, pb, vb), 0);
    const double d = EcefDistance(pa, pb);
    sum2 += d * d;
    worst = std::max(worst, d);
    ++pairs;
  }
  ASSERT_GT(pairs, 300);
  EXPECT_LT(std::sqrt(sum2 / pairs), 2.0) << "m RMS over " << pairs << " pairs";
  EXPECT_LT(worst, 10.0) << "m";
}

// Code range less the satellite clock, minus the geometric range: the same
// receiver clock for every satellite of an epoch, up to a few metres (and a
// receiver's GLONASS bias of some tens of metres). A GLONASS clock taken
// with the wrong sign moves its satellite by twice its clock, tens to
// hundreds of kilometres.
TEST_F(RealGlonass, CodeRangesCloseWithTheSatelliteClocks) {
  RvxClass rvx;
  ASSERT_EQ(rvx.Open(kDelf.c_str(), 1, 0, kRvxModeRead, 0), 0) << rvx.error_text;
  int glonass_checked = 0;
  double worst_gps = 0.0, worst_glonass = 0.0;
  for (int epoch = 0; rvx.ReadEpoch() == 0; ++epoch) {
    if (epoch % 120 != 0) continue;  // an epoch an hour
    const RvxPositionRecord& rec = rvx.record;
    struct Residual {
      int prn;
      double value;
    };
    std::vector<Residual> residuals;
    std::vector<double> gps;
    for (int c = 0; c < rec.channel_count; ++c) {
      const int prn = static_cast<int>(rvx.channels[c].prn);
      double clock = 0.0;
      if (store_.GetSatClock(prn, rec.RcvTime, &clock) != 0) continue;
      const double code = CorrectedPseudorange(rvx, prn, nullptr, nullptr, clock);
      if (code == 0.0) continue;
      double pos[3], vel[3];
      if (store_.GetSatPos(prn, rec.RcvTime - clock, 1, code, kDelfArp, pos, vel) != 0) continue;
      // Above 15 degrees, where the atmosphere left in the code stays
      // within some tens of metres.
      double elevation = 0.0, azimuth = 0.0;
      ComputeElevAzimuth(kDelfArp, 52.0, 4.39, pos, &elevation, &azimuth);
      if (elevation < 15.0 * kDegreesToRadians) continue;
      const double r = code - EcefDistance(pos, kDelfArp);
      residuals.push_back({prn, r});
      if (prn <= kMaxGpsPrn) gps.push_back(r);
    }
    ASSERT_GE(gps.size(), 4u);
    std::sort(gps.begin(), gps.end());
    const double median = gps[gps.size() / 2];
    for (const Residual& r : residuals) {
      const double off = std::fabs(r.value - median);
      if (r.prn <= kMaxGpsPrn) {
        worst_gps = std::max(worst_gps, off);
      } else {
        worst_glonass = std::max(worst_glonass, off);
        ++glonass_checked;
      }
    }
  }
  EXPECT_GT(glonass_checked, 100);
  EXPECT_LT(worst_gps, 30.0) << "m";
  EXPECT_LT(worst_glonass, 60.0) << "m";
}

}  // namespace

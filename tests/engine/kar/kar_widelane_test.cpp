// Widelane-to-L1/L2 conversion of the KAR search: the L1 integer of a
// widelane integer worked by hand from f1 and f2, the split tolerance, the
// ionospheric delay of an integer pair against its closed form, its ppm
// and RMS, and the conversion of hand-built buffered epochs whose carriers
// are formed from a known geometry and known integers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "gnss/core/constants.h"

namespace {

// Published carrier frequencies (IS-GPS-200) and what follows from them.
constexpr double kF1 = 1575.42e6;          // Hz
constexpr double kF2 = 1227.60e6;          // Hz
constexpr double kL1 = 299792458.0 / kF1;  // m
constexpr double kL2 = 299792458.0 / kF2;  // m

TEST(WidelaneToL1Integer, RoundsHalfAwayFromZero) {
  // x = f1 (Nw + phiw) / (f1 - f2) - phi1, with f1 / (f1 - f2) = 1575.42 /
  // 347.82 = 77 / 17 = 4.5294117647...
  const struct {
    double phi1, phiw;
    std::int32_t nw, n1;
  } cases[] = {
      {-7.5, 0.0, 0, 8},    // x = 7.5
      {7.5, 0.0, 0, -8},    // x = -7.5
      {-2.5, 0.0, 0, 3},    // x = 2.5
      {2.5, 0.0, 0, -3},    // x = -2.5
      {-7.49, 0.0, 0, 7},   // x = 7.49
      {0.0, 0.0, 17, 77},   // 17 x 77 / 17
      {0.1, 0.25, 1, 6},    // 1.25 x 4.52941 - 0.1 = 5.5618
      {0.3, 0.4, -3, -12},  // -2.6 x 4.52941 - 0.3 = -12.0765
      {-0.2, -0.3, 2, 8},   // 1.7 x 4.52941 + 0.2 = 7.9000
      {10.0, 0.1, 3, 4},    // 3.1 x 4.52941 - 10 = 4.0412
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.phi1 << " " << c.phiw << " " << c.nw);
    std::int32_t n1 = -999;
    WidelaneToL1Integer(c.phi1, c.phiw, c.nw, n1);
    EXPECT_EQ(n1, c.n1);
  }
  // Nonsense phases end at the integer range, not in an undefined
  // conversion.
  std::int32_t n1 = 0;
  WidelaneToL1Integer(-1e12, 0.0, 0, n1);
  EXPECT_EQ(n1, 2147483647);
  WidelaneToL1Integer(1e300, 0.0, 0, n1);
  EXPECT_EQ(n1, -2147483647);
  WidelaneToL1Integer(std::nan(""), 0.0, 0, n1);
  EXPECT_EQ(n1, 0);
}

TEST(KarSplitTolerance, FollowsTheBaselineLength) {
  // 0.4 cycles to 5 km, 0.4 - (d - 5) / 150 to 20 km, 0.3 beyond (by hand).
  const struct {
    double km, cycles;
  } cases[] = {{0.0, 0.4},   {4.99, 0.4}, {5.0, 0.4},   {8.0, 0.38},
               {12.5, 0.35}, {20.0, 0.3}, {20.01, 0.3}, {300.0, 0.3}};
  for (const auto& c : cases) EXPECT_NEAR(KarSplitTolerance(c.km), c.cycles, 1e-12) << c.km;
}

// Geometry of the buffered epochs: a master, a remote about 2.7 km away and
// six GPS satellites; the single-difference integers of each satellite
// (L1, L2) are chosen, the carriers formed from them as the engine reads
// them (phase = N - range / wavelength, no clocks, no atmosphere).
constexpr std::int32_t kSats = 6;  // base first
constexpr std::int32_t kPrns[kSats] = {12, 3, 5, 7, 19, 24};
constexpr std::int32_t kSdN1[kSats] = {1021, -340, 5077, 260, -12, 7890};
constexpr std::int32_t kSdN2[kSats] = {811, -265, 3959, 198, -7, 6140};

// The DD integers of satellite s against satellite 0 in KAR's sign (the
// negative of the carriers' integers: KAR's N plus the DD phase is the DD
// range over the wavelength with the sign of its misclosure).
std::int32_t KarN1(std::int32_t s) { return -(kSdN1[s] - kSdN1[0]); }
std::int32_t KarN2(std::int32_t s) { return -(kSdN2[s] - kSdN2[0]); }

std::vector<std::string> g_sent;
void Record(double, const char* text) { g_sent.emplace_back(text); }

class WidelaneConversion : public testing::Test {
 protected:
  WidelaneConversion() {
    g_sent.clear();
    std::uint32_t words[1] = {0};
    EXPECT_EQ(AllocDataArrays(data_, 1, 1, 1, words), 0);
    filter_->SetData(&data_);
    kar_->data = &data_;
    kar_->filter = filter_.get();
    kar_->m_MessageFunc = Record;
  }

  // The object allocated for dual-frequency KAR (KAR_REFINE per `refine`),
  // with two intersections of the searched satellites: the true widelane
  // integers and the same with PRN 3's one higher.
  void Allocate(std::int32_t refine, std::int32_t distWeight) {
    kar_->settings.epochFilter = 1.0;
    kar_->settings.maxTime = 1.0;
    kar_->settings.refine = refine;
    kar_->settings.distWeight = distWeight;
    ASSERT_EQ(kar_->Allocate(kKarModeBuffered, 1, 1, kKarIntersectionLimit), 0) << kar_->errorText;
    KarBaseline& b = Block();
    b.prnCount = kSats - 1;
    b.basePrn = kPrns[0];
    for (std::int32_t k = 0; k < kSats - 1; ++k) b.prns[k] = kPrns[k + 1];
    b.intersectionCount = 2;
    for (std::int32_t j = 0; j < 2; ++j) {
      KarIntersection& x = b.intersections[j];
      x = KarIntersection{};
      for (std::int32_t k = 0; k < kSats - 1; ++k) x.n1[k] = KarN1(k + 1) - KarN2(k + 1);
    }
    b.intersections[1].n1[0] += 1;
    b.intersections[0].rms = 0.05;
    b.intersections[1].rms = 0.5;
  }
  KarBaseline& Block() { return kar_->baselines[0]; }

  CDataSet data_;
  std::unique_ptr<CKalmanFilter> filter_ = std::make_unique<CKalmanFilter>();
  std::unique_ptr<CKar> kar_ = std::make_unique<CKar>();
};

TEST_F(WidelaneConversion, IonoDelayMatchesTheClosedForm) {
  // DD carriers with an L1 delay I (m): phi1 = N1 - (g - I) / l1, phi2 = N2
  // - (g - I f1^2 / f2^2) / l2; with KAR's integers (-N1, -N2) the delay
  // comes back as I. Tolerance 10 nm: the engine's L1 wavelength is the
  // published 0.190293672798 m, 3.6e-13 m short of c / f1, over 6500 cycles.
  const double g = 1234.5678;  // m, DD range
  for (const double iono : {0.0, 0.0375, -0.21, 4.9}) {
    const double phi1 = 17.0 - (g - iono) / kL1;
    const double phi2 = 11.0 - (g - iono * kF1 * kF1 / (kF2 * kF2)) / kL2;
    EXPECT_NEAR(kar_->IonoDelayFromIntegers(3, phi1, phi2, -17, -11), iono, 1e-8) << iono;
  }
  // Beyond 5 m nothing; at exactly 5 m (where the filter's own delay still
  // answers 5.0) nothing either. The phase is moved by single steps until
  // the filter's result is exactly 5 m.
  double phi2 = 5.0 * (kF1 * kF1 - kF2 * kF2) / (kF2 * kF2) / kL2;
  for (std::int32_t i = 0; i < 64 && filter_->ComputeL1IonoDelay(3, 0.0, phi2, 0.0, 0.0) != 5.0;
       ++i)
    phi2 = std::nextafter(phi2,
                          filter_->ComputeL1IonoDelay(3, 0.0, phi2, 0.0, 0.0) < 5.0 ? 1e9 : -1e9);
  ASSERT_EQ(filter_->ComputeL1IonoDelay(3, 0.0, phi2, 0.0, 0.0), 5.0);
  EXPECT_EQ(kar_->IonoDelayFromIntegers(3, 0.0, phi2, 0, 0), 0.0);
  EXPECT_EQ(kar_->IonoDelayFromIntegers(3, 0.0, -phi2, 0, 0), 0.0);
  EXPECT_EQ(kar_->IonoDelayFromIntegers(3, 0.0, phi2 * 1.01, 0, 0), 0.0);
  EXPECT_NEAR(kar_->IonoDelayFromIntegers(3, 0.0, phi2 * 0.99, 0, 0), 4.95, 1e-9);
}

}  // namespace

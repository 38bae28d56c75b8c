// Per-satellite ionospheric corrections of an RVX file: smoothing per arc,
// levelling per carrier sub-arc, the raw values and the lookup. The files are
// synthetic (iono_scenario.h) with a known ionosphere, so every value is
// checked against the truth of the simulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/rvx/rvx_class.h"
#include "tests/gnss/rvx/iono_scenario.h"

namespace {

using iono_test::CarrierChange;
using iono_test::EpochMs;
using iono_test::ForChannel;
using iono_test::IonoFile;
using iono_test::IonoSat;
using iono_test::IonoScenario;
using iono_test::TrueCorrection;

constexpr double kLambda1 = kSpeedOfLight / kGpsL1Freq;  // m
// f2^2 / (f1^2 - f2^2) for GPS (the raw value's scale; hand value 1.5457277801631601).
constexpr double kIonoScale = 1.0 / ((kGpsL1Freq / kGpsL2Freq) * (kGpsL1Freq / kGpsL2Freq) - 1.0);

// Opens and scans the file and computes the corrections with the engine's
// settings (180 s, 200 m, levelling, 2 cycles).
int Compute(RvxClass& r, const IonoFile& f, int use_p1 = 0) {
  EXPECT_EQ(r.Open(f.path(), 1, 65536, kRvxModeRead, 0), 0) << r.error_text;
  r.use_p1 = use_p1;
  return r.ComputeIonoCorrections(180.0, 200.0, 2, 2.0);
}

double Elapsed(const IonoScenario& s, int k) { return k * s.interval; }

TEST(IonoSmoothing, RecoversSmoothIonosphere) {
  IonoScenario s;
  s.epochs = 3600;
  s.seed = 4;  // leaves a typical level error (0.008 m, under 1 sigma)
  // No code noise: every stage must give the truth.
  const IonoSat clean{.prn = 5, .mean = 6.0, .amplitude = 1.5, .period = 5400.0};
  // 0.25 m on each code: raw values scatter by 0.25 x sqrt 2 x 1.5457 = 0.55 m.
  const IonoSat noisy{.prn = 12,
                      .mean = 4.0,
                      .amplitude = 2.0,
                      .period = 7200.0,
                      .code_sigma = 0.25,
                      .n1 = -2000003.0,
                      .n2 = 1500011.0};
  s.sats = {clean, noisy};
  IonoFile f;
  ASSERT_TRUE(f.Write(iono_test::MakeEpochs(s)));
  RvxClass r;
  ASSERT_EQ(Compute(r, f), 0) << r.error_text;
  EXPECT_EQ(r.iono_state, 2);
  EXPECT_EQ(r.current_index, 0);  // left rewound

  double raw_sq = 0.0, filtered_sq = 0.0;
  int inner = 0;
  for (int k = 0; k < s.epochs; ++k) {
    const std::uint32_t ms = EpochMs(s, k);
    const double t = Elapsed(s, k);
    // Raw values are kept as f32 (7 digits of about 7 m).
    EXPECT_NEAR(r.GetIonoCorrection(5, ms, 0, 2), TrueCorrection(clean, t), 2e-6) << k;
    EXPECT_NEAR(r.GetIonoCorrection(5, ms, 0, 1), TrueCorrection(clean, t), 1e-6) << k;
    // Levelled: the carrier's shape with the mean of 3600 code values, whose
    // error is 0.55 / 60 = 0.009 m (1 sigma).
    EXPECT_NEAR(r.GetIonoCorrection(12, ms, 0, 1), TrueCorrection(noisy, t), 0.03) << k;
    const double raw = r.GetIonoCorrection(12, ms, 0, 2) - TrueCorrection(noisy, t);
    raw_sq += raw * raw;
    if (k >= 900 && k < s.epochs - 900) {  // complete windows
      const double filtered = r.GetIonoCorrection(12, ms, 0, 0) - TrueCorrection(noisy, t);
      filtered_sq += filtered * filtered;
      ++inner;
      EXPECT_NEAR(r.GetIonoCorrection(5, ms, 0, 0), TrueCorrection(clean, t), 0.005) << k;
    }
  }
  EXPECT_NEAR(std::sqrt(raw_sq / s.epochs), 0.25 * std::sqrt(2.0) * kIonoScale, 0.03);
  // The filter's noise gain at 1 s with a 1/360-Hz pass band is about
  // sqrt(2 / 360) = 0.075: 0.04 m left of 0.55 m.
  EXPECT_LT(std::sqrt(filtered_sq / inner), 0.07);
}

struct SplitCase {
  const char* what;
  std::function<void(std::vector<RvxWriterEpoch>&)> apply;
  double change;  // carrier ionosphere change, m
  bool splits;
};

// Carrier ionosphere jump of j metres from epoch `from` on (an L1 phase step).
void Jump(std::vector<RvxWriterEpoch>& e, int from, double j) {
  ForChannel(e, 5, from, 1 << 30,
             [j](RvxWriterChannel& c, int) { c.phase += j / (kLambda1 * kIonoScale); });
}

// New ambiguities (+1 cycle on each frequency) from epoch `from` on.
void Slip(std::vector<RvxWriterEpoch>& e, int from) {
  ForChannel(e, 5, from, 1 << 30, [](RvxWriterChannel& c, int) {
    c.phase += 1.0;
    c.l2Phase += 1.0;
  });
}

// Lock time restarts at `restart` seconds at epoch `from` (1-s epochs).
void Relock(std::vector<RvxWriterEpoch>& e, int from, bool l1, bool l2, double restart) {
  ForChannel(e, 5, from, 1 << 30, [=](RvxWriterChannel& c, int k) {
    if (l1) c.lockWord = RvxLockWord(restart + (k - from));
    if (l2) c.l2LockWord = RvxLockWord(restart + (k - from));
  });
}

// No carrier on either frequency in epochs from..to-1.
void Break(std::vector<RvxWriterEpoch>& e, int from, int to) {
  ForChannel(e, 5, from, to, [](RvxWriterChannel& c, int) {
    c.flags = static_cast<std::uint8_t>(c.flags & ~kRvxL1Phase);
    c.l2Flags = static_cast<std::uint8_t>(c.l2Flags & ~kRvxL2Phase);
  });
}

TEST(IonoSmoothing, CarrierSubArcs) {
  // Noise-free code: a sub-arc levelled on its own is exact; two sub-arcs
  // levelled as one share one mean, so the level error changes by the
  // carrier change across the event. Tolerance 2 cycles = 0.3806 m. The
  // ionosphere drifts by 1e-5 m/s, far below the margins.
  const double slip = CarrierChange(1.0, 1.0);  // -0.083 m: below the jump tolerance
  const SplitCase cases[] = {
      {"carrier jump 0.39 m", [](auto& e) { Jump(e, 300, 0.39); }, 0.39, true},
      {"carrier jump 0.38 m", [](auto& e) { Jump(e, 300, 0.38); }, 0.38, false},
      {"L1 lock loss",
       [](auto& e) {
         Slip(e, 300);
         Relock(e, 300, true, false, 0.0);
       },
       slip, true},
      {"L2 lock loss",
       [](auto& e) {
         Slip(e, 300);
         Relock(e, 300, false, true, 0.0);
       },
       slip, true},
      {"lock drop from 400 s to 300 s",
       [](auto& e) {
         Slip(e, 300);
         Relock(e, 300, true, true, 300.0);
       },
       slip, false},
      {"carrier break of 90 s",
       [](auto& e) {
         Break(e, 300, 390);
         Slip(e, 390);
       },
       slip, true},
      {"carrier break of 50 s",
       [](auto& e) {
         Break(e, 300, 350);
         Slip(e, 350);
       },
       slip, false},
  };
  IonoScenario s;
  s.epochs = 600;
  const IonoSat sat{.prn = 5, .slope = 1e-5};
  s.sats = {sat};
  for (const SplitCase& c : cases) {
    std::vector<RvxWriterEpoch> epochs = iono_test::MakeEpochs(s);
    c.apply(epochs);
    IonoFile f;
    ASSERT_TRUE(f.Write(epochs));
    RvxClass r;
    ASSERT_EQ(Compute(r, f), 0) << c.what << ": " << r.error_text;
    const double first = r.GetIonoCorrection(5, EpochMs(s, 0), 0, 1) - TrueCorrection(sat, 0.0);
    const double last =
        r.GetIonoCorrection(5, EpochMs(s, 599), 0, 1) - TrueCorrection(sat, Elapsed(s, 599));
    if (c.splits) {
      EXPECT_NEAR(first, 0.0, 1e-6) << c.what;
      EXPECT_NEAR(last, 0.0, 1e-6) << c.what;
    } else {
      EXPECT_NEAR(last - first, c.change, 1e-6) << c.what;
    }
  }
}

TEST(IonoSmoothing, LookupByEpochTime) {
  IonoScenario s;
  s.epochs = 400;
  s.sats = {IonoSat{.prn = 3, .amplitude = 1.0, .code_sigma = 0.3},
            IonoSat{.prn = 31, .mean = 9.0, .code_sigma = 0.3}};
  IonoFile f;
  ASSERT_TRUE(f.Write(iono_test::MakeEpochs(s)));
  RvxClass r;
  EXPECT_EQ(r.GetIonoCorrection(3, EpochMs(s, 0), 0, 1), 0.0);  // nothing computed yet
  ASSERT_EQ(Compute(r, f), 0) << r.error_text;

  EXPECT_EQ(r.GetIonoCorrection(3, EpochMs(s, 10) + 500, 0, 1), 0.0);  // between epochs
  EXPECT_EQ(r.GetIonoCorrection(9, EpochMs(s, 10), 0, 1), 0.0);        // PRN not observed
  EXPECT_EQ(r.GetIonoCorrection(3, EpochMs(s, 10), 0, 2),
            r.GetIonoCorrection(3, EpochMs(s, 10), 1, 2));

  // Forward and reverse walks, each with misses in between, and lookups in
  // no order at all give one value per epoch and satellite.
  for (int prn : {3, 31}) {
    for (int mode : {0, 1, 2}) {
      std::vector<double> forward(400), reverse(400);
      for (int k = 0; k < 400; ++k) {
        forward[static_cast<std::size_t>(k)] = r.GetIonoCorrection(prn, EpochMs(s, k), 0, mode);
        if (k % 97 == 0) {
          EXPECT_EQ(r.GetIonoCorrection(prn, EpochMs(s, k) + 1, 0, mode), 0.0);
        }
      }
      for (int k = 399; k >= 0; --k) {
        reverse[static_cast<std::size_t>(k)] = r.GetIonoCorrection(prn, EpochMs(s, k), 1, mode);
        if (k % 89 == 0) {
          EXPECT_EQ(r.GetIonoCorrection(prn, EpochMs(s, k) - 1, 1, mode), 0.0);
        }
      }
      EXPECT_EQ(forward, reverse) << prn << " " << mode;
      for (int k : {250, 3, 399, 0, 120, 121, 119}) {
        EXPECT_EQ(r.GetIonoCorrection(prn, EpochMs(s, k), k % 2, mode),
                  forward[static_cast<std::size_t>(k)]);
      }
      for (double v : forward) EXPECT_NE(v, 0.0);
    }
  }
}

TEST(IonoSmoothing, RawValueRules) {
  IonoScenario s;
  s.epochs = 200;
  const IonoSat sat{.prn = 7};  // a constant ionosphere: the filter's window spans the whole arc
  s.sats = {sat};
  std::vector<RvxWriterEpoch> epochs = iono_test::MakeEpochs(s);
  // P1 is 0.5 m longer than the C/A code throughout.
  ForChannel(epochs, 7, 0, 200, [](RvxWriterChannel& c, int) { c.p1 = c.code + 0.5; });
  // Epoch 50: a raw value of 250 m, beyond the 200-m limit.
  ForChannel(epochs, 7, 50, 51,
             [](RvxWriterChannel& c, int) { c.p2 = c.code - 250.0 / kIonoScale; });
  // Epoch 60: no P2 code; epoch 70: no C/A code (P1 still there).
  ForChannel(epochs, 7, 60, 61, [](RvxWriterChannel& c, int) {
    c.l2Flags = static_cast<std::uint8_t>(c.l2Flags & ~kRvxL2P2Code);
  });
  ForChannel(epochs, 7, 70, 71, [](RvxWriterChannel& c, int) {
    c.flags = static_cast<std::uint8_t>(c.flags & ~kRvxL1Code);
  });
  IonoFile f;
  ASSERT_TRUE(f.Write(epochs));

  RvxClass ca;
  ASSERT_EQ(Compute(ca, f), 0) << ca.error_text;
  RvxClass p1;
  ASSERT_EQ(Compute(p1, f, 1), 0) << p1.error_text;
  for (int k : {0, 49, 71, 199}) {
    const double truth = TrueCorrection(sat, Elapsed(s, k));
    EXPECT_NEAR(ca.GetIonoCorrection(7, EpochMs(s, k), 0, 2), truth, 2e-6) << k;
    EXPECT_NEAR(p1.GetIonoCorrection(7, EpochMs(s, k), 0, 2), truth + 0.5 * kIonoScale, 2e-6) << k;
  }
  for (int k : {50, 60, 70}) {
    EXPECT_EQ(ca.GetIonoCorrection(7, EpochMs(s, k), 0, 2), 0.0) << k;
    // Without a raw value (and the carrier values that go with it) the
    // epoch takes the filtered value from its neighbours.
    EXPECT_NEAR(ca.GetIonoCorrection(7, EpochMs(s, k), 0, 1), TrueCorrection(sat, Elapsed(s, k)),
                2e-6)
        << k;
  }
  EXPECT_NEAR(p1.GetIonoCorrection(7, EpochMs(s, 70), 0, 2),
              TrueCorrection(sat, Elapsed(s, 70)) + 0.5 * kIonoScale, 2e-6);
  EXPECT_EQ(p1.GetIonoCorrection(7, EpochMs(s, 50), 0, 2), 0.0);
}

TEST(IonoSmoothing, Failures) {
  IonoScenario s;
  s.epochs = 300;
  s.sats = {IonoSat{.prn = 5}};
  IonoFile f;
  ASSERT_TRUE(f.Write(iono_test::MakeEpochs(s)));

  RvxClass unscanned;
  ASSERT_EQ(unscanned.Open(f.path(), 0, 4096, kRvxModeRead, 0), 0);
  EXPECT_EQ(unscanned.ComputeIonoCorrections(180.0, 200.0, 2, 2.0), 1);
  EXPECT_STREQ(unscanned.error_text, "Data not scanned--cannot compute ionopheric corrections");
  EXPECT_EQ(unscanned.GetIonoCorrection(5, EpochMs(s, 0), 0, 2), 0.0);

  // The file loses its second half after the scan: the raw pass fails and
  // the reader is left rewound.
  {
    IonoFile shrinking;
    std::vector<RvxWriterEpoch> epochs = iono_test::MakeEpochs(s);
    ASSERT_TRUE(shrinking.Write(epochs));
    RvxClass r;
    ASSERT_EQ(r.Open(shrinking.path(), 1, 4096, kRvxModeRead, 0), 0);
    epochs.resize(150);
    ASSERT_TRUE(shrinking.Write(epochs));
    EXPECT_EQ(r.ComputeIonoCorrections(180.0, 200.0, 2, 2.0), 1);
    EXPECT_STREQ(r.error_text, "Reached end of file--Could not compute ionspheric correction");
    EXPECT_EQ(r.iono_state, 0);
    EXPECT_EQ(r.current_index, 0);
    EXPECT_EQ(r.GetIonoCorrection(5, EpochMs(s, 0), 0, 2), 0.0);
  }

  IonoFile empty;
  ASSERT_TRUE(empty.Write({}));
  RvxClass none;
  EXPECT_EQ(Compute(none, empty), 1);
  EXPECT_EQ(std::string(none.error_text),
            "RVX file '" + std::string(empty.path()) +
                "' has no epochs--cannot compute ionopheric corrections");
}

TEST(IonoSmoothing, SingleEpochArcAndRefusedRecord) {
  IonoScenario s;
  s.epochs = 300;
  const IonoSat sat{.prn = 5, .amplitude = 0.4};
  const IonoSat lone{.prn = 20,
                     .mean = 3.0};  // epoch 150: an arc of one epoch between gaps of 140 s
  s.sats = {sat, lone};
  std::vector<RvxWriterEpoch> epochs = iono_test::MakeEpochs(s);
  for (std::size_t k = 0; k < epochs.size(); ++k) {
    auto& c = epochs[k].channels;
    if (k >= 10 && k != 150 && k < 291)
      c.erase(std::remove_if(c.begin(), c.end(), [](auto& x) { return x.prn == 20; }), c.end());
  }
  epochs[200].faults.checksumDelta = 1;  // the reader refuses this record
  IonoFile f;
  ASSERT_TRUE(f.Write(epochs));
  RvxClass r;
  ASSERT_EQ(Compute(r, f), 0) << r.error_text;
  EXPECT_STREQ(r.error_text, "Failure adding data to lowpass filter");
  // The lone epoch keeps its raw value; levelled on itself it is the same.
  const double lone_truth = TrueCorrection(lone, Elapsed(s, 150));
  EXPECT_NEAR(r.GetIonoCorrection(20, EpochMs(s, 150), 0, 0), lone_truth, 1e-6);
  EXPECT_NEAR(r.GetIonoCorrection(20, EpochMs(s, 150), 0, 1), lone_truth, 1e-6);
  // The refused record is no epoch; the arc and its sub-arc go on behind it.
  EXPECT_EQ(r.GetIonoCorrection(5, EpochMs(s, 200), 0, 1), 0.0);
  for (int k : {0, 199, 201, 299}) {
    EXPECT_NEAR(r.GetIonoCorrection(5, EpochMs(s, k), 0, 1), TrueCorrection(sat, Elapsed(s, k)),
                1e-6)
        << k;
  }
}

TEST(IonoSmoothing, ArcsAcrossTheWeekEnd) {
  // 600 epochs from 300 s before the end of the week. PRN 5 is seen
  // throughout: one arc and one sub-arc (the same level on both sides of the
  // week's end). PRN 7 is not seen from 250 s before to 100 s after the
  // week's end: two arcs, each filtered on its own (a constant ionosphere of
  // 2 m before, 8 m after).
  IonoScenario s;
  s.t0 = kSecondsPerWeek - 300.0;
  s.epochs = 600;
  const IonoSat through{.prn = 5, .amplitude = 1.0, .code_sigma = 0.3};
  const IonoSat before{.prn = 7, .mean = 2.0};
  const IonoSat after{.prn = 7, .mean = 8.0, .n1 = 1234584.0};  // new L1 ambiguity
  s.sats = {through, before, after};
  std::vector<RvxWriterEpoch> epochs = iono_test::MakeEpochs(s);
  for (std::size_t k = 0; k < epochs.size(); ++k) {
    auto& c = epochs[k].channels;
    // Channel 1 is `before`, channel 2 `after`.
    if (k >= 50) c[1].prn = 0;
    if (k < 400) c[2].prn = 0;
    c.erase(std::remove_if(c.begin(), c.end(), [](auto& x) { return x.prn == 0; }), c.end());
  }
  IonoFile f;
  ASSERT_TRUE(f.Write(epochs));
  RvxClass r;
  ASSERT_EQ(Compute(r, f), 0) << r.error_text;
  ASSERT_EQ(EpochMs(s, 300), 0u);
  const double e299 =
      r.GetIonoCorrection(5, EpochMs(s, 299), 0, 1) - TrueCorrection(through, 299.0);
  const double e300 =
      r.GetIonoCorrection(5, EpochMs(s, 300), 0, 1) - TrueCorrection(through, 300.0);
  EXPECT_NEAR(e299, e300, 1e-6);
  EXPECT_LT(std::fabs(e300), 0.05);
  EXPECT_NEAR(r.GetIonoCorrection(7, EpochMs(s, 49), 0, 0), -2.0, 1e-5);
  EXPECT_NEAR(r.GetIonoCorrection(7, EpochMs(s, 0), 0, 0), -2.0, 1e-5);
  EXPECT_NEAR(r.GetIonoCorrection(7, EpochMs(s, 400), 0, 0), -8.0, 1e-5);
  EXPECT_NEAR(r.GetIonoCorrection(7, EpochMs(s, 599), 0, 0), -8.0, 1e-5);
}

}  // namespace

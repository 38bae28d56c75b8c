// The Hamming-windowed low-pass filter: tap design, data intake, the
// normalised window and the rule for windows that use too few taps.
#include "gnss/rvx/lowpass_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/rvx/rvx_iono.h"

namespace {

TEST(LowpassFilter, TapCountsAndConstruction) {
  struct Case {
    int taps;
    int made;
    int status;
  } cases[] = {
      {1800, 1801, 0},                        // even counts get one more
      {1801, 1801, 0}, {2, 3, 0}, {1, 1, 1},  // fewer than 2 taps: no filter
      {0, 1, 1},
  };
  for (const Case& c : cases) {
    CLowpassFilter f(180.0, c.taps, 60.0);
    EXPECT_EQ(f.num_taps, c.made) << c.taps;
    EXPECT_EQ(f.half_width, c.made / 2) << c.taps;
    EXPECT_EQ(f.status, c.status) << c.taps;
  }

  // Arc filter length: trunc(cutoff / interval x 10), at least 64; an
  // interval below 0.05 s (also 0.0, none found by the scan) counts 0.1 s.
  struct TapCase {
    double interval;  // s
    int taps;
  } tap_cases[] = {{1.0, 1800}, {0.0, 18000}, {0.04, 18000}, {0.05, 36000},
                   {5.0, 360},  {25.0, 72},   {28.0, 64},    {30.0, 64}};
  for (const TapCase& c : tap_cases) {
    EXPECT_EQ(IonoFilterTaps(180.0, c.interval), c.taps) << c.interval;
  }
  EXPECT_EQ(CLowpassFilter(180.0, IonoFilterTaps(180.0, 1.0), 60.0).num_taps, 1801);
  EXPECT_EQ(CLowpassFilter(180.0, IonoFilterTaps(180.0, 0.0), 60.0).num_taps, 18001);
  // A nonsense cutoff does not overflow the count, and the filter refuses it.
  EXPECT_EQ(CLowpassFilter(1e30, IonoFilterTaps(1e30, 1.0), 60.0).status, 1);
}

TEST(LowpassFilter, TapValues) {
  // 5 taps, 10 s cutoff period, 1 s interval: w = pi / 10. Hand values from
  // sin(pi/10) = (sqrt 5 - 1) / 4 and sin(pi/5) = sqrt(10 - 2 sqrt 5) / 4;
  // Hamming weights 1, 0.54, 0.08 at |m| = 0, 1, 2 (span 4).
  CLowpassFilter f(10.0, 5, 60.0);
  ASSERT_EQ(f.status, 0);
  f.mean_interval = 1.0;
  f.ComputeTaps();
  const double s1 = (std::sqrt(5.0) - 1.0) / 4.0;
  const double s2 = std::sqrt(10.0 - 2.0 * std::sqrt(5.0)) / 4.0;
  const double taps[5] = {s2 / (2 * kPi), s1 / kPi, 0.1, s1 / kPi, s2 / (2 * kPi)};
  const double window[5] = {0.08, 0.54, 1.0, 0.54, 0.08};
  EXPECT_DOUBLE_EQ(f.normalised_cutoff, kPi / 10.0);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(f.taps[static_cast<std::size_t>(k)], taps[k], 1e-15) << k;
    EXPECT_NEAR(f.windowed_taps[static_cast<std::size_t>(k)], taps[k] * window[k], 1e-15) << k;
  }
}

TEST(LowpassFilter, AddDataAndFailures) {
  CLowpassFilter f(10.0, 5, 60.0);
  // Steps 1, 2, 97, 1 s: the 97-s step is beyond the 60-s gap tolerance.
  const double t[5] = {0.0, 1.0, 3.0, 100.0, 101.0};
  const double v[5] = {3.0, 4.0, 99.0, 99.0, 99.0};
  const std::int32_t use[5] = {1, 1, 0, 0, 0};
  ASSERT_EQ(f.AddData(5, t, v, use), 0);
  EXPECT_DOUBLE_EQ(f.mean_interval, 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(f.rms_input, std::sqrt(12.5));                   // used values 3 and 4 only
  EXPECT_DOUBLE_EQ(f.normalised_cutoff, kPi * (4.0 / 3.0) / 10.0);  // taps follow the data
  EXPECT_EQ(f.Filter(nullptr), 1);
  EXPECT_EQ(f.Solve(), 0);

  EXPECT_EQ(f.AddData(0, t, v, nullptr), 1);
  // Every step beyond the tolerance (an arc of epochs 90 s apart).
  const double sparse[3] = {0.0, 90.0, 180.0};
  EXPECT_EQ(f.AddData(3, sparse, v, nullptr), 1);
  EXPECT_EQ(f.AddData(1, t, v, nullptr), 1);  // a single sample has no step

  CLowpassFilter empty(10.0, 5, 60.0);
  EXPECT_EQ(empty.Solve(), 0);  // no samples: nothing to do
  EXPECT_EQ(empty.rms_smoothed, 0.0);
  CLowpassFilter broken(10.0, 1, 60.0);
  EXPECT_EQ(broken.AddData(5, t, v, nullptr), 1);
}

// Filters samples at 1 s with the given values; use[i] from used (all when empty).
void FilterSeries(CLowpassFilter& f, const std::vector<double>& v,
                  const std::vector<std::int32_t>& used = {}) {
  std::vector<double> t;
  for (std::size_t i = 0; i < v.size(); ++i) t.push_back(1000.0 + static_cast<double>(i));
  const int n = static_cast<int>(v.size());
  EXPECT_EQ(f.AddData(n, t.data(), v.data(), used.empty() ? nullptr : used.data()), 0);
  EXPECT_EQ(f.Solve(), 0);
}

template <typename Fn>
std::vector<double> Series(int n, Fn fn) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(fn(i));
  return v;
}

TEST(LowpassFilter, ConstantStaysExactlyConstant) {
  // Unused samples hold junk: they are not read, yet get the constant from
  // their neighbours. The truncated windows at both ends give it too.
  std::vector<double> v(300, 7.3);
  std::vector<std::int32_t> used(300, 1);
  for (std::size_t i : {0u, 1u, 57u, 150u, 151u, 152u, 299u}) {
    used[i] = 0;
    v[i] = 1e6;
  }
  CLowpassFilter f(20.0, 65, 60.0);
  FilterSeries(f, v, used);
  for (std::size_t i = 0; i < 300; ++i) {
    ASSERT_NE(f.samples[i].flags & kLowpassSmoothed, 0u) << i;
    EXPECT_EQ(f.samples[i].smoothed, 7.3) << i;
  }
}

TEST(LowpassFilter, PassesSlowSignalsAndStopsFastOnes) {
  // Any symmetric normalised window reproduces a straight line where it is
  // complete; a tap taken one place off would shift it by the slope.
  CLowpassFilter line(20.0, 65, 60.0);
  FilterSeries(line, Series(200, [](int i) { return 2.0 + 0.01 * i; }));
  for (int i = 32; i < 168; ++i) {
    EXPECT_NEAR(line.samples[static_cast<std::size_t>(i)].smoothed, 2.0 + 0.01 * i, 1e-12) << i;
  }
  // 180-s cutoff period at 1 s: the pass band ends at 1/360 Hz. A 3600-s
  // sine passes (gain 1 within the Hamming design's 0.2 % ripple); a 36-s
  // sine lies deep in the stop band (Hamming: about -53 dB).
  CLowpassFilter slow(180.0, 1801, 60.0);
  FilterSeries(slow, Series(6000, [](int i) { return std::sin(2 * kPi * i / 3600.0); }));
  CLowpassFilter fast(180.0, 1801, 60.0);
  FilterSeries(fast, Series(6000, [](int i) { return std::sin(2 * kPi * i / 36.0); }));
  for (int i = 900; i < 5100; i += 37) {
    const auto k = static_cast<std::size_t>(i);
    EXPECT_NEAR(slow.samples[k].smoothed, std::sin(2 * kPi * i / 3600.0), 0.003) << i;
    EXPECT_NEAR(fast.samples[k].smoothed, 0.0, 0.003) << i;
  }
}

TEST(LowpassFilter, WindowsWithTooFewUsedTapsStayUnsmoothed) {
  // 65 taps (half width 32); samples 100..200 carry no value. Used values
  // alternate 4 and 6.
  std::vector<std::int32_t> used(301, 1);
  for (int i = 100; i <= 200; ++i) used[static_cast<std::size_t>(i)] = 0;
  CLowpassFilter f(20.0, 65, 60.0);
  FilterSeries(f, Series(301, [](int i) { return i % 2 == 0 ? 4.0 : 6.0; }), used);
  auto has = [&f](int i) {
    return (f.samples[static_cast<std::size_t>(i)].flags & kLowpassSmoothed) != 0;
  };
  EXPECT_TRUE(has(100));  // half a window of used neighbours
  EXPECT_TRUE(has(200));
  EXPECT_FALSE(has(131));  // only the outermost tap reaches a used sample
  EXPECT_FALSE(has(150));  // no used sample in the window
  // Where the used taps' sum runs through zero the plain quotient would be
  // wild; whatever is smoothed stays between the inputs.
  for (int i = 0; i <= 300; ++i) {
    if (!has(i)) continue;
    EXPECT_GE(f.samples[static_cast<std::size_t>(i)].smoothed, 4.0) << i;
    EXPECT_LE(f.samples[static_cast<std::size_t>(i)].smoothed, 6.0) << i;
  }
}

}  // namespace

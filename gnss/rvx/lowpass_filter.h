// CLowpassFilter: Hamming-windowed low-pass FIR filter over an irregular
// series of samples (used to smooth the noisy code ionosphere of one arc).
//
// Taps (ComputeTaps), with half = taps / 2 and m = k - half for k = 0..taps-1:
//   w = pi x mean interval / cutoff period            (normalised cutoff, rad)
//   tap(m) = sin(m w) / (m pi), tap(0) = w / pi       (ideal low-pass, sinc)
//   windowed(m) = tap(m) x (0.54 + 0.46 cos(2 pi |m| / (taps - 1)))   (Hamming)
//
// Filter (per sample i; the window runs over samples max(0, i - half) ..
// min(n - 1, i + half), sample j taking tap half - i + j):
//   smoothed(i) = sum(tap x value over the window's used samples)
//                 / sum(tap over the window's used samples)
// so a window truncated at either end of the series, or holding unused
// samples, is normalised by the taps it actually uses. Unused samples get a
// smoothed value from their neighbours as well. A window whose used taps sum
// to less than a quarter of the full tap sum gets no smoothed value: deep
// inside a run of unused samples only the small outer taps remain, their sum
// is close to zero (or negative, the sinc's side lobes) and the quotient would
// amplify the few values that reach in.
//
// The filter works on sample positions, not on time: the times only give the
// mean interval (steps longer than the gap tolerance are left out of it).
#pragma once

#include <cstdint>
#include <memory>

// Flags of a LowpassSample.
constexpr std::uint32_t kLowpassUse = 1;       // value enters the filter
constexpr std::uint32_t kLowpassSmoothed = 2;  // smoothed value present

struct LowpassSample {
  double time = 0.0;      // s
  double value = 0.0;     // input value (units of the caller's series)
  double smoothed = 0.0;  // filtered value, valid with kLowpassSmoothed
  std::uint32_t flags = 0;
};

class CLowpassFilter {
 public:
  // cutoff_period: s; taps: forced odd (an even count gets one more);
  // gap_tolerance: s, the longest step that enters the mean interval.
  // status is 0 when the filter is ready (at least 2 taps, arrays made), else 1.
  CLowpassFilter(double cutoff_period, int taps, double gap_tolerance);
  CLowpassFilter(const CLowpassFilter&) = delete;
  CLowpassFilter& operator=(const CLowpassFilter&) = delete;

  // Copies n samples (times s, values, use flags non-zero = used; use null:
  // all used), sets the RMS of the used values and the mean interval, and
  // recomputes the taps. 1 when the filter is not ready, n < 1, the sample
  // memory cannot be had or no step lies within the gap tolerance; else 0.
  int AddData(int n, const double* times, const double* values, const std::int32_t* use);
  // Fills taps and windowed_taps from the mean interval and the cutoff period.
  void ComputeTaps();
  // Smooths the samples with the given tap array (num_taps values); sets the
  // RMS of the smoothed values and of (smoothed - value) over the samples that
  // got one. No samples: 0 with the RMS values 0; no sample or tap array: 1.
  int Filter(const double* tap_array);
  // Filter with the windowed taps.
  int Solve();

  std::int32_t status;  // 1 not ready, 0 ready
  std::int32_t sample_count;
  std::unique_ptr<LowpassSample[]> samples;
  std::int32_t num_taps;                    // odd
  std::int32_t half_width;                  // num_taps / 2
  double cutoff_period;                     // s
  double normalised_cutoff;                 // rad per sample
  double mean_interval;                     // s
  double gap_tolerance;                     // s
  std::unique_ptr<double[]> taps;           // ideal low-pass taps
  std::unique_ptr<double[]> windowed_taps;  // taps x Hamming window
  double rms_input;                         // RMS of the used input values
  double rms_smoothed;                      // RMS of the smoothed values
  double rms_change;                        // RMS of (smoothed - input)

 private:
  // Work arrays of the filter pass (see lowpass_filter.cpp).
  std::unique_ptr<double[]> deviation_;            // used value - reference, 0 when unused
  std::unique_ptr<double[]> weight_;               // 1 used, 0 unused
  std::unique_ptr<std::int32_t[]> unused_before_;  // unused samples before j (n + 1)
  std::unique_ptr<double[]> tap_prefix_;           // sum of the first k taps (num_taps + 1)
  std::int32_t capacity_ = 0;                      // samples the arrays hold
  double reference_ = 0.0;                         // first used value
};

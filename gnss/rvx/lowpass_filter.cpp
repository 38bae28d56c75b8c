// CLowpassFilter: tap design and the windowed filter pass.
#include "gnss/rvx/lowpass_filter.h"

#include <cmath>
#include <new>

#include "gnss/core/constants.h"

namespace {

constexpr int kMinTaps = 2;               // fewer taps are no filter
constexpr int kMaxTaps = 4000001;         // 3 x 32 MB of tap arrays; longer filters are
                                          // nonsense settings, refused rather than allocated
constexpr double kHammingA = 0.54;        // Hamming window a0
constexpr double kHammingB = 0.46;        // Hamming window a1
constexpr double kMinWeightShare = 0.25;  // least share of the full tap sum a window must use

// Sum of a[k] x b[k], k = 0..n-1. Four partial sums keep the additions
// independent of each other (the filter spends its time here); the order
// of summation is fixed, so results repeat exactly from run to run.
double Dot(const double* a, const double* b, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += a[k] * b[k];
    s1 += a[k + 1] * b[k + 1];
    s2 += a[k + 2] * b[k + 2];
    s3 += a[k + 3] * b[k + 3];
  }
  for (; k < n; ++k) s0 += a[k] * b[k];
  return (s0 + s1) + (s2 + s3);
}

}  // namespace

CLowpassFilter::CLowpassFilter(double cutoff, int taps_in, double gap)
    : status(1),
      sample_count(0),
      num_taps(taps_in % 2 == 0 ? taps_in + 1 : taps_in),
      half_width(0),
      cutoff_period(cutoff),
      normalised_cutoff(0.0),
      mean_interval(0.0),
      gap_tolerance(gap),
      rms_input(0.0),
      rms_smoothed(0.0),
      rms_change(0.0) {
  half_width = num_taps / 2;
  if (num_taps < kMinTaps || num_taps > kMaxTaps) return;
  const auto size = static_cast<std::size_t>(num_taps);
  taps.reset(new (std::nothrow) double[size]());
  windowed_taps.reset(new (std::nothrow) double[size]());
  tap_prefix_.reset(new (std::nothrow) double[size + 1]());
  if (!taps || !windowed_taps || !tap_prefix_) return;
  status = 0;
}

int CLowpassFilter::AddData(int n, const double* times, const double* values,
                            const std::int32_t* use) {
  if (!taps || !windowed_taps || n < 1 || times == nullptr || values == nullptr) return 1;
  if (n > capacity_) {
    const auto size = static_cast<std::size_t>(n);
    samples.reset(new (std::nothrow) LowpassSample[size]);
    deviation_.reset(new (std::nothrow) double[size]);
    weight_.reset(new (std::nothrow) double[size]);
    unused_before_.reset(new (std::nothrow) std::int32_t[size + 1]);
    if (!samples || !deviation_ || !weight_ || !unused_before_) {
      samples.reset();
      capacity_ = 0;
      sample_count = 0;
      return 1;
    }
    capacity_ = n;
  }
  sample_count = n;
  LowpassSample* smp = samples.get();

  double sum_squares = 0.0;
  int used = 0;
  bool have_reference = false;
  for (int i = 0; i < n; ++i) {
    LowpassSample& s = smp[i];
    s.time = times[i];
    s.value = values[i];
    s.smoothed = 0.0;
    s.flags = (use == nullptr || use[i] != 0) ? kLowpassUse : 0u;
    if ((s.flags & kLowpassUse) != 0) {
      sum_squares += s.value * s.value;
      ++used;
      if (!have_reference) {
        reference_ = s.value;
        have_reference = true;
      }
    }
  }
  rms_input = used > 0 ? std::sqrt(sum_squares / used) : 0.0;

  double step_sum = 0.0;
  int steps = 0;
  for (int i = 1; i < n; ++i) {
    const double step = std::fabs(smp[i].time - smp[i - 1].time);
    if (step <= gap_tolerance) {
      step_sum += step;
      ++steps;
    }
  }
  if (steps == 0) return 1;
  mean_interval = step_sum / steps;
  ComputeTaps();
  return 0;
}

void CLowpassFilter::ComputeTaps() {
  if (!taps || !windowed_taps) return;
  normalised_cutoff = kPi * mean_interval / cutoff_period;
  const double span = static_cast<double>(num_taps - 1);
  double* tap_out = taps.get();
  double* windowed_out = windowed_taps.get();
  for (int k = 0; k < num_taps; ++k) {
    const int m = k - half_width;
    const double tap =
        m == 0 ? normalised_cutoff / kPi : std::sin(m * normalised_cutoff) / (m * kPi);
    tap_out[k] = tap;
    windowed_out[k] = tap * (kHammingA + kHammingB * std::cos(2.0 * kPi * std::abs(m) / span));
  }
}

int CLowpassFilter::Filter(const double* tap_array) {
  if (sample_count == 0) {
    rms_smoothed = 0.0;
    rms_change = 0.0;
    return 0;
  }
  if (!samples || tap_array == nullptr || !tap_prefix_) return 1;

  const int n = sample_count;
  LowpassSample* smp = samples.get();
  double* deviation = deviation_.get();
  double* weights = weight_.get();
  std::int32_t* unused_before = unused_before_.get();
  double* prefix = tap_prefix_.get();
  // The filter works on deviations from one reference value (the first used
  // value): the sums stay small, and a constant series comes out exactly
  // constant since every deviation is 0. Unused samples count 0 with weight 0.
  unused_before[0] = 0;
  for (int j = 0; j < n; ++j) {
    const bool used = (smp[j].flags & kLowpassUse) != 0;
    deviation[j] = used ? smp[j].value - reference_ : 0.0;
    weights[j] = used ? 1.0 : 0.0;
    unused_before[j + 1] = unused_before[j] + (used ? 0 : 1);
  }
  prefix[0] = 0.0;
  for (int k = 0; k < num_taps; ++k) prefix[k + 1] = prefix[k] + tap_array[k];
  const double least_weight = kMinWeightShare * prefix[num_taps];

  double sum_smoothed = 0.0;
  double sum_change = 0.0;
  int smoothed = 0;
  for (int i = 0; i < n; ++i) {
    LowpassSample& s = smp[i];
    s.flags &= ~kLowpassSmoothed;
    const int lo = i - half_width > 0 ? i - half_width : 0;
    const int hi = i + half_width < n - 1 ? i + half_width : n - 1;
    const int width = hi - lo + 1;
    const int k0 = half_width - i + lo;  // tap of sample lo
    const double* t = tap_array + k0;
    const double numerator = Dot(t, deviation + lo, width);
    // With every sample of the window used, the weight is a run of taps.
    const double weight = unused_before[hi + 1] == unused_before[lo]
                              ? prefix[k0 + width] - prefix[k0]
                              : Dot(t, weights + lo, width);
    if (!(weight > 0.0 && weight >= least_weight)) continue;
    s.smoothed = reference_ + numerator / weight;
    s.flags |= kLowpassSmoothed;
    sum_smoothed += s.smoothed * s.smoothed;
    const double change = s.smoothed - s.value;
    sum_change += change * change;
    ++smoothed;
  }
  rms_smoothed = smoothed > 0 ? std::sqrt(sum_smoothed / smoothed) : 0.0;
  rms_change = smoothed > 0 ? std::sqrt(sum_change / smoothed) : 0.0;
  return 0;
}

int CLowpassFilter::Solve() { return Filter(windowed_taps.get()); }

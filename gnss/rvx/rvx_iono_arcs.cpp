// RvxClass: the ionospheric arcs of each satellite, their low-pass smoothing
// and the levelling of the carrier ionosphere onto the code.
#include <cmath>
#include <memory>
#include <new>

#include "gnss/rvx/lowpass_filter.h"
#include "gnss/rvx/rvx_class.h"

namespace {

// Messages of this file.
constexpr char kMsgNoFilter[] =
    "Unable to create lowpass filter--cannot compute ionospheric corrections";
constexpr char kMsgNoMemory[] =
    "Not enough memory to run lowpass filter--cannot compute iono corrections";
constexpr char kMsgAddData[] = "Failure adding data to lowpass filter";
constexpr char kMsgSolve[] = "Failure solving lowpass filter for PRN %d";

constexpr double kArcGap = 120.0;  // s, a longer break in a satellite's data ends its arc
constexpr double kFilterGapTolerance = 60.0;  // s, longest step entering the filter's mean interval
constexpr double kSubArcGap = 60.0;           // s, a longer break in the carrier ends a sub-arc
constexpr double kNoPreviousTime = -1000.0;   // s, previous carrier epoch before the first
constexpr double kSecondsPerMs = 0.001;

// Seconds between two epoch times in ms, across the end of the week.
double EpochStep(std::uint32_t from_ms, std::uint32_t to_ms) {
  double dt = (static_cast<double>(to_ms) - static_cast<double>(from_ms)) * kSecondsPerMs;
  if (dt < -kWeekFoldDiff) dt += kSecondsPerWeek;
  return dt;
}

}  // namespace

int RvxClass::FilterIonoArcs() {
  const int n = iono_table.epoch_count;
  const RvxIonoEpoch* epochs = iono_table.epochs.get();
  for (int prn = 1; prn <= kMaxPrn; ++prn) {
    if (prn_counts[prn] <= 0) continue;
    int first = -1;
    int last = -1;
    for (int i = 0; i < n; ++i) {
      if (FindIonoEntry(iono_table, i, prn) == nullptr) continue;
      if (first >= 0 && EpochStep(epochs[last].RcvTime, epochs[i].RcvTime) >= kArcGap) {
        LowpassIonoArc(prn, first, last);
        if (levelling_mode != 0) LevelIonoArcs(prn, first, last);
        first = -1;
      }
      if (first < 0) first = i;
      last = i;
    }
    if (first >= 0 && last > first) {
      LowpassIonoArc(prn, first, last);
      if (levelling_mode != 0) LevelIonoArcs(prn, first, last);
    }
  }
  return 0;
}

int RvxClass::LowpassIonoArc(int prn, int first, int last) {
  CLowpassFilter filter(iono_cutoff_period, IonoFilterTaps(iono_cutoff_period, data_interval),
                        kFilterGapTolerance);
  if (filter.status != 0) return SetError(kMsgNoFilter);
  filter.mean_interval = IonoFilterInterval(data_interval);
  filter.ComputeTaps();

  int m = 0;
  for (int i = first; i <= last; ++i) {
    if (FindIonoEntry(iono_table, i, prn) != nullptr) ++m;
  }
  const auto size = static_cast<std::size_t>(m > 0 ? m : 1);
  std::unique_ptr<double[]> times(new (std::nothrow) double[size]);
  std::unique_ptr<double[]> values(new (std::nothrow) double[size]);
  std::unique_ptr<std::int32_t[]> use(new (std::nothrow) std::int32_t[size]);
  if (!times || !values || !use) return SetError(kMsgNoMemory);
  double* t = times.get();
  double* v = values.get();
  std::int32_t* u = use.get();
  int j = 0;
  for (int i = first; i <= last; ++i) {
    const RvxIonoEntry* e = FindIonoEntry(iono_table, i, prn);
    if (e == nullptr) continue;
    t[j] = iono_table.epochs.get()[i].RcvTime * kSecondsPerMs;
    const bool has_raw = (e->flags & kIonoRaw) != 0;
    v[j] = has_raw ? static_cast<double>(e->raw) : 0.0;
    u[j] = has_raw ? 1 : 0;
    ++j;
  }

  if (filter.AddData(m, t, v, u) != 0) return SetError(kMsgAddData);
  if (filter.Solve() != 0) return SetError(kMsgSolve, prn);

  j = 0;
  for (int i = first; i <= last; ++i) {
    RvxIonoEntry* e = FindIonoEntry(iono_table, i, prn);
    if (e == nullptr) continue;
    const LowpassSample& s = filter.samples.get()[j++];
    if ((s.flags & kLowpassSmoothed) == 0) continue;
    e->filtered = static_cast<float>(s.smoothed);
    e->flags = static_cast<std::uint8_t>(e->flags | kIonoFiltered);
  }
  return 0;
}

void RvxClass::LevelIonoArcs(int prn, int first, int last) {
  int start = -1;
  int count = 0;
  double sum = 0.0;
  double previous_time = kNoPreviousTime;
  double previous_carrier = 0.0;
  std::uint8_t previous_l1 = 0;
  std::uint8_t previous_l2 = 0;
  for (int i = first; i <= last; ++i) {
    const RvxIonoEntry* e = FindIonoEntry(iono_table, i, prn);
    if (e == nullptr || (e->flags & kIonoCarrier) == 0) continue;
    const double t = iono_table.epochs.get()[i].RcvTime * kSecondsPerMs;
    double dt = t - previous_time;
    if (dt < -kWeekFoldDiff) dt += kSecondsPerWeek;
    // A break in the carrier, a lock loss on either frequency or a jump of
    // the carrier ionosphere means new ambiguities: a new sub-arc with its
    // own level.
    if (std::fabs(dt) > kSubArcGap || e->l1_lock < previous_l1 || e->l2_lock < previous_l2 ||
        std::fabs(e->carrier - previous_carrier) > carrier_jump_tolerance) {
      SetIonoArcOffset(prn, i, start, count, sum);
    }
    sum += e->offset;
    ++count;
    if (start < 0) start = i;
    previous_time = t;
    previous_carrier = e->carrier;
    previous_l1 = e->l1_lock;
    previous_l2 = e->l2_lock;
  }
  SetIonoArcOffset(prn, last + 1, start, count, sum);
}

void RvxClass::SetIonoArcOffset(int prn, int end, int& start, int& count, double& sum) {
  if (count > 0 && start >= 0) {
    // The mean of code minus carrier over the sub-arc levels the carrier
    // onto the code; the code's noise averages out over the sub-arc.
    const double mean = sum / count;
    const int stop = end < iono_table.epoch_count ? end : iono_table.epoch_count;
    for (int i = start; i < stop; ++i) {
      RvxIonoEntry* e = FindIonoEntry(iono_table, i, prn);
      if (e == nullptr || (e->flags & kIonoCarrier) == 0) continue;
      e->offset = mean;
      e->flags = static_cast<std::uint8_t>(e->flags | kIonoLevelled);
    }
  }
  sum = 0.0;
  count = 0;
  start = -1;
}

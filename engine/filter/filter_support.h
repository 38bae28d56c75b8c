// Small services around the filter: finding a state, PRN lists of a
// baseline, sorting PRNs by a value and three 3-vector operations. The
// CKalmanFilter methods of the same source (state covariance, the union of
// the baselines' PRNs, DD count, continuing ambiguities, loss of lock and
// ambiguity age) are declared in kalman_filter.h.
#pragma once

#include <array>
#include <cstdint>

#include "engine/dataset/state_info.h"

struct BaselineData;

// The state of an ambiguity or a fixed state.
//   baseline >= 0: the first of states 7 .. stateCount - 1 whose ambiguity
//     flag is set and whose baseline, PRN and base PRN match; -1 when none
//     (always -1 with fewer than 8 states).
//   baseline < 0: `prn` is a fixed state index, returned when it lies in
//     0..6, else -1.
std::int32_t FindState(const StateInfo* info, std::int32_t stateCount, std::int32_t prn,
                       std::int32_t basePrn, std::int32_t baseline);

// States of the baseline's kept (last-epoch) covariance copy that its kept
// state list describes: the copy's size, at most `capacity`; 0 without a
// copy or a list.
std::int32_t KeptStateCount(const BaselineData& baseline, std::int32_t capacity);

// 1 when `prn` is found in list[start .. length - 1] before a 0 entry,
// else 0. A negative length means 24 entries.
std::int32_t IsPrnInList(std::int32_t prn, const std::int32_t* list, std::int32_t length,
                         std::int32_t start);
// Position of `prn` relative to `start` in the same scan, or -1.
std::int32_t FindPrnInList(std::int32_t prn, const std::int32_t* list, std::int32_t length,
                           std::int32_t start);

// The baseline's non-base PRNs in list order into `list` (up to 23
// entries), without `leaveOut` and, unless `withGlonass`, without GLONASS
// PRNs (above 32). `positions` (may be null) receives each PRN's index in
// the baseline's non-base list (0 for prns[1]). Returns the count: 0 when
// the baseline has fewer than two satellites.
std::int32_t GetBaselinePrns(const BaselineData& baseline, std::int32_t* list,
                             std::int32_t* positions, std::int32_t leaveOut,
                             std::uint32_t withGlonass);

// Exchange sort of `prns` together with `values` (count entries): for each
// i, every later j whose value is larger (descending) or smaller
// (ascending) than value i is swapped with i. Equal values are not swapped.
void SortPrnsByValue(std::int32_t* prns, double* values, std::int32_t count,
                     std::uint32_t descending);

// out = a - b (3 elements each); the difference is also returned.
std::array<double, 3> SubtractVector3(double* out, const double* a, const double* b);
// out[i] = a[i]^2.
void SquareVector3(double* out, const double* a);
// (a . b) x factor.
double ScaledDot3(const double* a, double factor, const double* b);

#include <cstdio>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"

namespace {

constexpr const char* kBelowMask = "Prn %d is below mask angle of %.1lf degrees";

// Position of `prn` in a station's zero-terminated epoch list, or -1.
int FindInEpochList(const StationData& station, std::int32_t prn) {
  for (int i = 0; i < kMaxChannels && station.prnList[i] != 0; ++i) {
    if (station.prnList[i] == prn) return i;
  }
  return -1;
}

bool Taken(const std::int32_t* list, std::int32_t count, std::int32_t prn) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (list[i] == prn) return true;
  }
  return false;
}

}  // namespace

// Satellites of the baseline above `mask` (rad; a negative mask takes
// every satellite) at both stations, in the master's list order, into
// `list` (24 entries): a `required` PRN above 0 must be listed at both
// stations (else 0) and is itself left out, as is `leaveOut`; GLONASS
// PRNs (above 32) only `withGlonass`. With `report` and verbose logging,
// a remote satellite below the mask is reported once per run ("Prn %d is
// below mask angle of %.1lf degrees"). Returns the count.
std::int32_t CKalmanFilter::GetSatsAboveMask(const BaselineData& baseline, double mask,
                                             std::int32_t leaveOut, std::int32_t required,
                                             std::int32_t* list, std::int32_t report,
                                             std::uint32_t withGlonass) {
  const StationData& master = *baseline.master;
  const StationData& remote = *baseline.remote;
  if (required > 0 &&
      (FindInEpochList(master, required) < 0 || FindInEpochList(remote, required) < 0)) {
    return 0;
  }
  std::int32_t count = 0;
  for (int i = 0; i < kMaxChannels && master.prnList[i] != 0; ++i) {
    const std::int32_t prn = master.prnList[i];
    if (prn <= 0 || prn >= kPrnSlots) continue;
    if (prn == required || prn == leaveOut) continue;
    if (prn > kMaxGpsPrn && withGlonass == 0) continue;
    if (Taken(list, count, prn)) continue;
    if (mask >= 0.0 && master.comp[prn].elevation < mask) continue;
    if (FindInEpochList(remote, prn) < 0) continue;
    if (remote.comp[prn].elevation < mask) {
      // Each PRN is reported once per run (the counters are cleared by
      // Reset), so a setting satellite does not flood the log; the message
      // carries the epoch it was seen at.
      if (report != 0 && settings.verbose != 0 && belowMaskReports[prn] == 0 &&
          m_MessageFunc != nullptr) {
        char text[kLastErrorSize];
        std::snprintf(text, sizeof text, kBelowMask, prn, mask * kRadiansToDegrees);
        m_MessageFunc(data != nullptr ? data->epochTime : -1.0, text);
        ++belowMaskReports[prn];
      }
      continue;
    }
    list[count++] = prn;
  }
  return count;
}

// Over the baselines whose master and remote both hold the epoch, the
// satellites above the configured mask (ELEV_MASK, GLONASS use): the largest
// count (0 without such a baseline) and the mean (0.0 without).
std::int32_t CKalmanFilter::GetMaxSatsAboveMask() {
  if (data == nullptr) return 0;
  std::int32_t best = 0;
  std::int32_t list[kMaxChannels];
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    const BaselineData& bl = data->baselines[b];
    if (bl.master->epochPresent == 0 || bl.remote->epochPresent == 0) continue;
    const std::int32_t n =
        GetSatsAboveMask(bl, settings.elevMask, 0, 0, list, 0, settings.useGlonass);
    if (n > best) best = n;
  }
  return best;
}

double CKalmanFilter::GetMeanSatsAboveMask() {
  if (data == nullptr) return 0.0;
  std::int32_t sum = 0;
  std::int32_t baselines = 0;
  std::int32_t list[kMaxChannels];
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    const BaselineData& bl = data->baselines[b];
    if (bl.master->epochPresent == 0 || bl.remote->epochPresent == 0) continue;
    sum += GetSatsAboveMask(bl, settings.elevMask, 0, 0, list, 0, settings.useGlonass);
    ++baselines;
  }
  return baselines == 0 ? 0.0 : static_cast<double>(sum) / baselines;
}

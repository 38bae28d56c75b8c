// The position constraint of a solved session during kinematic processing.
#include <cmath>
#include <cstdio>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/static/fixed_static.h"
#include "gnss/math/dms.h"

namespace {

// Texts of the position update.
constexpr const char* kReapply = "$$$ Apply static position fix due to filter reset occuring";
constexpr const char* kUpdating =
    "@@@ Updating station %s position with fixed solution from baseline %s";
constexpr const char* kMonument = "  Monument position: %s, %s, %.3lf";
constexpr const char* kDeviation = "  Standard Deviation(e,n,h): %.4lf, %.4lf, %.4lf";
constexpr const char* kRms = "  RMS: %.4lf, Reliability: %s";
constexpr const char* kLargeRms = "$$$ Large RMS value detected after fixed position update";
constexpr const char* kShowTitle = "Fixed Solution Update";
constexpr const char* kShowText =
    "To:\t%s\nTime:\t%.2lf s\n\nLatitude:\t%s\nLongitude:\t%s\nHeight:\t%.3lf m\n"
    "StdDev:\t%.4lf, %.4lf, %.4lf\nRMS:\t%.4lf\nReliability:\t%s";
constexpr const char* kReliability = "%.3lf";
constexpr const char* kNoReliability = "N/A";
constexpr std::uint32_t kShowFlags = 1;
constexpr std::uint32_t kNoWrap = 1;
constexpr std::int32_t kCompletedOnly = 1;

}  // namespace

// Called per epoch but acts rarely: it finds the solved session around the epoch, decides whether
// its position is still due, logs it, hands it to the filter and records the outcome in the
// session and the data set.
void CFixed::UpdatePosition() {
  if (hostConfig.runMode == TALVO_RUN_FIXED_STATIC_ONLY || sessionCount <= 0 ||
      kinematicEpochs == 0 || data == nullptr)
    return;
  const double time = data->epochTime;
  FixedStaticSession* f = FindSession(time, kNoWrap, kCompletedOnly);
  if (f == nullptr) return;
  CKalmanFilter& filter = filter_;
  // The times are compared exactly, so only a reset at this very epoch counts. Once the limit of 3
  // is reached, a further reset falls through to the applied test and returns.
  if (filter.LastResetTime() == time && f->reapplied < kFixedMaxReapplications) {
    Log(kReapply);
    ++f->reapplied;
  } else if (f->applied != 0) {
    return;
  }

  const talvo_result_struct& r = f->result;
  // Scan gives sessions baseline 0 even when the data set has no baselines, hence the range test
  // and the empty name.
  const char* baseline = f->baseline >= 0 && f->baseline < data->baselineCount
                             ? data->baselines[f->baseline].name
                             : "";
  char latitude[48];
  char longitude[48];
  char reliability[32];
  FormatDms(r.latitude, latitude, sizeof latitude);
  FormatDms(r.longitude, longitude, sizeof longitude);
  // Zero or a negative reliability is shown as N/A.
  if (r.reliability > 0.0) {
    std::snprintf(reliability, sizeof reliability, kReliability, r.reliability);
  } else {
    std::snprintf(reliability, sizeof reliability, "%s", kNoReliability);
  }
  LogFormat(kUpdating, f->name, baseline);
  LogFormat(kMonument, latitude, longitude, r.height);
  LogFormat(kDeviation, r.sdEast, r.sdNorth, r.sdUp);
  LogFormat(kRms, r.rms, reliability);

  const GeodeticPoint mark{r.latitude, r.longitude, static_cast<float>(r.height)};
  // The three components are joined into one 3D deviation: 0.003, 0.004 and 0.012 m give 0.013 m.
  const double sd = std::sqrt(r.sdEast * r.sdEast + r.sdNorth * r.sdNorth + r.sdUp * r.sdUp);
  // The antenna height is passed separately because the result is the position of the mark, not of
  // the antenna.
  const FilterStatus fix = filter.ApplyPositionFix(mark, f->antennaHeight, sd);
  if (fix != kFilterOk) Log(kLargeRms);
  // The session counts as applied whatever the fix gave; only a fix the
  // filter took lets the epochs count as fixed again.
  f->applied = 1;
  if (fix == kFilterOk) data->restartCount = 0;

  // The host's window is optional; the log lines above are written in either case.
  if (hostConfig.ShowTextFunc != nullptr) {
    char text[1024];
    std::snprintf(text, sizeof text, kShowText, f->name, time, latitude, longitude, r.height,
                  r.sdEast, r.sdNorth, r.sdUp, r.rms, reliability);
    hostConfig.ShowTextFunc(kShowTitle, text, kShowFlags);
  }
}

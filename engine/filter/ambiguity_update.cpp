// Outside knowledge forced into the filter: fixed integer ambiguities of a
// baseline (ambiguity resolution) and a known position with its standard
// deviation (ambiguity resolution and the fixed-static sessions). Both start
// the filter again from the code solution, keep the GLONASS-GPS time offset
// across the restart, put the known values into the predicted covariance
// and run three update passes over the epoch.
#include <cstdio>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/datum/datum_geodetic.h"

namespace {

// Texts of the fixes.
constexpr const char* kBaseChange = "Unallowed base change in KAR restore";
constexpr const char* kNoStartAmb = "Internal error: CxStart not set in KAR restore";
constexpr const char* kPrnMissing =
    "  Warning: Prn %d missing from baseline %s during Ambiguity Update restoration";
constexpr const char* kInvalidUsage = "Invalid usage of ApplyAmbiguityUpdate()";
constexpr const char* kFixUpdateFailed = "  Kalman filter failed on ambiguity fix";
constexpr const char* kDataErrors =
    "  Warning: data errors detected after Position/Ambiguity Fix.  Problems may develop";
constexpr const char* kLsqForFix = " (position fix)";
constexpr const char* kNoStartFix = "Internal error: CxStart not set in Position fix e";

// Passes over the epoch after a fix: each re-linearises about the state the
// last one left, all from the same predicted covariance.
constexpr int kFixPasses = 3;
// Restore kinds of RestorePrnAmbiguity: an L1 integer alone (under the
// ionosphere-free model the ambiguity it implies through the epoch's L1 and
// ionosphere-free carriers), L1 and L2 integers, and an ambiguity value
// given as it is.
constexpr std::int32_t kRestoreL1 = 0;
constexpr std::int32_t kRestoreL1L2 = 2;
constexpr std::int32_t kRestoreValue = 1;

// The time offset and its variance, kept across the filter's restart.
struct KeptOffset {
  double value;
  double variance;  // m^2
};

// The kept offset back into the estimate and the start covariance.
void RestoreKeptOffset(const KeptOffset& kept, double& offset, CMatrix& start) {
  offset = kept.value;
  if (start.Rows() > kTimeOffsetState && start.Cols() > kTimeOffsetState)
    start(kTimeOffsetState, kTimeOffsetState) = kept.variance;
}

// The three passes over every baseline; a failure with the update's text.
FilterStatus UpdatePasses(CKalmanFilter& f, std::uint32_t mask) {
  for (int pass = 0; pass < kFixPasses; ++pass)
    if (f.Update(mask, -1, -1) != kFilterOk) return kFilterError;
  return kFilterOk;
}

// The residual tests of the fixed epoch (reported): true when every group
// passes, else the warning is logged.
bool ResidualsPass(CKalmanFilter& f, std::uint32_t mask) {
  if (f.TestResiduals(mask, mask, 1) == 0) return true;
  f.LogText("%s", kDataErrors);
  return false;
}

// The record's geodetic position from its earth-centred one on `geo`.
void RecomputeGeodetic(StationPosRecord& rec, const DatumRecord* geo) {
  GeodeticPoint point{rec.latitude, rec.longitude, rec.height};
  DatumEcefToGeodetic(rec.ecef[0], rec.ecef[1], rec.ecef[2], &point, geo);
  rec.latitude = point.latitude;
  rec.longitude = point.longitude;
  rec.height = point.height;
}

}  // namespace

// The baseline's fixed ambiguities: the filter started again from the
// code solution at `position` (m, earth-centred) with the time offset and
// its variance kept, each listed PRN's ambiguity restored from its L1
// integer (with L2 integers the two-frequency restore), or without
// integers from `values`, its predicted variance := ambVariance (m^2);
// three update passes, then the residual tests. 0 (restart counter 0);
// 1 the residual tests failed; 2 the filter is not usable: "Unallowed base
// change in KAR restore" (basePrn is not the baseline's), "Invalid usage
// of ApplyAmbiguityUpdate()" (neither integers nor values, or a list of
// more than 23 or negative), the start's or the update's failure.
AmbiguityUpdateResult CKalmanFilter::ApplyAmbiguityUpdate(
    BaselineData& baseline, const double position[3], double ambVariance, std::int32_t basePrn,
    std::int32_t count, const std::int32_t* prns, const std::int32_t* l1, const std::int32_t* l2,
    const double* values) {
  // A list that cannot belong to a baseline of this epoch is refused before
  // anything changes.
  if (baseline.remote == nullptr || position == nullptr || count < 0 || count >= kMaxChannels ||
      (count > 0 && prns == nullptr))
    return failure.SetText(kInvalidUsage), kAmbiguityFilterUnusable;
  const std::uint32_t mask = RepairMask();
  StationPosRecord& rec = *baseline.remote->pos;
  const KeptOffset kept = {timeOffset, GetTimeOffsetVariance()};
  RestartCovariance();
  rec.positionSet = 1;
  for (int k = 0; k < 3; ++k) rec.ecef[k] = position[k];
  if (baseline.satCount < 1 || baseline.prns[0] != basePrn)
    return failure.SetText(kBaseChange), kAmbiguityFilterUnusable;
  if (InitializeFromLsq(nullptr) != 0) return kAmbiguityFilterUnusable;
  if ((validity & kCxStartValid) == 0)
    return failure.SetText(kNoStartAmb), kAmbiguityFilterUnusable;
  RestoreKeptOffset(kept, timeOffset, m_CxStart);
  PredictFromStart();

  const std::int32_t satCount = baseline.satCount < kMaxChannels ? baseline.satCount : kMaxChannels;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t prn = prns[i];
    const std::int32_t j = prn > 0 ? FindPrnInList(prn, baseline.prns, satCount, 1) : -1;
    if (j < 0) {
      LogText(kPrnMissing, prn, baseline.name);
      continue;
    }
    double a1 = 0.0;
    double a2 = 0.0;
    std::int32_t kind = kRestoreL1;
    if (l1 != nullptr) {
      a1 = l1[i];
      if (l2 != nullptr) {
        a2 = l2[i];
        kind = kRestoreL1L2;
      }
    } else if (values != nullptr) {
      a1 = values[i];
      kind = kRestoreValue;
    } else {
      return failure.SetText(kInvalidUsage), kAmbiguityFilterUnusable;
    }
    // A fixed ambiguity counts as held long (its age restarts as a
    // restored one), so the loss-of-lock check does not see it as new.
    if (RestorePrnAmbiguity(baseline, prn, basePrn, a1, a2, kind, 1, failure.text) != 0) {
      LogText("%s", failure.text);
      continue;
    }
    const std::int32_t k = baseline.firstAmbState + j;
    if (k >= kFirstAmbiguityState) SetPredictedVariance(k, ambVariance);
  }

  if (UpdatePasses(*this, mask) != 0) {
    LogText("%s", kFixUpdateFailed);
    return kAmbiguityFilterUnusable;
  }
  if (!ResidualsPass(*this, mask)) return kAmbiguityTestsFailed;
  data->restartCount = 0;
  return kAmbiguitiesApplied;
}

// The remote held at `position` (m, earth-centred) with `sd` (m) on each
// axis: the filter started again from the code solution, the position
// and its diagonal covariance put in its place, three update passes, the
// residual tests. 0, or 1 with the start's text and " (position fix)",
// "Internal error: CxStart not set in Position fix e", the update's text
// or a failed residual test.
FilterStatus CKalmanFilter::PositionFix(const double position[3], double sd) {
  const std::uint32_t mask = RepairMask();
  const KeptOffset kept = {timeOffset, GetTimeOffsetVariance()};
  RestartCovariance();
  if (InitializeFromLsq(nullptr) != 0) {
    char text[kLastErrorSize];
    std::snprintf(text, sizeof text, "%s", failure.text);
    failure.Format("%s%s", text, kLsqForFix);
    return kFilterError;
  }
  if ((validity & kCxStartValid) == 0) return failure.SetText(kNoStartFix), kFilterError;
  StationPosRecord& rec = *data->remotes[0].pos;
  for (int k = 0; k < 3; ++k) rec.ecef[k] = position[k];
  RecomputeGeodetic(rec, settings.datum != nullptr ? settings.datum : data->datums.GetWgs84Datum());
  // The known point replaces the code solution's position and its
  // covariance: uncorrelated axes of the given deviation.
  m_CxStart.SetDiagonal(sd * sd, 0.0, 0, 0, 2);
  RestoreKeptOffset(kept, timeOffset, m_CxStart);
  PredictFromStart();
  if (UpdatePasses(*this, mask) != 0) return kFilterError;
  return ResidualsPass(*this, mask) ? kFilterOk : kFilterError;
}

// PositionFix at the geodetic point (degrees, m) raised by heightOffset
// (m, kept single precision) in the processing datum.
FilterStatus CKalmanFilter::ApplyPositionFix(const GeodeticPoint& point, double heightOffset,
                                             double sd) {
  GeodeticPoint p = point;
  p.height = static_cast<float>(static_cast<double>(p.height) + heightOffset);
  double x[3] = {0.0, 0.0, 0.0};
  const DatumRecord* geo = settings.datum != nullptr ? settings.datum
                           : data != nullptr         ? data->datums.GetWgs84Datum()
                                                     : nullptr;
  if (geo != nullptr) DatumGeodeticToEcef(p, &x[0], &x[1], &x[2], geo);
  return PositionFix(x, sd);
}

void CKalmanFilter::PredictFromStart() {
  m_CxMinus.Assign(m_CxStart);
  validity |= kCxMinusValid;
}

void CKalmanFilter::SetPredictedVariance(std::int32_t state, double variance) {
  if (state >= 0 && state < m_CxMinus.Rows() && state < m_CxMinus.Cols())
    m_CxMinus(state, state) = variance;
}

// The GLONASS-GPS time offset kept across a restart put back: estimate :=
// value (m), its m_CxMinus variance := variance (m^2) when held.
void CKalmanFilter::RestoreTimeOffset(double value, double variance) {
  timeOffset = value;
  if (m_CxMinus.Rows() > kTimeOffsetState && m_CxMinus.Cols() > kTimeOffsetState)
    m_CxMinus(kTimeOffsetState, kTimeOffsetState) = variance;
}

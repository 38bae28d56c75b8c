// The time update: the remote's position and velocity carried to the epoch
// and the start covariance propagated into the predicted one.
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the prediction.
constexpr const char* kNoPosition = "Position not valid, cannot predict";
constexpr const char* kStartInvalid = "Internal error: m_CxStart not valid";
constexpr const char* kCodeHighRms =
    "Warning: C/A LSQ solution has high RMS (RMS=%.0lf).  Measurements may have errors";
constexpr const char* kDopplerHighRms =
    "Warning: Doppler LSQ solution has high RMS (RMS=%.1lf).  Measurements may have errors";

void Send(MessageHookType sink, const CDataSet& data, const char* text) {
  if (sink != nullptr) sink(data.epochTime, text);
}

}  // namespace

FilterStatus CKalmanFilter::Predict(double dt, const std::int32_t* list) {
  if (data == nullptr || data->remoteCount < 1) return failure.SetText(kNoPosition), kFilterError;
  StationPosRecord& rec = *data->remotes[0].pos;
  if (rec.positionSet == 0) return failure.SetText(kNoPosition), kFilterError;
  const double t = data->correctedTime;
  if (std::fabs(TimeDiffWeekWrap(t, prevRemote.time)) > kPredictNewEpochGap) {
    prevRemote.time = rec.time;
    prevRemote.positionSet = rec.positionSet;
    for (int k = 0; k < 3; ++k) {
      prevRemote.ecef[k] = rec.ecef[k];
      prevRemote.velocity[k] = rec.velocity[k];
    }
  }
  UpdateAmbiguityAge(nullptr);
  for (double& a : rec.extra) a = 0.0;
  // Folded by a week: across the week's end the step stays the epoch step.
  const double T = TimeDiffWeekWrap(t, prevRemote.time);

  double codePos[3] = {0.0, 0.0, 0.0};
  double codeRms = 0.0;
  bool codeUsable = CodeOnlyLSQ(0, list, &codeRms, codePos, &lsq.codeCov) == 0;
  char text[kLastErrorSize];
  if (!codeUsable) {
    if (settings.verbose != 0) Send(m_MessageFunc, *data, failure.text);
  } else if (codeRms > kPredictCodeRmsLimit) {
    FormatErrorText(text, kCodeHighRms, codeRms);
    Send(m_MessageFunc, *data, text);
    codeUsable = false;
  }

  if (dt == 0.0) {
    if ((validity & kCxStartValid) == 0) return failure.SetText(kStartInvalid), kFilterError;
    m_CxMinus.Assign(m_CxStart);
    validity |= kCxMinusValid;
    return kFilterOk;
  }

  double velocity[3] = {rec.velocity[0], rec.velocity[1], rec.velocity[2]};
  double change[3] = {0.0, 0.0, 0.0};
  double dopplerVel[3] = {0.0, 0.0, 0.0};
  bool dopplerCounts = false;
  if (UsesDoppler()) {
    double dopplerRms = 0.0;
    if (DopplerLsq(0, list, &dopplerRms, dopplerVel, &lsq.velCov) == 0) {
      if (dopplerRms <= kPredictDopplerRmsLimit) {
        dopplerCounts = true;
        for (int k = 0; k < 3; ++k) {
          velocity[k] = (dopplerVel[k] + rec.velocity[k]) / 2.0;
          change[k] = dopplerVel[k] - rec.velocity[k];
          if (std::fabs(T) > kPredictAccelMinStep) rec.extra[k] = change[k] / T;
        }
      } else {
        FormatErrorText(text, kDopplerHighRms, dopplerRms);
        Send(m_MessageFunc, *data, text);
      }
    }
  }

  const double s =
      (dopplerCounts ? std::sqrt(Dot3(change, change)) : std::sqrt(Dot3(velocity, velocity))) * T;
  const bool takeCode = codeUsable && (std::fabs(s) > static_cast<double>(settings.navTol) ||
                                       settings.codeOnly != 0 || !UsesDoppler() ||
                                       std::fabs(T) > kPredictCodeStepLimit);
  for (int k = 0; k < 3; ++k) {
    rec.ecef[k] = takeCode ? codePos[k] : rec.ecef[k] + velocity[k] * T;
    if (dopplerCounts) rec.velocity[k] = dopplerVel[k];
  }
  const DatumRecord* geo =
      settings.datum != nullptr ? settings.datum : data->datums.GetWgs84Datum();
  GeodeticPoint point{rec.latitude, rec.longitude, rec.height};
  DatumEcefToGeodetic(rec.ecef[0], rec.ecef[1], rec.ecef[2], &point, geo);
  rec.latitude = point.latitude;
  rec.longitude = point.longitude;
  rec.height = point.height;

  PropagateCovariance(T, takeCode ? 1 : 0, lsq.codeCov, lsq.velCov, dopplerCounts ? 1 : 0);
  return kFilterOk;
}

// m_CxMinus := F m_CxStart Ft + Q over interval (s); with fromLsq the
// position block takes codeCov (and the velocity block velCov with
// hasVelCov) in place of the transition; the time-offset variance gains
// TimeOffsetNoise() once, whatever the interval (none at interval 0).
void CKalmanFilter::PropagateCovariance(double interval, std::int32_t fromLsq,
                                        const CMatrix& codeCov, const CMatrix& velCov,
                                        std::int32_t hasVelCov) {
  if ((validity & kCxStartValid) == 0) {
    if (m_MessageFunc != nullptr)
      m_MessageFunc(data != nullptr ? data->epochTime : -1.0, kStartInvalid);
    return;
  }
  const CMatrix& S = m_CxStart;
  CMatrix& P = m_CxMinus;
  validity |= kCxMinusValid;
  P.Assign(S);
  if (interval == 0.0) return;
  // The transition keeps the sign of the step (a reverse run moves the
  // position by -V |T|); the noise grows with the elapsed time alone.
  const double tau =
      std::copysign(std::fmin(std::fabs(interval), kPredictTransitionLimit), interval);
  const double noiseTau = std::fabs(tau);
  const double qv = settings.dynamics[0] == kCfgDynamicsOn ? velNoise : dynVelNoise;
  const std::int32_t active =
      data != nullptr && data->activeStates > 0 ? std::min(data->activeStates, S.Cols()) : S.Cols();
  if (fromLsq == 0) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        P(i, j) += tau * (S(i, j + 3) + S(i + 3, j)) + tau * tau * S(i + 3, j + 3);
    for (std::int32_t k = kVelocityState; k < active; ++k)
      for (int j = 0; j < 3; ++j) {
        P(k, j) += tau * S(k, j + 3);
        P(j, k) += tau * S(j + 3, k);
      }
    for (int i = 0; i < 3; ++i) P(i, i) += noiseTau * posNoise;
    for (int i = kVelocityState; i < kTimeOffsetState; ++i) P(i, i) += noiseTau * qv;
  } else {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        P(i, j) += codeCov(i, j);
        if (hasVelCov != 0) P(i + 3, j + 3) += velCov(i, j);
      }
    if (hasVelCov == 0)
      for (int i = kVelocityState; i < kTimeOffsetState; ++i) P(i, i) += noiseTau * qv;
  }
  // The GLN_TOFF noise is added once per step, not grown with the step.
  P(kTimeOffsetState, kTimeOffsetState) += TimeOffsetNoise();
}

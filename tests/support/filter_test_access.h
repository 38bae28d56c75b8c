// Test-only access to the Kalman filter's private state, for the cases that
// no public member builds: covariances and validity bits of chosen values,
// an update's outcome, a reset time, the repair timer, the constraint
// groups and the previous remote record.
#pragma once

#include <cstdint>

#include "engine/filter/kalman_filter.h"

struct FilterTestAccess {
  static CMatrix& CxStart(CKalmanFilter& f) { return f.m_CxStart; }
  static CMatrix& CxMinus(CKalmanFilter& f) { return f.m_CxMinus; }
  static CMatrix& CxPlus(CKalmanFilter& f) { return f.m_CxPlus; }
  // One element of a covariance, for the cases that set single values.
  static double& CxStartAt(CKalmanFilter& f, std::int32_t i, std::int32_t j) {
    return f.m_CxStart(i, j);
  }
  static double& CxMinusAt(CKalmanFilter& f, std::int32_t i, std::int32_t j) {
    return f.m_CxMinus(i, j);
  }
  static double& CxPlusAt(CKalmanFilter& f, std::int32_t i, std::int32_t j) {
    return f.m_CxPlus(i, j);
  }
  static std::uint32_t& Validity(CKalmanFilter& f) { return f.validity; }
  static StateInfo*& StateInfoArray(CKalmanFilter& f) { return f.StateInfoArray; }
  static double& TimeOffset(CKalmanFilter& f) { return f.timeOffset; }
  static std::uint32_t Allocated(const CKalmanFilter& f) { return f.allocated; }
  static std::uint32_t& MeasMask(CKalmanFilter& f) { return f.measMask; }
  using Rejections = std::int32_t[kMaxBaselines];
  using Weights = double[kMaxBaselines];
  static Rejections& BaselineReject(CKalmanFilter& f) { return f.baselineReject; }
  static Weights& BaselineWeight(CKalmanFilter& f) { return f.baselineWeight; }
  static CMeasGroup& P1Group(CKalmanFilter& f) { return f.p1Group; }
  static CMeasGroup& DynamicGroup(CKalmanFilter& f) { return f.dynamicGroup; }
  static CMeasGroup& HeightGroup(CKalmanFilter& f) { return f.heightGroup; }
  static StationPosRecord& PrevRemote(CKalmanFilter& f) { return f.prevRemote; }
  static RepairArea& Repair(CKalmanFilter& f) { return f.repair; }
  static const RepairArea& Repair(const CKalmanFilter& f) { return f.repair; }
  static float& MeanMeasSd(CKalmanFilter& f) { return f.meanMeasSd; }
  static double& PosNoise(CKalmanFilter& f) { return f.posNoise; }
  static double& DynVelNoise(CKalmanFilter& f) { return f.dynVelNoise; }
  static LsqScratch& Lsq(CKalmanFilter& f) { return f.lsq; }
  // The height constraint on at the reference point (degrees, degrees, m).
  static void SetHeightConstraint(CKalmanFilter& f, double latitude, double longitude,
                                  float height) {
    f.heightConstraint = 1;
    f.heightLatitude = latitude;
    f.heightLongitude = longitude;
    f.heightHeight = height;
  }
};

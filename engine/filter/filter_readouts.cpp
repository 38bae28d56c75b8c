// What the solution record reads from the filter after an update: the
// dilutions of precision over the baselines, the drift of the float
// ambiguities, the quality number, the time offset's variance and the
// constraint summary.
#include <algorithm>
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/math/geodesy.h"
#include "gnss/math/row_matrix.h"

namespace {

// Texts of the read-outs.
constexpr const char* kDopNoFilter = "Kalman filter not successful--Dop cannot be computed";
constexpr const char* kDopNoBaseline = "No baselines could be used for DOP computation";
constexpr const char* kRegressionLengths =
    "invalid vector lengths, cannot perform linear regression";
constexpr const char* kRegressionNormal = "Failure to invert normal--could not perform regression";
constexpr const char* kDriftNoFilter =
    "Kalman filter not successful--Ambiguity drift cannot be computed";
constexpr const char* kDriftNoSatellite = "Could not compute ambiguity drift for baseline %s";
constexpr const char* kDriftNoBaseline = "No baselines could be used for amgiguity drift";

constexpr std::int32_t kDopFigures = 4;  // DD DOP, PDOP, HDOP, VDOP

// A variance's root; rounding can leave a variance slightly negative.
double Root(double variance) { return std::sqrt(std::max(variance, 0.0)); }

// The baseline's rejection value of the last update; -1 (left out) for an
// index outside the table.
std::int32_t Rejection(const std::int32_t (&reject)[kMaxBaselines], const BaselineData& b) {
  return b.index >= 0 && b.index < kMaxBaselines ? reject[b.index] : -1;
}

// Non-base PRNs of the baseline, at most a channel list's worth.
std::int32_t NonBaseCount(const BaselineData& b) {
  return std::clamp(b.satCount, 1, kMaxChannels) - 1;
}

// Seconds of week from `ref` to `t`, folded when they lie in neighbouring
// weeks.
double WeekFoldedDiff(double t, double ref) {
  double dt = t - ref;
  if (dt < -kWeekFoldNearRef) dt += kSecondsPerWeek;
  if (dt > kWeekFoldNearRef) dt -= kSecondsPerWeek;
  return dt;
}

// One satellite's history with nothing in it.
void Empty(DriftHistory::Prn& h) {
  h.count = 0;
  h.sinceRestart = 0;
}

}  // namespace

// --- DOP ---

namespace {

// The DOP block of one baseline (the read-out's step for a single
// baseline) with its rejection value of the last update, through the DOP
// inverse `dopCov`.
ReadoutResult BaselineDops(CKalmanFilter& f, const BaselineData& b, std::int32_t reject,
                           CMatrix& dopCov, DopBlock& block) {
  block = DopBlock{};
  if (b.valid == 0 || reject < 0) return kReadoutSkipped;
  const std::int32_t base = b.satCount > 0 ? b.prns[0] : 0;
  double ddDop = 0.0;
  double plain = 0.0;
  if (f.ComputeBaselineDop(b, base, reject, 0, 1, &ddDop, nullptr) != 0 ||
      f.ComputeBaselineDop(b, base, reject, 0, 0, &plain, &dopCov) != 0)
    return kReadoutFailed;
  double cov[9];
  double local[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov[3 * i + j] = dopCov(i, j);
  const StationPosRecord& r = *b.remote->pos;
  CovarianceToLocal(cov, local, r.latitude * kDegreesToRadians, r.longitude * kDegreesToRadians);
  const double qe = local[0];
  const double qn = local[4];
  const double qu = local[8];
  block.count = 1;
  block.dops[0] = ddDop;
  block.dops[1] = Root(qe + qn + qu);
  block.dops[2] = Root(qe + qn);
  block.dops[3] = Root(qu);
  return kReadoutDone;
}

}  // namespace

// DOPs into `block` (zeroed first) for the baseline, or with null the
// mean over the baselines that the last update kept (non-negative
// rejection value) with a non-zero weight, weighted by baselineWeight.
// One baseline: DD DOP = ComputeBaselineDop (correlated, no mask, the
// last update's rejection value as the PRN to leave out); PDOP, HDOP,
// VDOP = roots of the east, north and up variances of the uncorrelated
// (At A)^-1 rotated at the remote's latitude and longitude; count 1. 0; 1 the
// baseline is not valid or was left out; -1 with "Kalman filter not
// successful--Dop cannot be computed" (no valid m_CxPlus), "No baselines
// could be used for DOP computation" or the DOP's own text.
ReadoutResult CKalmanFilter::ComputeDops(DopBlock& block, const BaselineData* baseline) {
  block = DopBlock{};
  if ((validity & kCxPlusValid) == 0) return failure.SetText(kDopNoFilter), kReadoutFailed;
  if (baseline != nullptr)
    return BaselineDops(*this, *baseline, Rejection(baselineReject, *baseline), lsq.dopCov, block);

  const std::int32_t count = data != nullptr && data->baselines != nullptr
                                 ? std::min(data->baselineCount, kMaxBaselines)
                                 : 0;
  double weightSum = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const double w = baselineWeight[i];
    if (baselineReject[i] < 0 || w == 0.0) continue;
    DopBlock one;
    const BaselineData& b = data->baselines[i];
    const ReadoutResult r = BaselineDops(*this, b, Rejection(baselineReject, b), lsq.dopCov, one);
    if (r < 0) LogText("%s", failure.text);
    if (r != 0) continue;
    weightSum += w;
    block.count += 1;
    for (std::int32_t k = 0; k < kDopFigures; ++k) block.dops[k] += w * one.dops[k];
  }
  if (weightSum == 0.0) {
    block = DopBlock{};
    return failure.SetText(kDopNoBaseline), kReadoutFailed;
  }
  for (double& d : block.dops) d /= weightSum;
  return kReadoutDone;
}

// The epoch's DOP block of every baseline into the data set's block (the
// zeroed block of a failure too). ComputeDops' result.
ReadoutResult CKalmanFilter::ComputeDataSetDops() {
  DopBlock block{};
  const ReadoutResult r = ComputeDops(block, nullptr);
  if (data == nullptr) return r;
  data->dopCount = block.count;
  for (int k = 0; k < 4; ++k) data->dops[k] = block.dops[k];
  return r;
}

// --- Ambiguity drift ---

// Samples a drift history keeps: trunc(60 s / |INTERVAL|) + 1 within
// 5..32 (1 s: 32, 5 s: 13, 15 s: 5).
void CKalmanFilter::SetDriftWindow() {
  // Whole samples over the span, plus the newest; an interval of 0 (or not
  // a number) gives the longest window instead of a division fault.
  const double samples = std::floor(kDriftWindowSpan / std::fabs(settings.dataInterval)) + 1.0;
  if (!(samples < static_cast<double>(kDriftSamples))) {
    drift.window = kDriftSamples;
  } else {
    drift.window = std::max(static_cast<std::int32_t>(samples), kMinDriftWindow);
  }
}

// Straight-line fit y = slope x + intercept by least squares over equal,
// non-zero lengths of x and y. 0, or 1 with "invalid vector lengths,
// cannot perform linear regression" or "Failure to invert normal--could
// not perform regression" (all x equal).
FilterStatus CKalmanFilter::LinearRegression(const CVector& x, const CVector& y, double* slope,
                                             double* intercept) {
  const std::int32_t n = x.Length();
  if (n == 0 || y.Length() != n) return failure.SetText(kRegressionLengths), kFilterError;
  double sxx = 0.0;
  double sx = 0.0;
  double sxy = 0.0;
  double sy = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    sxx += x[i] * x[i];
    sx += x[i];
    sxy += x[i] * y[i];
    sy += y[i];
  }
  // Normal matrix of (slope, intercept), inverted in place on the stack.
  double row0[2] = {sxx, sx};
  double row1[2] = {sx, static_cast<double>(n)};
  double* normal[2] = {row0, row1};
  if (matrix_cholesky_invert(normal, 2) != 0)
    return failure.SetText(kRegressionNormal), kFilterError;
  if (slope != nullptr) *slope = row0[0] * sxy + row0[1] * sy;
  if (intercept != nullptr) *intercept = row1[0] * sxy + row1[1] * sy;
  return kFilterOk;
}

namespace {

// The drift of one baseline at epoch time `t` with its rejection value of
// the last update, through its histories in `drift`.
ReadoutResult BaselineDrift(CKalmanFilter& f, DriftHistories& drift, double t,
                            const BaselineData& b, std::int32_t reject, double* driftOut) {
  if (b.valid == 0 || reject < 0) return kReadoutSkipped;
  DriftHistory& h = drift.baselines[b.index];
  const std::int32_t base = b.satCount > 0 ? b.prns[0] : 0;
  const std::int32_t sats = NonBaseCount(b);
  const std::int32_t window = std::clamp(drift.window, 1, kDriftSamples);
  const double dt = WeekFoldedDiff(t, h.newestTime);
  const bool backwards = f.settings.direction != 0 ? dt > 0.0 : dt < 0.0;

  if (std::fabs(dt) > kDriftRestartGap || base != h.basePrn || backwards) {
    for (DriftHistory::Prn& p : h.prns) Empty(p);
    for (std::int32_t i = 1; i <= sats; ++i) {
      const std::int32_t prn = b.prns[i];
      if (prn < 1 || prn > kMaxPrn) continue;
      DriftHistory::Prn& p = h.prns[prn];
      p.count = 1;
      p.sinceRestart = 1;
      p.values[0] = b.dd[prn].ambiguity;
      p.times[0] = t;
      p.slipCount = b.dd[prn].l1SlipCount;
    }
    h.basePrn = base;
    h.newestTime = t;
    return kReadoutDone;
  }
  const bool sameEpoch = std::fabs(dt) < kDriftSameEpoch;
  if (sameEpoch) {
    // The epoch's update ran again: its newest samples take the new values.
    for (std::int32_t i = 1; i <= sats; ++i) {
      const std::int32_t prn = b.prns[i];
      if (prn >= 1 && prn <= kMaxPrn) h.prns[prn].values[0] = b.dd[prn].ambiguity;
    }
  }
  h.basePrn = base;
  h.newestTime = t;

  const CMatrix& cx = f.CxPlus();
  double weighted = 0.0;
  double weights = 0.0;
  std::int32_t used = 0;
  for (std::int32_t i = 1; i <= sats; ++i) {
    const std::int32_t prn = b.prns[i];
    if (prn < 1 || prn > kMaxPrn) continue;
    const DDSlot& slot = b.dd[prn];
    DriftHistory::Prn& p = h.prns[prn];
    // A slip count running back means another ambiguity: start afresh.
    if (f.settings.direction != 0 ? slot.l1SlipCount > p.slipCount : slot.l1SlipCount < p.slipCount)
      Empty(p);
    if (!sameEpoch) {
      p.sinceRestart += 1;
      p.count = std::min(p.count + 1, window);
      p.slipCount = slot.l1SlipCount;
      for (std::int32_t k = p.count - 1; k > 0; --k) {
        p.values[k] = p.values[k - 1];
        p.times[k] = p.times[k - 1];
      }
      p.values[0] = slot.ambiguity;
      p.times[0] = t;
    }
    if (p.count < 2) continue;
    drift.times.Resize(p.count);
    drift.values.Resize(p.count);
    for (std::int32_t k = 0; k < p.count; ++k) {
      drift.times[k] = WeekFoldedDiff(p.times[k], p.times[0]);
      drift.values[k] = p.values[k];
    }
    double slope = 0.0;
    if (f.LinearRegression(drift.times, drift.values, &slope, nullptr) != 0) {
      f.LogText("%s", f.failure.text);
      slope = 0.0;
      Empty(p);
    }
    // Weighted by the ambiguity's own precision; an ambiguity without a
    // positive variance has no weight to give.
    const std::int32_t k = b.firstAmbState + i - 1;
    const double variance = k >= 0 && k < cx.Rows() && k < cx.Cols() ? cx(k, k) : 0.0;
    if (!(variance > 0.0)) continue;
    const double sigma = std::sqrt(variance);
    weighted += std::fabs(slope) / sigma;
    weights += 1.0 / sigma;
    ++used;
  }
  if (used == 0) return f.failure.Format(kDriftNoSatellite, b.name), kReadoutSkipped;
  *driftOut = weighted / weights * kDriftSecondsPerMinute;
  return kReadoutDone;
}

}  // namespace

// Ambiguity drift (m/min) of the baseline, or with null the weighted mean
// over the baselines as for ComputeDops: each non-base satellite's
// history of float ambiguities over the drift window, the slope of its
// straight-line fit weighted by 1 / sigma (sigma the root of its m_CxPlus
// variance; a satellite without a positive variance is not used). A gap
// above 60 s, another base or time running against the processing
// direction restarts every history (0 with drift 0). 0; 1 the baseline is
// not valid or was left out, or "Could not compute ambiguity drift for
// baseline %s" (no satellite with two samples); -1 with "Kalman filter not
// successful--Ambiguity drift cannot be computed" or "No baselines could
// be used for amgiguity drift".
ReadoutResult CKalmanFilter::ComputeAmbiguityDrift(double* driftOut, const BaselineData* baseline) {
  if (drift.window == 0) SetDriftWindow();
  double ownDrift = 0.0;
  double& out = driftOut != nullptr ? *driftOut : ownDrift;
  out = 0.0;
  if ((validity & kCxPlusValid) == 0) return failure.SetText(kDriftNoFilter), kReadoutFailed;
  if (data == nullptr) return failure.SetText(kDriftNoBaseline), kReadoutFailed;
  if (baseline != nullptr)
    return BaselineDrift(*this, drift, data->epochTime, *baseline,
                         Rejection(baselineReject, *baseline), &out);

  const std::int32_t count =
      data->baselines != nullptr ? std::min(data->baselineCount, kMaxBaselines) : 0;
  double sum = 0.0;
  double weightSum = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const double w = baselineWeight[i];
    if (baselineReject[i] < 0 || w == 0.0) continue;
    double one = 0.0;
    const BaselineData& b = data->baselines[i];
    const ReadoutResult r =
        BaselineDrift(*this, drift, data->epochTime, b, Rejection(baselineReject, b), &one);
    if (r < 0) LogText("%s", failure.text);
    if (r != 0) continue;
    sum += w * one;
    weightSum += w;
  }
  if (weightSum == 0.0) return failure.SetText(kDriftNoBaseline), kReadoutFailed;
  out = sum / weightSum;
  return kReadoutDone;
}

// --- Quality and the small read-outs ---

// Solution quality 1 (best) to 6 from the last update's phase and C/A
// RMS, the drift (m/min; negative: not available), the DD DOP and the
// root of the position variances' sum in m_CxPlus; never 1 while the
// data set's restart counter is non-zero.
std::int32_t CKalmanFilter::ComputeQuality(double ambDrift, double ddDop) const {
  double trace = 0.0;
  if (m_CxPlus.Rows() >= 3 && m_CxPlus.Cols() >= 3)
    trace = m_CxPlus(0, 0) + m_CxPlus(1, 1) + m_CxPlus(2, 2);
  const double sigma = std::isnan(trace) ? trace : Root(trace);
  const double phaseRms = phaseGroup.rms;
  const double caRms = caGroup.rms;

  // A figure that is not a number never passes a test that would better
  // the quality: every "above" test below is written as "not at most".
  std::int32_t q = kQualityCodeOnly;
  if ((measMask & MEAS_PHASE) != 0) {
    q = kQualityWorst;
    for (std::int32_t k = 0; k < 4; ++k) {
      if (phaseRms <= kQualityPhaseRms[k]) {
        q = k + 1;
        break;
      }
    }
    if (!(ambDrift >= 0.0) || !(ambDrift <= kQualityDriftLarge)) {
      q += 2;  // not available, or large
    } else if (ambDrift > kQualityDriftSmall) {
      q += 1;
    }
    q = std::min(q, kQualityCarrierWorst);
  }
  if (!(sigma <= kQualityFloatSigma)) {
    if (!(caRms <= kQualityCaRms[2])) {
      q += 3;
    } else if (caRms > kQualityCaRms[1]) {
      q += 2;
    } else if (caRms > kQualityCaRms[0]) {
      q += 1;
    }
    if (!(ddDop <= kQualityDdDopLimit)) q += 1;
  }
  if (!(caRms <= kQualityCaBlunder)) q += kQualityWorst;
  for (std::int32_t k = 0; k < 4; ++k)
    if (!(sigma <= kQualitySigmaFloors[k])) q = std::max(q, k + 3);
  // Quality 1 needs fixed ambiguities: none since the last restart.
  if (q == 1 && (data == nullptr || data->restartCount != 0)) q = 2;
  return std::min(q, kQualityWorst);
}

// Variance (m^2) of the GLONASS-GPS time offset: from m_CxPlus, else
// m_CxMinus, else m_CxStart, the first that is valid; 1e6 without any.
double CKalmanFilter::GetTimeOffsetVariance() const {
  const CMatrix* const sources[] = {&m_CxPlus, &m_CxMinus, &m_CxStart};
  const std::uint32_t bits[] = {kCxPlusValid, kCxMinusValid, kCxStartValid};
  for (int i = 0; i < 3; ++i) {
    const CMatrix& c = *sources[i];
    if ((validity & bits[i]) != 0 && c.Rows() > kTimeOffsetState && c.Cols() > kTimeOffsetState)
      return c(kTimeOffsetState, kTimeOffsetState);
  }
  return kStartTimeOffsetVariance;
}

void CKalmanFilter::GetConstraintInfo(ConstraintInfo& info) const {
  info = ConstraintInfo{};
  if (heightGroup.residCount > 0 && heightGroup.resid != nullptr) {
    info.heightCount = 1;
    info.heightValue = heightGroup.resid[0].residual;
  }
}

#include "engine/filter/kalman_filter.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "engine/dataset/data_set.h"
#include "engine/dataset/end_epoch.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"

namespace {

// Failure texts of the allocation.
constexpr const char* kNoData = "Data pointer not set! (or zero master or remotes)--%x %d %d";
constexpr const char* kNoCovariance = "Not enough memory allocating covariance matrices";
constexpr const char* kNoLsq = "Not enough memory allocating LSQ matrices";
constexpr const char* kNoStateInfo = "Failure to allocate state info array";

// Default a-priori variances of the groups (m^2, (m/s)^2 for Doppler).
constexpr double kCaVariance = 7.0;
constexpr double kPhaseVariance = 0.02;
constexpr double kDopplerVariance = 1.0;
constexpr double kPCodeVariance = 2.0;
constexpr double kConstraintVariance = 1.0;

// The covariance an ended epoch keeps: for a processed epoch the
// a-posteriori one when valid, else the a-priori one, else the start one;
// for a skipped epoch the start one. Null when none is to be kept.
const CMatrix* CovarianceToKeep(const CKalmanFilter& f, std::int32_t mode) {
  const std::uint32_t validity = f.Validity();
  if (mode == kEpochSkipped) return &f.CxStart();
  if (mode != kEpochProcessed) return nullptr;
  if ((validity & kCxPlusValid) != 0) return &f.CxPlus();
  if ((validity & kCxMinusValid) != 0) return &f.CxMinus();
  if ((validity & kCxStartValid) != 0) return &f.CxStart();
  return nullptr;
}

}  // namespace

// Every matrix built empty, then Reset. The filter reads every setting
// from `settings`, the run's settings block, and writes its reasons into
// `record`, the run's failure record; both outlive it.
CKalmanFilter::CKalmanFilter(const ProcSettings& runSettings, FailureRecord& record)
    : settings(runSettings),
      failure(record),
      allocated(0),
      StateInfoArray(nullptr),
      validity(0),
      m_MessageFunc(nullptr),
      ambCapacity(0),
      stateCapacity(0),
      data(nullptr),
      solutionFile(nullptr),
      posNoise(0.0),
      velNoise(0.0),
      dynVelNoise(0.0),
      timeOffset(0.0),
      measMask(0),
      baselineReject{},
      baselineWeight{},
      failures(0),
      heightConstraint(0),
      heightLatitude(0.0),
      heightLongitude(0.0),
      heightHeight(0.0f),
      belowMaskReports{} {
  Reset();
}

CKalmanFilter::~CKalmanFilter() { Free(); }

// Clears the data set link, validity bits, masks, per-baseline values,
// failure counter, drift histories and capacities; the seven groups to
// their bits, names and default variances (C/A 7.0, phase 0.02, Doppler
// 1.0, P1 and P2 2.0, dynamics and height 1.0); process noises 1.0, 1.0,
// 1.0; time offset 0.0; the DD correlation cache and the repair area
// cleared; the solution file forgotten (not closed). The settings link
// stays.
void CKalmanFilter::Reset() {
  data = nullptr;
  validity = 0;
  measMask = 0;
  std::memset(baselineReject, 0, sizeof baselineReject);
  for (double& w : baselineWeight) w = 0.0;
  failures = 0;
  drift.Clear();
  ambCapacity = 0;
  stateCapacity = 0;

  caGroup.Init(MEAS_CA, "C/A Code", kCaVariance);
  phaseGroup.Init(MEAS_PHASE, "Phase", kPhaseVariance);
  dopplerGroup.Init(MEAS_DOPPLER, "Doppler", kDopplerVariance);
  p1Group.Init(MEAS_P1, "P1 Code", kPCodeVariance);
  p2Group.Init(MEAS_P2, "P2 Code", kPCodeVariance);
  dynamicGroup.Init(MEAS_DYNAMIC, "Dynamic", kConstraintVariance);
  heightGroup.Init(MEAS_DEM_HEIGHT, "DEM/Height", kConstraintVariance);

  heightConstraint = 0;
  posNoise = 1.0;
  velNoise = 1.0;
  dynVelNoise = 1.0;
  timeOffset = 0.0;
  prevRemote = StationPosRecord{};

  solutionFile = nullptr;
  std::memset(belowMaskReports, 0, sizeof belowMaskReports);
  ClearRepair();
  ClearDDCorrelationCache();
}

// Links the data set: state capacity 7 x remotes + 24 x baselines,
// ambiguity capacity 24 x baselines.
void CKalmanFilter::SetData(CDataSet* dataSet) {
  data = dataSet;
  if (dataSet == nullptr) return;
  stateCapacity =
      kStatesPerRemote * dataSet->remoteCount + kAmbiguitiesPerBaseline * dataSet->baselineCount;
  ambCapacity = kAmbiguitiesPerBaseline * dataSet->baselineCount;
}

// Sizes the covariances (state capacity squared), the groups, the
// least-squares matrices, the state-information array and the repair area.
// 0, or 1 with the reason in the failure record:
//   "Data pointer not set! (or zero master or remotes)--%x %d %d"
//   "Not enough memory allocating covariance matrices"
//   "Not enough memory allocating LSQ matrices"
//   "Failure to allocate state info array"
//   or the group's or repair area's own text.
FilterStatus CKalmanFilter::Allocate() {
  allocated = 0;
  if (data == nullptr || ambCapacity == 0 || stateCapacity == 0) {
    // The text shows the low 32 bits of the pointer.
    const auto low_bits = static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(data));
    failure.Format(kNoData, low_bits, ambCapacity, stateCapacity);
    return kFilterError;
  }
  if (m_CxStart.Resize(stateCapacity, stateCapacity) != 0 ||
      m_CxMinus.Resize(stateCapacity, stateCapacity) != 0 ||
      m_CxPlus.Resize(stateCapacity, stateCapacity) != 0) {
    failure.SetText(kNoCovariance);
    return kFilterError;
  }
  if (upd.Allocate(stateCapacity, ambCapacity) != 0) {
    failure.SetText(kNoCovariance);
    return kFilterError;
  }
  CMeasGroup* const groups[] = {&caGroup, &phaseGroup, &dopplerGroup,
                                &p1Group, &p2Group,    &dynamicGroup};
  for (CMeasGroup* g : groups)
    if (g->Allocate(*this, 0) != 0) return kFilterError;
  if (heightGroup.Allocate(*this, 1) != 0) return kFilterError;
  if (lsq.Allocate(ambCapacity) != 0 || ddCorr.Allocate() != 0 || drift.Allocate() != 0) {
    failure.SetText(kNoLsq);
    return kFilterError;
  }
  delete[] StateInfoArray;
  StateInfoArray = new (std::nothrow) StateInfo[static_cast<std::size_t>(stateCapacity)]();
  if (StateInfoArray == nullptr) {
    failure.SetText(kNoStateInfo);
    return kFilterError;
  }
  if (AllocateRepair() != 0) return kFilterError;
  if (amb.Allocate(data->baselineCount, stateCapacity) != 0) {
    failure.SetText(kNoCovariance);
    return kFilterError;
  }
  allocated = 1;
  return kFilterOk;
}

void CKalmanFilter::Free() {
  allocated = 0;
  m_CxStart.Free();
  m_CxMinus.Free();
  m_CxPlus.Free();
  upd.Free();
  CMeasGroup* const groups[] = {&caGroup, &phaseGroup,   &dopplerGroup, &p1Group,
                                &p2Group, &dynamicGroup, &heightGroup};
  for (CMeasGroup* g : groups) g->Free();
  lsq.Free();
  drift.Free();
  ddCorr.Free();
  delete[] StateInfoArray;
  StateInfoArray = nullptr;
  FreeRepair();
  amb.Free();
  solutionFile = nullptr;
  data = nullptr;
}

// A-priori variances of the phase, C/A, P-code (P1 and P2) and Doppler
// groups (m^2, (m/s)^2).
void CKalmanFilter::SetMeasurementVariances(double phase, double ca, double pcode, double doppler) {
  phaseGroup.variance = phase;
  caGroup.variance = ca;
  p1Group.variance = pcode;
  p2Group.variance = pcode;
  dopplerGroup.variance = doppler;
}

void CKalmanFilter::SetDynamics(double variance, double velocityNoise) {
  dynamicGroup.variance = variance;
  dynVelNoise = velocityNoise;
}

// Start covariance: restart counter 1; m_CxStart resized to the state
// capacity squared and made diagonal with p on 0-2, v on 3-5, t on 6 and
// a on every state from 7; m_CxMinus and m_CxPlus zeroed; validity bits
// exactly kCxStartValid.
void CKalmanFilter::InitCovariance(double p, double v, double t, double a) {
  if (data != nullptr) data->restartCount = 1;
  if (m_CxStart.Resize(stateCapacity, stateCapacity) != 0) return;
  m_CxStart.Zero();
  m_CxMinus.Zero();
  m_CxPlus.Zero();
  validity = kCxStartValid;
  for (std::int32_t k = 0; k < m_CxStart.Cols(); ++k) {
    double value = a;
    if (k < 3) {
      value = p;
    } else if (k < kTimeOffsetState) {
      value = v;
    } else if (k < kFirstAmbiguityState) {
      value = t;
    }
    m_CxStart.SetUnitRowColumn(value, k);
  }
}

// The time-offset estimate := the GLN_TOFF initial value of the settings
// (m; 0.0 unless the offset state is on): at start-up and at every reset
// of the filter.
void CKalmanFilter::StartTimeOffset() { timeOffset = settings.timeOffset.initialValue; }

// The time-offset process noise that each prediction adds (m^2; the
// settings' GLN_TOFF value, 0.0 unless the offset state is on).
double CKalmanFilter::TimeOffsetNoise() const { return settings.timeOffset.processNoise; }

void CKalmanFilter::ClearDDCorrelationCache() { ddCorr.Clear(); }

// Ends the epoch by its mode (EndEpochMode; EndEpoch of the data set,
// engine/dataset/end_epoch.h) with what it keeps of the filter: the state
// information, the validity bits and a covariance, for a processed epoch
// m_CxPlus when valid, else m_CxMinus, else m_CxStart, for a skipped
// epoch m_CxStart. Then a processed epoch's m_CxPlus becomes the next
// epoch's m_CxStart. Allocates nothing.
void CKalmanFilter::EndEpoch(CDataSet& dataSet, std::int32_t mode) {
  const KeptFilterState kept{CovarianceToKeep(*this, mode), StateInfoArray, stateCapacity,
                             validity};
  ::EndEpoch(dataSet, kept, mode);
  if (mode == kEpochProcessed) m_CxStart.Assign(m_CxPlus);
}

// A printf-style message to m_MessageFunc (none without one) with the data
// set's epoch time (-1.0 without a data set), cut at 512 bytes.
void CKalmanFilter::LogText(const char* fmt, ...) const {
  if (m_MessageFunc == nullptr) return;
  char text[kLastErrorSize];
  std::va_list args;
  va_start(args, fmt);
  VFormatErrorText(text, sizeof text, fmt, args);
  va_end(args);
  m_MessageFunc(data != nullptr ? data->epochTime : -1.0, text);
}

// InitCovariance with the start variances, m_CxStart then cut to the
// epoch's active states (within its storage) (kalman_filter.cpp).
void CKalmanFilter::RestartCovariance() {
  InitCovariance(kStartPositionVariance, kStartVelocityVariance, kStartTimeOffsetVariance,
                 kStartAmbiguityVariance);
  // Only the states of the epoch take part in the products.
  if (data != nullptr && data->activeStates > 0)
    m_CxStart.Resize(data->activeStates, data->activeStates);
}

// The failure record's text to the message sink with the data set's
// epoch time; nothing without a data set or a sink.
void CKalmanFilter::SendFailureText() const {
  if (data == nullptr || m_MessageFunc == nullptr) return;
  m_MessageFunc(data->epochTime, failure.text);
}

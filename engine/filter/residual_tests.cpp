// Residual tests of the measurement groups: each group's RMS after the update
// against its limit, the failed flags they leave and their count.
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"

namespace {

constexpr const char* kBadConstraint = "Detected bad %s constraint. Rms is %.3lf %s";
constexpr const char* kBadMeasurement =
    "Detected bad %s measurement. Rms is %.3lf %s (Worst Prn is %d on B/L %s with residual of "
    "%.3lf)";
constexpr const char* kUnitSpeed = "m/s";
constexpr const char* kUnitLength = "m";

}  // namespace

// The group of MEAS_CA, MEAS_PHASE, MEAS_DOPPLER, MEAS_P1 or MEAS_P2; null
// for any other bit.
CMeasGroup* CKalmanFilter::GetGroup(std::uint32_t type) {
  switch (type) {
    case MEAS_CA:
      return &caGroup;
    case MEAS_PHASE:
      return &phaseGroup;
    case MEAS_DOPPLER:
      return &dopplerGroup;
    case MEAS_P1:
      return &p1Group;
    case MEAS_P2:
      return &p2Group;
    default:
      return nullptr;
  }
}

// Failed flag := RMS > limit (strictly, a non-finite RMS failing too) for
// a group in `mask` with records, else 0; with `report` a failure with a
// worst record is described in the failure record and sent to the
// message sink with the epoch time.
void CKalmanFilter::TestGroupResiduals(std::uint32_t mask, CMeasGroup& group, double limit,
                                       std::int32_t report) {
  group.failed = 0;
  if ((group.type & mask) == 0 || group.residCount <= 0) return;
  // A non-finite RMS (a broken update) fails like a large one.
  if (std::isfinite(group.rms) && group.rms <= limit) return;
  group.failed = 1;
  const ResidEntry* worst = group.GetWorstResidual();
  if (report == 0 || worst == nullptr) return;
  if (group.constraint != 0) {
    const char* unit = group.type == MEAS_DYNAMIC ? kUnitSpeed : kUnitLength;
    failure.Format(kBadConstraint, group.name, group.rms, unit);
  } else {
    const char* unit = group.type == MEAS_DOPPLER ? kUnitSpeed : kUnitLength;
    const char* baseline = worst->baselineRecord != nullptr ? worst->baselineRecord->name : "";
    failure.Format(kBadMeasurement, group.name, group.rms, unit, worst->prn, baseline,
                   worst->residual);
  }
  if (m_MessageFunc != nullptr)
    m_MessageFunc(data != nullptr ? data->epochTime : -1.0, failure.text);
}

// Tests C/A, P1 and P2 and carrier against their RMS_TOL values, Doppler
// (5.0 m/s, or NSD_DOPPLER x its SD when above 0.1) and, with mask
// bit 256, the height constraint (4 SD, at least 0.1 m);
// CountGroups(mask, mask2).
std::int32_t CKalmanFilter::TestResiduals(std::uint32_t mask, std::uint32_t mask2,
                                          std::int32_t report) {
  // The tolerances are single precision: an RMS equal to the promoted value passes.
  TestGroupResiduals(mask, caGroup, static_cast<double>(settings.rmsTol[kRmsTolCa]), report);
  TestGroupResiduals(mask, p1Group, static_cast<double>(settings.rmsTol[kRmsTolPcode]), report);
  TestGroupResiduals(mask, p2Group, static_cast<double>(settings.rmsTol[kRmsTolPcode]), report);
  TestGroupResiduals(mask, phaseGroup, static_cast<double>(settings.rmsTol[kRmsTolPhase]), report);
  const double doppler_limit = settings.nsdDoppler > kMinNsdDoppler
                                   ? settings.nsdDoppler * std::sqrt(dopplerGroup.variance)
                                   : kDopplerRmsLimit;
  TestGroupResiduals(mask, dopplerGroup, doppler_limit, report);
  if ((mask & MEAS_DEM_HEIGHT) != 0) {
    const double height_limit = kHeightRmsSdFactor * std::sqrt(heightGroup.variance);
    TestGroupResiduals(mask, heightGroup,
                       height_limit > kMinHeightRmsLimit ? height_limit : kMinHeightRmsLimit,
                       report);
  }
  return CountGroups(mask, mask2);
}

// Failed groups among C/A, P1, P2, carrier, Doppler and the height
// constraint whose bit is in both masks (never the dynamics constraint).
std::int32_t CKalmanFilter::CountGroups(std::uint32_t mask, std::uint32_t mask2) const {
  const CMeasGroup* const groups[] = {&caGroup,    &p1Group,      &p2Group,
                                      &phaseGroup, &dopplerGroup, &heightGroup};
  std::int32_t count = 0;
  for (const CMeasGroup* g : groups) {
    if (g->failed != 0 && (g->type & mask) != 0 && (g->type & mask2) != 0) ++count;
  }
  return count;
}

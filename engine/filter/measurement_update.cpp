// The filter's measurement update of one epoch over all baselines: new
// ambiguities estimated, the groups' rows formed and checked, the gain step
// (measurement_gain.cpp), then every observation's residual and each
// group's RMS at the updated state for the residual tests.
//
// Every misclosure is computed - observed with the design row its partials,
// so that the correction dx = K w is subtracted from the state.
#include <algorithm>
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/math/vec3.h"

namespace {

// Texts of the update.
constexpr const char* kNotAllocated =
    "Allocation did not succeed in filter class construction--not enough memory";
constexpr const char* kRejectBaseline = "    Rejecting entire baseline %s in Kalman Filter";
constexpr const char* kRejectPrn = "Rejecting PRN %d on baseline %s in Kalman Filter";
constexpr const char* kNewAmbiguity =
    "Prn %d on baseline %s estimated new ambiguity to be %.1lf cycles";
constexpr const char* kIonoFreeSkipped = "Iono-free carrier meas skipped for PRN %d";
constexpr const char* kNoIonoFree = "Internal error: No Iono-free carrier meas for PRN %d";
constexpr const char* kInvalidMask = "Internal error: Invalid mask";

constexpr std::int32_t kDynamicRows = 3;  // one per earth-centred axis
constexpr std::int32_t kHeightRows = 2;   // height, then height rate

std::int32_t BaselineCount(const CDataSet& data) {
  return std::clamp(data.baselineCount, 0, kMaxBaselines);
}

const DatumRecord* ProcessingDatum(const DatumRecord* datum, CDataSet* data) {
  if (datum != nullptr) return datum;
  return data != nullptr ? data->datums.GetWgs84Datum() : nullptr;
}

// The carrier DD (cycles of the primary wavelength) that the update uses:
// the DD with its ionospheric term under the ionosphere-free model, or
// under the relative model once the baseline engaged it; else the primary
// DD. False when the ionosphere-free model has no term for the slot.
bool UpdateCarrier(std::uint32_t ionoModel, const BaselineData& bl, const DDSlot& slot,
                   double* carrier) {
  const bool term = slot.ionoTermValid != 0;
  if (ionoModel == static_cast<std::uint32_t>(kCfgIonoFree)) {
    *carrier = slot.ionoTermDd;
    return term;
  }
  const bool relative =
      ionoModel == static_cast<std::uint32_t>(kCfgIonoRelative) && bl.relIonoEngaged != 0 && term;
  *carrier = relative ? slot.ionoTermDd : slot.primaryDd;
  return true;
}

void SetRow(CMeasGroup& g, std::int32_t row, double misclosure, std::int32_t use) {
  g.misclosures[row] = misclosure;
  g.use[row] = use;
  g.variances[row] = g.variance;
}

// The time offset (m) a GLONASS code DD carries against GPS, when GLONASS
// is processed.
double CodeOffset(const CKalmanFilter& f, std::int32_t prn) {
  return f.settings.useGlonass != 0 && prn > kMaxGpsPrn ? f.TimeOffset() : 0.0;
}

// C/A (or P2 with `pcode`) rows of the baseline's epoch list into group
// `g`, the DD ranges through `computed`.
std::int32_t AddCodeRows(CKalmanFilter& f, BaselineData& bl, CMeasGroup& g, bool pcode,
                         CVector& computed) {
  const std::int32_t start = g.obsCount;
  if (f.FormRangeRows(bl, nullptr, bl.prns[0], bl.usedCount, bl.usedPrns, nullptr, g.design,
                      &g.obsCount, 0, f.settings.useGlonass != 0 ? 1 : 0, computed, g.rowColumns,
                      g.rowWrites) != 0)
    return 1;
  for (std::int32_t i = 0; i < bl.usedCount; ++i) {
    const std::int32_t prn = bl.usedPrns[i];
    const DDSlot& slot = bl.dd[prn];
    // Without the P2 code of all four observations there is no P2 DD: its
    // row stays unused (the satellite's C/A and carrier rows remain).
    if (pcode && slot.pcodeMissing != 0) {
      SetRow(g, start + i, 0.0, 0);
      continue;
    }
    const double observed = pcode ? slot.pcodeDd : slot.codeDd;
    SetRow(g, start + i, computed[i] - observed + CodeOffset(f, prn), 1);
  }
  return 0;
}

std::int32_t AddCarrierRows(CKalmanFilter& f, BaselineData& bl, const std::int32_t* positions,
                            CMeasGroup& g, CVector& computed) {
  const std::int32_t start = g.obsCount;
  if (f.FormRangeRows(bl, nullptr, bl.prns[0], bl.usedCount, bl.usedPrns, positions, g.design,
                      &g.obsCount, 1, 0, computed, g.rowColumns, g.rowWrites) != 0)
    return 1;
  const double lambda = f.PrimaryWavelength();
  for (std::int32_t i = 0; i < bl.usedCount; ++i) {
    const std::int32_t prn = bl.usedPrns[i];
    const DDSlot& slot = bl.dd[prn];
    double carrier = 0.0;
    if (!UpdateCarrier(f.settings.ionoModel, bl, slot, &carrier)) {
      SetRow(g, start + i, 0.0, 0);
      char text[kLastErrorSize];
      FormatErrorText(text, kIonoFreeSkipped, prn);
      f.LogText("%s", text);
      continue;
    }
    SetRow(g, start + i, lambda * carrier + computed[i] + slot.ambiguity, 1);
  }
  return 0;
}

std::int32_t AddDopplerRows(CKalmanFilter& f, BaselineData& bl, CMeasGroup& g, CVector& computed) {
  const std::int32_t start = g.obsCount;
  if (f.FormRangeRateRows(bl, 1, nullptr, bl.prns[0], bl.usedCount, bl.usedPrns, g.design,
                          &g.obsCount, computed, g.rowColumns, g.rowWrites) != 0)
    return 1;
  const double lambda = f.PrimaryWavelength();
  for (std::int32_t i = 0; i < bl.usedCount; ++i) {
    const DDSlot& slot = bl.dd[bl.usedPrns[i]];
    SetRow(g, start + i, lambda * slot.dopplerDd + computed[i], 1);
  }
  return 0;
}

// Sum of squares and count of residuals, overall and per baseline.
struct RmsSums {
  double sum = 0.0;
  std::int32_t count = 0;
  double baselineSum[kMaxBaselines] = {};
};

double RmsOf(double sum, std::int32_t count) {
  const std::int32_t dof = std::max(count - kResidualRmsUnknowns, 1);
  return std::sqrt(sum / static_cast<double>(dof));
}

bool ResidFilesOpen(const BaselineData& bl) {
  return bl.resid.phaseFile != nullptr || bl.resid.codeFile != nullptr;
}

}  // namespace

// One pass over the baselines with `baseline` (-1: all) and `value`: each
// included baseline gets value (> 0: a PRN left out, else 0), every
// other one -1 (left out). The result of UpdateEpoch.
FilterStatus CKalmanFilter::Update(std::uint32_t mask, std::int32_t baseline, std::int32_t value) {
  std::int32_t list[kMaxBaselines];
  const std::int32_t count = data != nullptr ? BaselineCount(*data) : 0;
  for (std::int32_t b = 0; b < kMaxBaselines; ++b) {
    const bool included = b < count && (baseline == -1 || baseline == b);
    list[b] = included ? (value > 0 ? value : 0) : -1;
  }
  return UpdateEpoch(mask, list);
}

// The update of the epoch with the MeasType mask and the per-baseline
// list (negative: left out, positive: that PRN left out; null: none):
// new ambiguities estimated, the groups' rows formed and checked, the
// gain step over carrier, Doppler, C/A, P1, P2, dynamics and height, then
// every record's residual and each group's RMS at the updated state.
// 0; 1 with the reason in the failure record (a failed gain step also
// raises `failures`; a success clears it).
FilterStatus CKalmanFilter::UpdateEpoch(std::uint32_t mask, const std::int32_t* list) {
  if (allocated == 0 || data == nullptr) return failure.SetText(kNotAllocated), kFilterError;
  CDataSet& d = *data;
  const std::int32_t baselines = BaselineCount(d);
  measMask = mask;
  for (std::int32_t b = 0; b < kMaxBaselines; ++b) {
    baselineReject[b] = list != nullptr && b < baselines ? list[b] : 0;
    baselineWeight[b] = 1.0;
  }
  if (settings.verbose != 0) {
    char text[kLastErrorSize];
    for (std::int32_t b = 0; b < baselines; ++b) {
      const BaselineData& bl = d.baselines[b];
      if (bl.valid == 0 || baselineReject[b] == 0) continue;
      if (baselineReject[b] < 0) {
        FormatErrorText(text, kRejectBaseline, bl.name);
      } else {
        FormatErrorText(text, kRejectPrn, baselineReject[b], bl.name);
      }
      LogText("%s", text);
    }
  }
  EstimateNewAmbiguities(baselineReject);

  CMeasGroup* const all[] = {&caGroup, &phaseGroup,   &dopplerGroup, &p1Group,
                             &p2Group, &dynamicGroup, &heightGroup};
  for (CMeasGroup* g : all) g->Reset(*this);
  for (std::int32_t b = 0; b < baselines; ++b) {
    const std::int32_t reject = baselineReject[b];
    if (reject < 0) continue;
    if (FormObservations(d.baselines[b], reject == 0 ? -1 : reject, mask) != 0) return kFilterError;
  }
  for (std::int32_t r = 0; r < d.remoteCount; ++r) FormConstraintRows(d.remotes[r], mask);
  CMeasGroup* const measured[] = {&caGroup, &phaseGroup, &dopplerGroup, &p1Group, &p2Group};
  for (CMeasGroup* g : measured)
    if (CheckObservationCount(baselineReject, *g, 1) != 0) return kFilterError;
  if ((mask & MEAS_DYNAMIC) != 0)
    dynamicGroup.covariance.SetDiagonal(dynamicGroup.variance, 0.0, kDynamicRows, -1, -1);
  if ((mask & MEAS_DEM_HEIGHT) != 0 &&
      heightGroup.covariance.SetDiagonal(heightGroup.variance, 0.0, kHeightRows, -1, -1) == 0)
    heightGroup.covariance(1, 1) = kLaterConstraintVariance;

  // The gain step's order: the carrier first, the constraints last.
  CMeasGroup* const order[] = {&phaseGroup, &dopplerGroup, &caGroup,    &p1Group,
                               &p2Group,    &dynamicGroup, &heightGroup};
  CMeasGroup* used[std::size(order)];
  std::int32_t usedCount = 0;
  for (CMeasGroup* g : order)
    if (g->obsCount > 0) used[usedCount++] = g;
  if (ComputeGainAndUpdate(usedCount, used) != 0) {
    ++failures;
    return kFilterError;
  }

  for (std::int32_t b = 0; b < baselines; ++b)
    if (ResidFilesOpen(d.baselines[b])) d.baselines[b].resid.ClearValues();
  for (CMeasGroup* g : measured)
    if (ComputeMisclosures(*g) != 0) return kFilterError;
  FillConstraintGroup(dynamicGroup);
  FillConstraintGroup(heightGroup);
  failures = 0;
  return kFilterOk;
}

// For each valid baseline kept by the list with two or more satellites:
// a non-base satellite (not the list's PRN) whose ambiguity state has a
// predicted variance of 9e9 m^2 or more gets -(lambda carrier + DD range)
// at the predicted position when that differs from its ambiguity value
// by more than 50 m (age 0, L1 slip count + 1, "Prn %d on baseline %s
// estimated new ambiguity to be %.1lf cycles" with VERBOSE).
void CKalmanFilter::EstimateNewAmbiguities(const std::int32_t* list) {
  if (allocated == 0 || data == nullptr) return;
  CDataSet& d = *data;
  const double lambda = PrimaryWavelength();
  const std::int32_t states =
      std::min({d.activeStates, m_CxMinus.Rows(), m_CxMinus.Cols(), stateCapacity});
  const std::int32_t baselines = BaselineCount(d);
  for (std::int32_t b = 0; b < baselines; ++b) {
    BaselineData& bl = d.baselines[b];
    const std::int32_t entry = list != nullptr ? list[b] : 0;
    if (bl.valid == 0 || entry < 0 || bl.satCount < 2) continue;
    // The candidates first: most epochs have none, and the DD ranges are
    // formed only for them.
    std::int32_t prns[kMaxChannels];
    std::int32_t positions[kMaxChannels];
    const std::int32_t n = GetBaselinePrns(bl, prns, positions, entry > 0 ? entry : -1, 1);
    std::int32_t candidates[kMaxChannels];
    double carriers[kMaxChannels];
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t k = bl.firstAmbState + positions[i];
      if (prns[i] < 1 || prns[i] > kMaxPrn || k < kFirstAmbiguityState || k >= states) continue;
      if (m_CxMinus(k, k) < kNewAmbiguityVariance) continue;
      if (!UpdateCarrier(settings.ionoModel, bl, bl.dd[prns[i]], &carriers[count])) continue;
      candidates[count++] = prns[i];
    }
    if (count == 0) continue;
    std::int32_t row = 0;
    upd.rows.Resize(kMaxChannels, upd.rows.AllocatedCols());
    if (FormRangeRows(bl, nullptr, bl.prns[0], count, candidates, nullptr, upd.rows, &row, 0, 0,
                      upd.computed) != 0)
      continue;  // the rows of the update report the missing satellite
    for (std::int32_t i = 0; i < count; ++i) {
      DDSlot& slot = bl.dd[candidates[i]];
      const double estimate = -(lambda * carriers[i] + upd.computed[i]);
      // A carrier that is not a number gives no estimate: the update then
      // fails on its misclosure with the ambiguity value as it was.
      if (!std::isfinite(estimate) || !(std::fabs(estimate - slot.ambiguity) > kNewAmbiguityJump))
        continue;
      slot.ambiguity = estimate;
      slot.fixedAge = 0.0;
      ++slot.l1SlipCount;
      if (settings.verbose != 0) {
        char text[kLastErrorSize];
        FormatErrorText(text, kNewAmbiguity, candidates[i], bl.name, estimate / lambda);
        LogText("%s", text);
      }
    }
  }
}

// The baseline's epoch list (its non-base PRNs without `leaveOut`,
// GLONASS only with GLONASS processing) and its rows of the C/A (bit 1),
// carrier (bit 2), Doppler (bit 4) and P2 (bit 16) groups: misclosure
// (m, m/s) = computed - observed, use flag, the group's variance. An
// invalid baseline gets an empty list. 0, or 1 with the row builder's
// text.
FilterStatus CKalmanFilter::FormObservations(BaselineData& baseline, std::int32_t leaveOut,
                                             std::uint32_t mask) {
  std::int32_t positions[kMaxChannels];
  baseline.usedCount = 0;
  if (baseline.valid != 0)
    baseline.usedCount = GetBaselinePrns(baseline, baseline.usedPrns, positions, leaveOut,
                                         settings.useGlonass != 0 ? 1u : 0u);
  if (baseline.usedCount == 0) return kFilterOk;
  FormDoubleDiffs(data->epochTime, baseline);
  if ((mask & MEAS_CA) != 0 && AddCodeRows(*this, baseline, caGroup, false, upd.computed) != 0)
    return kFilterError;
  if ((mask & MEAS_PHASE) != 0 &&
      AddCarrierRows(*this, baseline, positions, phaseGroup, upd.computed) != 0)
    return kFilterError;
  if ((mask & MEAS_DOPPLER) != 0 &&
      AddDopplerRows(*this, baseline, dopplerGroup, upd.computed) != 0)
    return kFilterError;
  if ((mask & MEAS_P2) != 0 && AddCodeRows(*this, baseline, p2Group, true, upd.computed) != 0)
    return kFilterError;
  return kFilterOk;
}

// The remote's constraint rows: dynamics (bit 128; 0 < |T| < 3 data
// intervals, T = corrected epoch time - previous time, previous position
// set) x_prev + T v - x against -1 on the position and T on the velocity;
// height (bit 256, height constraint on) LocalVerticalRow and
// LocalVerticalVelocityRow.
void CKalmanFilter::FormConstraintRows(StationData& remote, std::uint32_t mask) {
  if (data == nullptr) return;
  const StationPosRecord& rec = *remote.pos;
  const std::int32_t first = kStatesPerRemote * remote.index;
  if ((mask & MEAS_DYNAMIC) != 0 && remote.index == 0 && dynamicGroup.obsCount == 0 &&
      prevRemote.positionSet != 0) {
    CMeasGroup& g = dynamicGroup;
    // Not folded by a week: across the week's end the step is not small and
    // the epoch goes without the constraint.
    const double T = data->correctedTime - prevRemote.time;
    const bool fits = g.design.AllocatedRows() >= kDynamicRows &&
                      first + kVelocityState + 3 <= g.design.Cols() && g.use != nullptr;
    if (T != 0.0 && std::fabs(T) < kDynamicsMaxIntervals * std::fabs(settings.dataInterval) &&
        fits) {
      g.design.Resize(kDynamicRows, g.design.Cols());
      for (std::int32_t i = 0; i < kDynamicRows; ++i) {
        g.design.ZeroRow(i, 0, -1);
        g.design(i, first + i) = -1.0;
        g.design(i, first + kVelocityState + i) = T;
        const std::int32_t written[] = {first + i, first + kVelocityState + i};
        ListRowColumns(g.rowColumns, i, g.design.Row(i), written, 2);
        SetRow(g, i, prevRemote.ecef[i] + T * rec.velocity[i] - rec.ecef[i], 1);
      }
      g.obsCount = g.trueObsCount = kDynamicRows;
      g.PrepareConstraintEntries(&remote);
    }
  }
  if ((mask & MEAS_DEM_HEIGHT) != 0 && heightConstraint != 0) {
    CMeasGroup& g = heightGroup;
    if (g.design.AllocatedRows() < kHeightRows || g.design.Cols() < kStatesPerRemote ||
        g.use == nullptr)
      return;
    g.design.Resize(kHeightRows, g.design.Cols());
    g.design.ZeroRow(0, 0, -1);
    g.design.ZeroRow(1, 0, -1);
    double value = 0.0;
    LocalVerticalRow(rec.ecef, &value, &g.design, 0);
    SetRow(g, 0, value, 1);
    LocalVerticalVelocityRow(rec.ecef, rec.velocity, &value, &g.design, 1);
    SetRow(g, 1, value, 1);
    // The normal goes into the position columns and the velocity columns.
    const std::int32_t heightCols[] = {0, 1, 2};
    const std::int32_t rateCols[] = {kVelocityState, kVelocityState + 1, kVelocityState + 2};
    ListRowColumns(g.rowColumns, 0, g.design.Row(0), heightCols, 3);
    ListRowColumns(g.rowColumns, 1, g.design.Row(1), rateCols, 3);
    g.obsCount = g.trueObsCount = kHeightRows;
    g.PrepareConstraintEntries(&remote);
  }
}

// Each record's residual at the updated state (C/A, P2, carrier,
// Doppler), the C/A and carrier residuals into the baseline's residual
// files when open; RMS = sqrt(sum / max(records - 3, 1)), overall and per
// baseline. 0, or 1 with "Internal error: No Iono-free carrier meas for
// PRN %d" or "Internal error: Invalid mask".
FilterStatus CKalmanFilter::ComputeMisclosures(CMeasGroup& group) {
  group.rms = 0.0;
  for (std::int32_t b = 0; b < kMaxBaselines; ++b) {
    group.baselineRms[b] = 0.0;
    group.baselineCount[b] = 0;
  }
  const std::int32_t records = std::min(group.residCount, group.capacity);
  if (records <= 0 || group.resid == nullptr) return kFilterOk;
  const std::uint32_t type = group.type;
  if (type != MEAS_CA && type != MEAS_P2 && type != MEAS_PHASE && type != MEAS_DOPPLER)
    return failure.SetText(kInvalidMask), kFilterError;
  const double lambda = PrimaryWavelength();
  RmsSums sums;
  // Records run baseline by baseline: the models of one run are formed in
  // one call at the updated state.
  for (std::int32_t start = 0; start < records;) {
    BaselineData* bl = group.resid[start].baselineRecord;
    std::int32_t end = start + 1;
    while (end < records && end - start < kMaxChannels && group.resid[end].baselineRecord == bl)
      ++end;
    if (bl == nullptr) {
      start = end;
      continue;
    }
    std::int32_t prns[kMaxChannels];
    for (std::int32_t i = start; i < end; ++i) prns[i - start] = group.resid[i].prn;
    std::int32_t row = 0;
    upd.rows.Resize(kMaxChannels, upd.rows.AllocatedCols());
    const std::int32_t basePrn = group.resid[start].basePrn;
    const std::int32_t failed = type == MEAS_DOPPLER
                                    ? FormRangeRateRows(*bl, 0, nullptr, basePrn, end - start, prns,
                                                        upd.rows, &row, upd.computed)
                                    : FormRangeRows(*bl, nullptr, basePrn, end - start, prns,
                                                    nullptr, upd.rows, &row, 0, 0, upd.computed);
    if (failed != 0) return kFilterError;
    const bool files = ResidFilesOpen(*bl);
    for (std::int32_t i = start; i < end; ++i) {
      ResidEntry& e = group.resid[i];
      const DDSlot& slot = bl->dd[e.prn];
      const double model = upd.computed[i - start];
      double residual = 0.0;
      if (type == MEAS_CA || type == MEAS_P2) {
        residual =
            model - (type == MEAS_CA ? slot.codeDd : slot.pcodeDd) + CodeOffset(*this, e.prn);
        if (files && type == MEAS_CA) bl->resid.AddValue(e.prn, 1, residual);
      } else if (type == MEAS_PHASE) {
        double carrier = 0.0;
        if (!UpdateCarrier(settings.ionoModel, *bl, slot, &carrier))
          return failure.Format(kNoIonoFree, e.prn), kFilterError;
        residual = lambda * carrier + slot.ambiguity + model;
        if (files) bl->resid.AddValue(e.prn, 0, residual);
      } else {
        residual = lambda * slot.dopplerDd + model;
      }
      e.residual = residual;
      sums.sum += residual * residual;
      ++sums.count;
      if (e.baseline >= 0 && e.baseline < kMaxBaselines) {
        sums.baselineSum[e.baseline] += residual * residual;
        ++group.baselineCount[e.baseline];
      }
    }
    start = end;
  }
  group.rms = RmsOf(sums.sum, sums.count);
  for (std::int32_t b = 0; b < kMaxBaselines; ++b)
    if (group.baselineCount[b] > 0)
      group.baselineRms[b] = RmsOf(sums.baselineSum[b], group.baselineCount[b]);
  return kFilterOk;
}

// Residual count and RMS of a constraint group: none for the dynamics;
// the height's two values at the updated state.
void CKalmanFilter::FillConstraintGroup(CMeasGroup& group) {
  group.residCount = std::clamp(group.obsCount, 0, group.capacity);
  group.rms = 0.0;
  if (group.type == MEAS_DYNAMIC) {
    group.residCount = 0;
    return;
  }
  if (group.type != MEAS_DEM_HEIGHT || group.residCount < kHeightRows || group.resid == nullptr ||
      group.resid[0].remote == nullptr)
    return;
  const StationPosRecord& rec = *group.resid[0].remote->pos;
  double value = 0.0;
  LocalVerticalRow(rec.ecef, &value, nullptr, 0);
  group.resid[0].residual = value;
  group.rms = value;
  LocalVerticalVelocityRow(rec.ecef, rec.velocity, &value, nullptr, 1);
  group.resid[1].residual = value;
}

namespace {

// The ellipsoid normal at a latitude and longitude (degrees).
void Up(double latitude, double longitude, double* up) {
  const double phi = latitude * kDegreesToRadians;
  const double lam = longitude * kDegreesToRadians;
  up[0] = std::cos(phi) * std::cos(lam);
  up[1] = std::cos(phi) * std::sin(lam);
  up[2] = std::sin(phi);
}

}  // namespace

// Height constraint of the reference point (heightLatitude,
// heightLongitude, heightHeight): value = up . (x - P0) - up . (P1 - P0)
// with P0, P1 the point at height 0 and at its height (processing datum)
// and up its ellipsoid normal; with a design, row `row` gets up in
// columns 0-2.
void CKalmanFilter::LocalVerticalRow(const double* position, double* value, CMatrix* design,
                                     std::int32_t row) const {
  double up[3];
  Up(heightLatitude, heightLongitude, up);
  double p0[3] = {0.0, 0.0, 0.0};
  double p1[3] = {0.0, 0.0, 0.0};
  const DatumRecord* geo = ProcessingDatum(settings.datum, data);
  DatumGeodeticToEcef(GeodeticPoint{heightLatitude, heightLongitude, 0.0f}, &p0[0], &p0[1], &p0[2],
                      geo);
  DatumGeodeticToEcef(GeodeticPoint{heightLatitude, heightLongitude, heightHeight}, &p1[0], &p1[1],
                      &p1[2], geo);
  double offset[3];
  double height[3];
  Difference3(position, p0, offset);
  Difference3(p1, p0, height);
  *value = Dot3(up, offset) - Dot3(up, height);
  if (design != nullptr)
    for (int k = 0; k < 3; ++k) (*design)(row, k) = up[k];
}

void CKalmanFilter::LocalVerticalVelocityRow(const double* position, const double* velocity,
                                             double* value, CMatrix* design,
                                             std::int32_t row) const {
  (void)position;  // the normal is the reference point's
  double up[3];
  Up(heightLatitude, heightLongitude, up);
  *value = Dot3(up, velocity);
  if (design != nullptr)
    for (int k = 0; k < 3; ++k) (*design)(row, kVelocityState + k) = up[k];
}

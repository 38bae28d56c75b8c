#include "engine/output/solution.h"

#include <cmath>
#include <cstring>

#include "engine/filter/measurement_mask.h"
#include "engine/output/output_tuning.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/math/geodesy.h"
#include "gnss/math/vec3.h"

namespace {

constexpr const char* kFillFailed =
    "Could not fill solution structure, Kalman filter did not succeed";

constexpr std::uint32_t kSolutionTypeNormal = 2;
constexpr std::uint32_t kSolutionTypeResidualFailed = 3;

// The data set's first baseline with its stations, or null.
const BaselineData* FirstBaseline(const CDataSet& data) {
  if (data.baselines == nullptr || data.baselineCount < 1) return nullptr;
  const BaselineData& b = data.baselines[0];
  if (b.master == nullptr || b.remote == nullptr || b.master->pos == nullptr ||
      b.remote->pos == nullptr) {
    return nullptr;
  }
  return &b;
}

bool InList(const std::int32_t* list, std::int32_t count, std::int32_t prn) {
  for (std::int32_t i = 0; i < count && i < kMaxChannels; ++i) {
    if (list[i] == prn) return true;
  }
  return false;
}

bool ValidState(const CMatrix& m, std::int32_t state) {
  return state >= 0 && state < m.Rows() && state < m.Cols();
}

// The 3 x 3 block of `m` from state `first`, row by row; false when the
// block lies outside the matrix.
bool Block3(const CMatrix& m, std::int32_t first, double out[9]) {
  if (!ValidState(m, first) || !ValidState(m, first + 2)) return false;
  for (std::int32_t r = 0; r < 3; ++r) {
    for (std::int32_t c = 0; c < 3; ++c) out[r * 3 + c] = m(first + r, first + c);
  }
  return true;
}

// Hundredths of a cycle of the ambiguity modulo 1000 cycles, truncated toward
// zero with the ambiguity's sign: -1234.567 cycles gives -23456.
std::int32_t AmbiguityWord(double cycles) {
  if (!std::isfinite(cycles)) return 0;
  const double scaled = std::fabs(cycles) / kAmbiguityWordCycles;
  const double frac = scaled - std::trunc(scaled);
  const double sign = cycles < 0.0 ? -1.0 : 1.0;
  return static_cast<std::int32_t>(sign * frac * kAmbiguityWordCycles * kHundredthsPerCycle);
}

// Copies `count` values into a field of the packed host structure, through
// memcpy since its doubles need not be 8-byte aligned.
void Store(const double* values, std::size_t count, double* field) {
  std::memcpy(field, values, count * sizeof(double));
}

// A station's mark: its geodetic position with the antenna height taken off
// the height, and the mark's earth-centred coordinates on the processing
// ellipsoid. The height stays in double so that the mark keeps the
// millimetres of the position.
struct Mark {
  double latitude;   // degrees
  double longitude;  // degrees
  double height;     // m
  double ecef[3];    // m
};

Mark StationMark(const ProcSettings& s, const StationData& station) {
  const StationPosRecord& p = *station.pos;
  Mark m{p.latitude, p.longitude, static_cast<double>(p.height) - station.antennaHeight, {}};
  GeodeticToEcef(s.ellipsoid.a, s.ellipsoid.b, m.latitude * kDegreesToRadians,
                 m.longitude * kDegreesToRadians, m.height, &m.ecef[0], &m.ecef[1], &m.ecef[2]);
  return m;
}

void FillEntry(const EngineContext& ctx, const BaselineData& b, std::int32_t i,
               talvo_solution_sat_struct& e) {
  const std::int32_t prn = b.prns[i];
  e.prn = prn;
  if (i == 0) e.flags |= TALVO_SAT_BASE;
  if (i > 0 && !InList(b.usedPrns, b.usedCount, prn)) e.flags |= TALVO_SAT_NOT_UPDATED;
  if (prn > kMaxGpsPrn) e.flags |= TALVO_SAT_GLONASS;
  // A PRN outside the slot tables has nothing more to report.
  if (prn < 0 || prn >= kPrnSlots) return;
  const DDSlot& slot = b.dd[prn];
  if (slot.l1SlipCount != b.ddLast[prn].l1SlipCount) e.flags |= TALVO_SAT_SLIPPED;
  e.fixAge[0] = slot.flags[0];
  e.fixAge[1] = slot.flags[1];

  const SatComp& comp = ctx.dataSet.remotes[0].comp[prn];
  e.elevation = comp.elevation * kRadiansToDegrees;
  e.azimuth = comp.azimuth * kRadiansToDegrees;
  if (e.azimuth < 0.0) e.azimuth += 360.0;

  const CKalmanFilter& f = ctx.filter;
  if (i == 0 || (f.Validity() & kCxPlusValid) == 0) return;
  // The state holds the ambiguity in metres of the L1 wavelength.
  e.ambiguity = slot.ambiguity / kSolutionL1Wavelength;
  e.ambiguityFrac = AmbiguityWord(e.ambiguity);
  const std::int32_t state = b.firstAmbState - 1 + i;
  if (b.firstAmbState >= 0 && ValidState(f.CxPlus(), state)) {
    e.ambiguitySd = std::sqrt(f.CxPlus()(state, state));
  }
}

}  // namespace

void SetSolution(EngineContext& ctx, talvo_solution_struct* solution, SolutionFuncType callback) {
  if (solution != nullptr) {
    std::memset(solution, 0, sizeof *solution);
    solution->size = TALVO_SOLUTION_STRUCT_SIZE;
  }
  ctx.solution = solution;
  ctx.solutionFunc = callback;
  CDataSet& d = ctx.dataSet;
  if (d.baselines == nullptr) return;
  for (std::int32_t i = 0; i < d.baselineCount; ++i) d.baselines[i].resid.ClearValues();
}

void ClearSolution(EngineContext& ctx) {
  ctx.solution = nullptr;
  ctx.solutionFunc = nullptr;
}

std::int32_t FillSolutionSats(EngineContext& ctx, talvo_solution_struct* solution) {
  talvo_solution_struct* sol = solution != nullptr ? solution : ctx.solution;
  if (sol == nullptr) {
    SetLastErrorText(kFillFailed);
    return 1;
  }
  const CDataSet& d = ctx.dataSet;
  sol->epochTime = d.epochTime;
  sol->correctedTime = d.correctedTime;
  sol->week = d.week;
  sol->solutionType = 0;
  sol->epochsProcessed = static_cast<std::uint32_t>(d.epochsProcessed);
  sol->movingBaseline = 0;
  sol->karEngaged = ctx.kar.IsActive(nullptr) != 0 ? 1u : 0u;
  sol->kinematic =
      d.remotes != nullptr && d.remoteCount > 0 && d.remotes[0].kinematic != 0 ? 1u : 0u;
  sol->reverse = ctx.settings.direction != 0 ? 1u : 0u;

  std::memset(sol->sats, 0, sizeof sol->sats);
  sol->numSats = 0;
  const BaselineData* b = FirstBaseline(d);
  if (b == nullptr || d.remotes == nullptr || d.remoteCount < 1) return 0;
  std::int32_t count = b->satCount;
  if (count < 0) count = 0;
  if (count > TALVO_MAX_SOLUTION_SATS) count = TALVO_MAX_SOLUTION_SATS;
  sol->numSats = count;
  for (std::int32_t i = 0; i < count; ++i) FillEntry(ctx, *b, i, sol->sats[i]);
  return 0;
}

void ComputeAccuracyFactor(const EngineContext& ctx, const BaselineData* baseline,
                           const double* vector, double* factor, double* length) {
  const BaselineData* b = baseline != nullptr ? baseline : FirstBaseline(ctx.dataSet);
  double f = 0.0;
  double len = 0.0;
  if (b != nullptr) {
    double v[3] = {0.0, 0.0, 0.0};
    if (vector != nullptr) {
      for (int k = 0; k < 3; ++k) v[k] = vector[k];
    } else if (b->remote != nullptr && b->master != nullptr) {
      for (int k = 0; k < 3; ++k) v[k] = b->remote->pos->ecef[k] - b->master->pos->ecef[k];
    }
    len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const ProcSettings& s = ctx.settings;
    const bool precise = CountAltFiles(&ctx.dataSet.altFiles, kAltFileSp3, 1) > 0;
    if (s.dualFrequency != 0 && s.ionoModel != 0) {
      f = precise ? kPpmDualIonoPrecise : kPpmDualIono;
    } else {
      f = precise ? kPpmOtherPrecise : kPpmOther;
    }
  }
  if (factor != nullptr) *factor = f;
  if (length != nullptr) *length = len;
}

double ComputeSdScale(const EngineContext& ctx, const BaselineData* baseline, const double* vector,
                      double* totalVariance) {
  const BaselineData* b = baseline != nullptr ? baseline : FirstBaseline(ctx.dataSet);
  const CMatrix& cx = ctx.filter.CxPlus();
  const std::int32_t first = b != nullptr ? b->remoteFirstState : 0;
  double v = 0.0;
  if (ValidState(cx, first) && ValidState(cx, first + 2)) {
    v = cx(first, first) + cx(first + 1, first + 1) + cx(first + 2, first + 2);
  }
  double factor = 0.0;
  double length = 0.0;
  ComputeAccuracyFactor(ctx, b, vector, &factor, &length);
  const double p = factor * length * kPartsPerMillion;
  const double total = v + p * p;
  if (totalVariance != nullptr) *totalVariance = total;
  // Without position variance there is nothing to widen by a ratio.
  if (!(v > 0.0)) return 1.0;
  return std::sqrt(total) / std::sqrt(v);
}

std::int32_t FillSolution(EngineContext& ctx, talvo_solution_struct* solution) {
  talvo_solution_struct* sol = solution != nullptr ? solution : ctx.solution;
  const std::int32_t sats = FillSolutionSats(ctx, sol);
  if (sats != 0) return sats;
  CKalmanFilter& f = ctx.filter;
  const CDataSet& d = ctx.dataSet;
  const BaselineData* b = FirstBaseline(d);
  if ((f.Validity() & kCxPlusValid) == 0 || b == nullptr) {
    SetLastErrorText(kFillFailed);
    return 1;
  }
  const ProcSettings& s = ctx.settings;

  sol->ddDop = d.dops[0];
  sol->pdop = d.dops[1];
  sol->hdop = d.dops[2];
  sol->vdop = d.dops[3];

  // A failed drift counts as -1.0 for the quality, then is reported as 1.0.
  double drift = 0.0;
  if (ctx.filter.ComputeAmbiguityDrift(&drift, nullptr) != 0) drift = -1.0;
  sol->quality = ctx.filter.ComputeQuality(drift, sol->ddDop);
  sol->ambiguityDrift = drift < 0.0 ? 1.0 : drift;

  const std::uint32_t mask =
      GetMeasurementMask(s.useDoppler, s.codeOnly, s.usePCode, s.dynamics[0]);
  sol->phaseRms = (mask & MEAS_PHASE) != 0 ? f.PhaseGroup().rms : 0.0;
  sol->caRms = (mask & MEAS_CA) != 0 ? f.CaGroup().rms : 0.0;
  sol->dopplerRms = (mask & MEAS_DOPPLER) != 0 ? f.DopplerGroup().rms : 0.0;
  // P-code processing updates with the L2 P code (the mask's P2 group).
  sol->pcodeRms = (mask & MEAS_P2) != 0 ? f.P2Group().rms : 0.0;

  const StationData& remote = *b->remote;
  const Mark rm = StationMark(s, remote);
  const Mark mm = StationMark(s, *b->master);
  const double lat = rm.latitude * kDegreesToRadians;
  const double lon = rm.longitude * kDegreesToRadians;
  // The host's structure packs its doubles on 4 bytes: the rotations work
  // on aligned copies and the results are stored field by field.
  double baseline[3];
  double local[3];
  for (int k = 0; k < 3; ++k) {
    sol->remoteEcef[k] = rm.ecef[k];
    sol->masterEcef[k] = mm.ecef[k];
    baseline[k] = rm.ecef[k] - mm.ecef[k];
    sol->baselineEcef[k] = baseline[k];
    sol->velocityEcef[k] = remote.pos->velocity[k];
  }
  EcefToLocal(baseline, local, lat, lon);
  Store(local, 3, sol->baselineEnu);
  EcefToLocal(remote.pos->velocity, local, lat, lon);
  Store(local, 3, sol->velocityEnu);
  sol->latitude = rm.latitude;
  sol->longitude = rm.longitude;
  sol->height = rm.height;
  sol->antennaHeight = remote.antennaHeight;
  sol->fixed = d.restartCount == 0 ? 1u : 0u;

  // Position and velocity blocks of the remote, rotated to east, north, up;
  // only the position deviations carry the ppm term.
  const std::int32_t first = b->remoteFirstState;
  double block[9] = {};
  double rotated[9] = {};
  if (Block3(f.CxPlus(), first, block)) {
    CovarianceToLocal(block, rotated, lat, lon);
    Store(rotated, 9, sol->positionCov);
  }
  if (Block3(f.CxPlus(), first + 3, block)) {
    CovarianceToLocal(block, rotated, lat, lon);
    Store(rotated, 9, sol->velocityCov);
  }
  double total = 0.0;
  const double k = ComputeSdScale(ctx, b, nullptr, &total);
  for (int i = 0; i < 3; ++i) {
    sol->positionSd[i] = std::sqrt(sol->positionCov[i * 4]) * k;
    sol->velocitySd[i] = std::sqrt(sol->velocityCov[i * 4]);
  }

  const std::int32_t failed =
      (f.CaGroup().failed != 0 ? 1 : 0) + (f.PhaseGroup().failed != 0 ? 1 : 0);
  sol->solutionType = failed != 0 ? kSolutionTypeResidualFailed : kSolutionTypeNormal;
  sol->filterValid = 1;
  sol->failedGroups = failed != 0 ? failed : (f.Validity() & kCxUnrepaired) != 0 ? 1 : 0;

  sol->ppmScaleSq = k * k;
  sol->cpos = total;
  sol->baselineLength = EcefDistance(remote.pos->ecef, b->master->pos->ecef);
  sol->glonassOffsetPresent = 1;
  sol->glonassOffset = f.TimeOffset();
  sol->glonassOffsetSpread = ctx.filter.GetTimeOffsetVariance();
  // The position record's further words hold the remote's acceleration.
  EcefToLocal(remote.pos->extra, local, lat, lon);
  Store(local, 3, sol->accelerationEnu);

  if (ctx.solutionFunc != nullptr) ctx.solutionFunc(sol);
  return 0;
}

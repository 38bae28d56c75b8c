// The double-differenced range and range-rate rows and the start-up least
// squares of the remote's position (C/A code) and velocity (Doppler).
#include <algorithm>
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/math/vec3.h"

namespace {

// Texts of the row builders and the least squares.
constexpr const char* kNotAllocated =
    "Allocation did not succeed in filter class construction--not enough memory";
constexpr const char* kNoGround = "Ground position not set in a-matrix formation";
constexpr const char* kOverrun = "Obs size overrun in a-matrix formation";
constexpr const char* kNoSatPos = "Missing satellite position for PRN--Cannot form A matrix";
constexpr const char* kRateTooSmall = "A-matrix too small for range-rate matrix formation";
constexpr const char* kNullCl = "NULL pCL";
constexpr const char* kAtWText = "Failure to do AT * CL";
constexpr const char* kInvertText = "Failure to invert normal matrix";
constexpr const char* kUText = "Failure to compute u-vector";
constexpr const char* kDeltaText = "Failure to compute delta-vector";
constexpr const char* kCodeSolveFailed = "Failure to solve code-only lsq: %s";
constexpr const char* kDopplerSolveFailed = "Failure to solve doppler lsq: %s";
constexpr const char* kInitLargeRms = "Large C/A RMS at startup (%.1lf m)--try another epoch";

// What differs between the code and the Doppler least squares.
struct LsqKind {
  bool velocity;
  const char* oneRemote;
  const char* missing;
  const char* tooFew;
  const char* noConvergence;
};
constexpr LsqKind kCodeKind = {false, "Only one remotes supported in LSQ",
                               "Internal error: Missing coordiantes in CodeOnlyLSQ()",
                               "Too few observations to solve Least-squares solution",
                               "Code-only least-squares solution did not converge"};
constexpr LsqKind kDopplerKind = {
    true, "Only one remotes supported in LSQ-VEL",
    "Internal error: MIssing approximate velocity values for DopplerLsq()",
    "Too few observations to solve Doppler Least-squares solution",
    "Doppler least-squares solution did not converge"};

constexpr std::int32_t kUnknowns = 3;

// Unit vector from the satellite to the station and the link range |x - s| (m).
double Link(const double* x, const double* s, double* u) {
  double d[3];
  Difference3(x, s, d);
  const double r = std::sqrt(Dot3(d, d));
  for (int k = 0; k < 3; ++k) u[k] = d[k] / r;
  return r;
}

// Range rate (m/s) of the link from the unit vector and the two velocities.
double LinkRate(const double* u, const double* v, const double* satVel) {
  double relative[3];
  Difference3(v, satVel, relative);
  return Dot3(u, relative);
}

bool PrnSlot(std::int32_t prn) { return prn >= 0 && prn < kPrnSlots; }

bool SatComputed(const StationData& m, const StationData& r, std::int32_t prn) {
  return PrnSlot(prn) && m.comp[prn].computed != 0 && r.comp[prn].computed != 0;
}

}  // namespace

// The double-differenced range rows of the listed satellites against the
// base PRN: columns remote first state + 0..2 get u(r, p) - u(r, b); with
// `glonass` a PRN above 32 gets 1.0 in the time-offset column; with
// `carrier` and `positions` the satellite's ambiguity column (first
// ambiguity state + its list position) gets 1.0. computed[i] is the DD
// range (m) of satellite i at `remotePos` (null: the remote's record);
// *row advances per row and the design ends with *row rows; with `lists`
// each row's written columns go to its entry there. 0, or 1 with
// "Allocation did not succeed in filter class construction--not enough
// memory", "Ground position not set in a-matrix formation", "Obs size
// overrun in a-matrix formation" or "Missing satellite position for
// PRN--Cannot form A matrix".
FilterStatus CKalmanFilter::FormRangeRows(const BaselineData& baseline, const double* remotePos,
                                          std::int32_t basePrn, std::int32_t count,
                                          const std::int32_t* prns, const std::int32_t* positions,
                                          CMatrix& design, std::int32_t* row, std::int32_t carrier,
                                          std::int32_t glonass, CVector& computed,
                                          RowColumns* lists, RowColumns* writes) {
  if (allocated == 0) return failure.SetText(kNotAllocated), kFilterError;
  const StationData& m = *baseline.master;
  const StationData& r = *baseline.remote;
  if (m.pos->positionSet == 0 || r.pos->positionSet == 0)
    return failure.SetText(kNoGround), kFilterError;
  if (count < 0 || count > ambCapacity) return failure.SetText(kOverrun), kFilterError;
  computed.Resize(count);
  const double* xr = remotePos != nullptr ? remotePos : r.pos->ecef;
  const double* xm = m.pos->ecef;
  const std::int32_t first = baseline.remoteFirstState;
  const std::int32_t limit = std::min(ambCapacity, design.AllocatedRows());
  design.Resize(limit, design.Cols());
  if (first < 0 || first + kUnknowns > design.Cols())
    return failure.SetText(kOverrun), kFilterError;
  // The base satellite's links are the same in every row: formed with the
  // first row, once its checks passed. The master's unit vectors are not
  // needed, only its ranges.
  double urb[3] = {}, rrb = 0.0, rmb = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t prn = prns[i];
    if (*row >= limit) return failure.SetText(kOverrun), kFilterError;
    if (!SatComputed(m, r, prn) || !SatComputed(m, r, basePrn))
      return failure.SetText(kNoSatPos), kFilterError;
    if (i == 0) {
      rrb = Link(xr, r.comp[basePrn].position, urb);
      rmb = EcefDistance(xm, m.comp[basePrn].position);
    }
    double urp[3];
    const double rrp = Link(xr, r.comp[prn].position, urp);
    const double rmp = EcefDistance(xm, m.comp[prn].position);
    ClearDesignRow(design, writes, *row);
    double* a = design.Row(*row);
    std::int32_t written[kUnknowns + 2] = {first, first + 1, first + 2};
    std::int32_t n = kUnknowns;
    for (int k = 0; k < 3; ++k) a[first + k] = urp[k] - urb[k];
    const std::int32_t offsetCol = first + kTimeOffsetState;
    if (glonass != 0 && prn > kMaxGpsPrn && offsetCol < design.Cols()) {
      a[offsetCol] = 1.0;
      written[n++] = offsetCol;
    }
    if (carrier != 0 && positions != nullptr) {
      const std::int32_t col = baseline.firstAmbState + positions[i];
      if (col >= 0 && col < design.Cols()) {
        a[col] = 1.0;
        written[n++] = col;
      }
    }
    ListRowColumns(lists, *row, a, written, n);
    NoteDesignRow(writes, *row, written, n);
    computed[i] = (rrp - rmp) - (rrb - rmb);
    ++*row;
  }
  design.Resize(*row, design.Cols());
  return kFilterOk;
}

// The same for the DD range rate (m/s) at `remoteVel` (null: the record's):
// velocity columns (first state + 3 with `posPartials`, else + 0) get
// u(r, p) - u(r, b); with `posPartials` the position columns get the
// derivative of the remote's two link rates; `lists` as there. Also
// "A-matrix too small for range-rate matrix formation".
FilterStatus CKalmanFilter::FormRangeRateRows(const BaselineData& baseline,
                                              std::int32_t posPartials, const double* remoteVel,
                                              std::int32_t basePrn, std::int32_t count,
                                              const std::int32_t* prns, CMatrix& design,
                                              std::int32_t* row, CVector& computed,
                                              RowColumns* lists, RowColumns* writes) {
  if (allocated == 0) return failure.SetText(kNotAllocated), kFilterError;
  const StationData& m = *baseline.master;
  const StationData& r = *baseline.remote;
  if (m.pos->positionSet == 0 || r.pos->positionSet == 0)
    return failure.SetText(kNoGround), kFilterError;
  const std::int32_t first = baseline.remoteFirstState;
  const std::int32_t velCol = first + (posPartials != 0 ? kVelocityState : 0);
  if (design.Cols() < (posPartials != 0 ? 2 * kUnknowns : kUnknowns) || first < 0 ||
      velCol + kUnknowns > design.Cols())
    return failure.SetText(kRateTooSmall), kFilterError;
  if (count < 0 || count > ambCapacity) return failure.SetText(kOverrun), kFilterError;
  computed.Resize(count);
  const double* xr = r.pos->ecef;
  const double* vr = remoteVel != nullptr ? remoteVel : r.pos->velocity;
  const double* xm = m.pos->ecef;
  const double* vm = m.pos->velocity;
  const std::int32_t limit = std::min(ambCapacity, design.AllocatedRows());
  design.Resize(limit, design.Cols());
  // The base satellite's links are the same in every row: formed with the
  // first row, once its checks passed.
  double urb[3] = {}, umb[3] = {}, drb = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t prn = prns[i];
    if (*row >= limit) return failure.SetText(kOverrun), kFilterError;
    if (!SatComputed(m, r, prn) || !SatComputed(m, r, basePrn))
      return failure.SetText(kNoSatPos), kFilterError;
    const SatComp& rp = r.comp[prn];
    const SatComp& rb = r.comp[basePrn];
    if (i == 0) {
      drb = Link(xr, rb.position, urb);
      Link(xm, m.comp[basePrn].position, umb);
    }
    double urp[3], ump[3];
    const double drp = Link(xr, rp.position, urp);
    Link(xm, m.comp[prn].position, ump);
    ClearDesignRow(design, writes, *row);
    double* a = design.Row(*row);
    for (int k = 0; k < 3; ++k) a[velCol + k] = urp[k] - urb[k];
    if (posPartials != 0) {
      // d/dx of u . dv is (dv - (u . dv) u) / |d|: the part of the relative
      // velocity across the line of sight, per metre of range.
      const double sp = LinkRate(urp, vr, rp.velocity);
      const double sb = LinkRate(urb, vr, rb.velocity);
      for (int k = 0; k < 3; ++k) {
        const double gp = ((vr[k] - rp.velocity[k]) - sp * urp[k]) / drp;
        const double gb = ((vr[k] - rb.velocity[k]) - sb * urb[k]) / drb;
        a[first + k] = gp - gb;
      }
    }
    const std::int32_t written[2 * kUnknowns] = {velCol, velCol + 1, velCol + 2,
                                                 first,  first + 1,  first + 2};
    const std::int32_t n = posPartials != 0 ? 2 * kUnknowns : kUnknowns;
    ListRowColumns(lists, *row, a, written, n);
    NoteDesignRow(writes, *row, written, n);
    computed[i] = (LinkRate(urp, vr, rp.velocity) - LinkRate(ump, vm, m.comp[prn].velocity)) -
                  (LinkRate(urb, vr, rb.velocity) - LinkRate(umb, vm, m.comp[basePrn].velocity));
    ++*row;
  }
  design.Resize(*row, design.Cols());
  return kFilterOk;
}

namespace {

// One least-squares run (code position or Doppler velocity) of the filter.
class LsqRun {
 public:
  LsqRun(CKalmanFilter& f, LsqScratch& w, CDataSet& data, const LsqKind& kind)
      : f_(f), w_(w), data_(data), kind_(kind) {}

  // x: the start values, replaced by the solution; 0 or 1 with the text.
  FilterStatus Solve(const std::int32_t* list, double* x, double* rms) {
    CDataSet& data = data_;
    bool converged = false;
    double sum = 0.0;
    std::int32_t rows = 0;
    for (std::int32_t pass = 0; pass < kLsqMaxPasses && !converged; ++pass) {
      rows = 0;
      if (FormPass(data, list, x, pass == 0, &rows) != 0) return kFilterError;
      if (rows < kUnknowns) return f_.failure.SetText(kind_.tooFew), kFilterError;
      if (pass == 0) w_.weightRows = rows;
      w_.misclosure.Resize(rows);
      sum = 0.0;
      for (std::int32_t i = 0; i < rows; ++i) sum += w_.misclosure[i] * w_.misclosure[i];
      if (Normal(rows) != 0) return kFilterError;
      // A correction that is not finite never converges; further passes
      // from it would only carry it on.
      for (std::int32_t k = 0; k < kUnknowns; ++k)
        if (!std::isfinite(w_.delta[k]))
          return f_.failure.SetText(kind_.noConvergence), kFilterError;
      converged = true;
      for (std::int32_t k = 0; k < kUnknowns; ++k) {
        x[k] -= w_.delta[k];
        if (!(std::fabs(w_.delta[k]) < kLsqConvergence)) converged = false;
      }
    }
    if (!converged) return f_.failure.SetText(kind_.noConvergence), kFilterError;
    const std::int32_t dof = std::max(rows - kUnknowns, 1);
    *rms = std::sqrt(sum / static_cast<double>(dof));
    return kFilterOk;
  }

 private:
  // The rows and misclosures of every used baseline at x; in the first
  // pass each baseline's weight block from the DD correlation cache.
  FilterStatus FormPass(CDataSet& data, const std::int32_t* list, const double* x, bool first,
                        std::int32_t* rows) {
    bool any = false;
    w_.design.Resize(f_.AmbiguityCapacity(), kUnknowns);
    w_.misclosure.Resize(f_.AmbiguityCapacity());
    if (first) w_.blockCount = 0;
    const double lambda = f_.PrimaryWavelength();
    for (std::int32_t b = 0; b < data.baselineCount; ++b) {
      BaselineData& bl = data.baselines[b];
      const std::int32_t entry = list != nullptr ? list[b] : 0;
      if (bl.valid == 0 || entry < 0) continue;
      any = true;
      f_.FormDoubleDiffs(data.epochTime, bl);
      std::int32_t prns[kMaxChannels];
      // The code solution is GPS only; the Doppler one takes GLONASS when
      // it is processed.
      const std::uint32_t glonass = kind_.velocity && f_.settings.useGlonass != 0 ? 1u : 0u;
      const std::int32_t n = GetBaselinePrns(bl, prns, nullptr, entry, glonass);
      const std::int32_t start = *rows;
      const std::int32_t basePrn = bl.prns[0];
      const std::int32_t failed =
          kind_.velocity
              ? f_.FormRangeRateRows(bl, 0, x, basePrn, n, prns, w_.design, rows, w_.computed)
              : f_.FormRangeRows(bl, x, basePrn, n, prns, nullptr, w_.design, rows, 0, 0,
                                 w_.computed);
      if (failed != 0) return kFilterError;
      for (std::int32_t i = 0; i < n; ++i) {
        const DDSlot& slot = bl.dd[prns[i]];
        w_.misclosure[start + i] = kind_.velocity ? lambda * slot.dopplerDd + w_.computed[i]
                                                  : w_.computed[i] - slot.codeDd;
      }
      if (first && n > 0) {
        const DDCorrEntry* e = f_.GetDDCorrelation(n);
        if (e == nullptr) return f_.failure.SetText(kNullCl), kFilterError;
        if (w_.blockCount >= kMaxBaselines) return f_.failure.SetText(kNotAllocated), kFilterError;
        w_.blocks[w_.blockCount++] = {start, n, kind_.velocity ? &e->doppler : &e->ca};
      }
    }
    if (!any) return f_.failure.SetText(kind_.tooFew), kFilterError;
    return kFilterOk;
  }

  // At W into lsq.atW, W the block-diagonal weight of the first pass: each
  // element sums, ascending, the terms of its own block; the terms left out
  // are products with a zero of the weight. Leaving them out changes no
  // sum: a sum that starts at +0.0 never becomes -0.0, and a design
  // element that is not a number (the only non-finite value a row can
  // hold) makes the same elements of At W A and At W w not a number as
  // when its products with zeros are added. 0, or 1 when the rows are not
  // those the weight was formed for.
  FilterStatus WeightedTranspose(std::int32_t rows) {
    if (rows != w_.weightRows || w_.atW.Resize(kUnknowns, rows) != 0) return kFilterError;
    w_.atW.Zero();
    for (std::int32_t b = 0; b < w_.blockCount; ++b) {
      const LsqWeightBlock& block = w_.blocks[b];
      if (block.start < 0) return kFilterError;
      const CMatrix& weight = *block.weight;
      // The part of the block inside the rows and the cached matrix (the
      // rest of the weight is zero).
      const std::int32_t span = std::min(block.count, rows - block.start);
      const std::int32_t inner = std::min(span, weight.Rows());
      const std::int32_t cols = std::min(span, weight.Cols());
      for (std::int32_t i = 0; i < kUnknowns; ++i) {
        double* out = w_.atW.Row(i) + block.start;
        for (std::int32_t j = 0; j < cols; ++j) {
          double sum = 0.0;
          for (std::int32_t k = 0; k < inner; ++k)
            sum += w_.design(block.start + k, i) * weight(k, j);
          out[j] = sum;
        }
      }
    }
    return kFilterOk;
  }

  // delta = (At W A)^-1 At W w into lsq.delta, the inverse into lsq.inverse.
  FilterStatus Normal(std::int32_t rows) {
    w_.design.Resize(rows, kUnknowns);
    const char* failure = nullptr;
    if (WeightedTranspose(rows) != 0 || w_.inverse.Multiply(w_.atW, w_.design, 0) != 0) {
      failure = kAtWText;
    } else if (w_.inverse.InvertCholesky(0) != 0) {
      failure = kInvertText;
    } else if (w_.u.Multiply(w_.atW, w_.misclosure, 0) != 0) {
      failure = kUText;
    } else if (w_.delta.Multiply(w_.inverse, w_.u, 0) != 0) {
      failure = kDeltaText;
    }
    if (failure == nullptr) return kFilterOk;
    if (kind_.velocity) {
      f_.failure.Format(kDopplerSolveFailed, failure);
    } else {
      f_.failure.Format(kCodeSolveFailed, failure);
    }
    return kFilterError;
  }

  CKalmanFilter& f_;
  LsqScratch& w_;
  CDataSet& data_;
  const LsqKind& kind_;
};

}  // namespace

namespace {

// The shared frame of both least squares: checks, the run, the result
// into `out` or the remote's record; the normal inverse stays in `w`. The
// data set is null when the filter is not allocated.
FilterStatus RunLsq(CKalmanFilter& f, LsqScratch& w, CDataSet* dataSet, const LsqKind& kind,
                    const std::int32_t* list, double* rms, double* out) {
  if (dataSet == nullptr) return f.failure.SetText(kNotAllocated), kFilterError;
  CDataSet& data = *dataSet;
  if (data.remoteCount != 1) return f.failure.SetText(kind.oneRemote), kFilterError;
  StationPosRecord& rec = *data.remotes[0].pos;
  if (rec.positionSet == 0) return f.failure.SetText(kind.missing), kFilterError;
  const double* start = kind.velocity ? rec.velocity : rec.ecef;
  double x[3] = {start[0], start[1], start[2]};
  double value = 0.0;
  LsqRun run(f, w, data, kind);
  if (run.Solve(list, x, &value) != 0) return kFilterError;
  if (rms != nullptr) *rms = value;
  if (out != nullptr) {
    for (int k = 0; k < 3; ++k) out[k] = x[k];
  } else if (kind.velocity) {
    for (int k = 0; k < 3; ++k) rec.velocity[k] = x[k];
  } else {
    rec.positionSet = 1;
    for (int k = 0; k < 3; ++k) rec.ecef[k] = x[k];
    rec.time = data.correctedTime;
    const DatumRecord* geo =
        f.settings.datum != nullptr ? f.settings.datum : data.datums.GetWgs84Datum();
    GeodeticPoint point{rec.latitude, rec.longitude, rec.height};
    DatumEcefToGeodetic(x[0], x[1], x[2], &point, geo);
    rec.latitude = point.latitude;
    rec.longitude = point.longitude;
    rec.height = point.height;
  }
  return kFilterOk;
}

// Zero velocity with variance 100 (m/s)^2 on states 3-5 of `start`.
void ZeroStartVelocity(CMatrix& start, StationPosRecord& rec) {
  for (int k = 0; k < 3; ++k) {
    rec.velocity[k] = 0.0;
    start.SetUnitRowColumn(kStartVelocityVariance, kVelocityState + k);
  }
}

}  // namespace

// Code-only DD least squares of the remote's position over the valid
// baselines (list: per baseline, negative leaves it out, positive leaves
// that PRN out; GPS satellites only). RMS (m) over rows - 3 (at least 1);
// result into posOut or the remote's record; the 3 x 3 normal inverse
// (m^2) embedded at state 0 of m_CxStart / m_CxMinus / m_CxPlus for mask
// bits 1 / 2 / 4 and copied to covOut. 0 or 1 (texts in lsq.cpp).
FilterStatus CKalmanFilter::CodeOnlyLSQ(std::uint8_t mask, const std::int32_t* list, double* rms,
                                        double* posOut, CMatrix* covOut) {
  if (RunLsq(*this, lsq, allocated != 0 ? data : nullptr, kCodeKind, list, rms, posOut) !=
      kFilterOk)
    return kFilterError;
  EmbedLsqCovariance(mask, 0, covOut);
  return kFilterOk;
}

// Doppler DD least squares of the remote's velocity (m/s), GLONASS per
// the setting; the normal inverse at state 3. 0 or 1.
FilterStatus CKalmanFilter::DopplerLsq(std::uint8_t mask, const std::int32_t* list, double* rms,
                                       double* velOut, CMatrix* covOut) {
  if (RunLsq(*this, lsq, allocated != 0 ? data : nullptr, kDopplerKind, list, rms, velOut) !=
      kFilterOk)
    return kFilterError;
  EmbedLsqCovariance(mask, kVelocityState, covOut);
  return kFilterOk;
}

// The filter's start from the code (and Doppler) least squares; *caRms
// gets the C/A RMS (m). 0 or 1.
FilterStatus CKalmanFilter::InitializeFromLsq(double* caRms) {
  if (allocated == 0 || data == nullptr) return failure.SetText(kNotAllocated), kFilterError;
  if (data->remoteCount != 1 || data->masterCount < 1)
    return failure.SetText(kCodeKind.oneRemote), kFilterError;
  StationPosRecord& rec = *data->remotes[0].pos;
  const StationPosRecord& master = *data->masters[0].pos;
  const double distance = EcefDistance(rec.ecef, master.ecef);
  // A NaN distance fails the comparison and takes the master's position too.
  if (rec.positionSet == 0 || !(distance <= kStartMaxRemoteDistance)) {
    for (int k = 0; k < 3; ++k) rec.ecef[k] = master.ecef[k];
    rec.positionSet = 1;
  }
  data->restartCount = 1;
  double rms = 0.0;
  if (CodeOnlyLSQ(kCxStartValid, nullptr, &rms, nullptr, nullptr) != 0) return kFilterError;
  if (caRms != nullptr) *caRms = rms;
  if (rms > static_cast<double>(settings.rmsTol[kRmsTolCa])) {
    failure.Format(kInitLargeRms, rms);
    for (int k = 0; k < 3; ++k) rec.ecef[k] = master.ecef[k];
    return kFilterError;
  }
  double dopplerRms = 0.0;
  if (!UsesDoppler() || DopplerLsq(0, nullptr, &dopplerRms, nullptr, nullptr) != 0 ||
      dopplerRms > kStartDopplerRmsLimit)
    ZeroStartVelocity(m_CxStart, rec);
  for (std::int32_t k = kFirstAmbiguityState; k < m_CxStart.Cols(); ++k)
    m_CxStart.SetUnitRowColumn(kStartAmbiguityVariance, k);
  validity = kCxStartValid;
  return kFilterOk;
}

// The least squares' normal inverse (m^2) embedded at `state` of
// m_CxStart / m_CxMinus / m_CxPlus for mask bits 1 / 2 / 4, with their
// validity bits, and copied to covOut (lsq.cpp).
void CKalmanFilter::EmbedLsqCovariance(std::uint8_t mask, std::int32_t state, CMatrix* covOut) {
  if ((mask & kCxStartValid) != 0 && m_CxStart.EmbedBlock(lsq.inverse, state) == 0)
    validity = kCxStartValid;
  if ((mask & kCxMinusValid) != 0 && m_CxMinus.EmbedBlock(lsq.inverse, state) == 0)
    validity |= kCxMinusValid;
  if ((mask & kCxPlusValid) != 0 && m_CxPlus.EmbedBlock(lsq.inverse, state) == 0)
    validity |= kCxPlusValid;
  if (covOut != nullptr) covOut->Assign(lsq.inverse);
}

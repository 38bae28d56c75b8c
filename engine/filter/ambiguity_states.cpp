// The epoch's filter states and start covariance: the state list of the
// baselines' satellites (FillStateInfo), the start covariance carried over
// from the last epoch's state layout into this epoch's
// (RebuildAmbiguityStates), and the move of a baseline to another base
// satellite after a slip of its base (ChangeBase).
//
// Covariances of ambiguities that change their base satellite are carried by
// T = B C Bt, B mapping the ambiguities against the old base onto those
// against the new one (N(s, new) = N(s, old) - N(new, old)). B has at most
// two non-zeros per row, so the products skip its zeros: O(n^2) per change
// instead of O(n^3). The matrices and the index of the last-epoch state lists
// are sized at allocation; nothing here allocates.
#include <algorithm>
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"

namespace {

// Texts of the state list and the rebuild.
constexpr const char* kNullStateInfo = "NULL StateInfoArray in FillStateInfo()";
constexpr const char* kNotAllocated =
    "Allocation did not succeed in filter class construction--not enough memory";
constexpr const char* kNoAmbiguityStates =
    "No ambiguity states found for this epoch--no measurements";
constexpr const char* kInvalidState = "Invalid state definition!!!";
constexpr const char* kMissingLast = "Missing Last data, cannot initialize ambiguity state";
constexpr const char* kLocationNotSet = "Error!!! Amb. state location not set properly";
constexpr const char* kInvalidBaselineIndex = "Error!!! Invalid baseline index detected";
constexpr const char* kDuplicatePrn = "Error!!! Duplicate PRN in new sort index ...";
constexpr const char* kMissingBaseLocation =
    "Error: Could not perform base-change cx operation due to missing base location on %s";
constexpr const char* kMultiplyBCx = "Failure to mult. B * Cx";
constexpr const char* kMultiplyBCxBt = "Failure to mult. B_Cx * B^T";
constexpr const char* kCrossNotTested =
    "This feature not yet tested--Copy cx start cross correlations";
constexpr const char* kCrossIndexing =
    "Error!!! Indexing failure in baseline to baseline covariance computation";
// Texts of the base change.
constexpr const char* kNoNewBase = "No new base satellite found for baseline %s";
constexpr const char* kConverted =
    "Converted ambiguity on PRN %d for baseline %s from base %d to %d";
constexpr const char* kAmbiguityReset = "Resetting ambiguity on PRN %d for baseline %s";
constexpr const char* kNewBaseMissing = "New base %d not found in prn list %s";
constexpr const char* kBaseChanged =
    "Base satellite changed from %d to %d on baseline %s due to base cycle slip";

bool IsPrn(std::int32_t prn) { return prn >= 1 && prn <= kMaxPrn; }

// Satellites of the baseline's list (base included), limited to the list.
std::int32_t ListCount(const BaselineData& baseline) {
  return std::clamp(baseline.satCount, 0, kMaxChannels);
}

// Root of a variance; rounding can leave a variance just below zero.
double RootOf(double variance) { return std::sqrt(std::max(variance, 0.0)); }

// Correlation coefficient of states i and j of the first `count` states of
// `cov`: C[i][j] / sqrt(C[i][i] C[j][j]), 1.0 for i = j; 0.0 for a missing
// state or a variance that is not positive.
double Correlation(const KeptCovStore& cov, std::int32_t count, std::int32_t i, std::int32_t j) {
  if (i < 0 || j < 0 || i >= count || j >= count) return 0.0;
  const double vi = cov(i, i);
  const double vj = cov(j, j);
  if (!(vi > 0.0) || !(vj > 0.0)) return 0.0;
  if (i == j) return 1.0;
  return cov(i, j) / std::sqrt(vi * vj);
}

// C[i][j] = C[j][i] = value.
void SetPair(CMatrix& c, std::int32_t i, std::int32_t j, double value) {
  c(i, j) = value;
  c(j, i) = value;
}

}  // namespace

// The state list of the epoch into `info` (state capacity entries): 0-2
// position, 3-5 velocity, 6 time offset, then one ambiguity per listed
// satellite of each baseline with a list, baselines in data-set order
// (baseline = array index, base PRN = the baseline's base). Its number of
// states; 0 and "NULL StateInfoArray in FillStateInfo()" to the message
// sink without an array.
std::int32_t CKalmanFilter::FillStateInfo(StateInfo* info) {
  if (info == nullptr) {
    LogText("%s", kNullStateInfo);
    return 0;
  }
  const std::int32_t limit = stateCapacity;
  std::int32_t n = 0;
  for (; n < kFirstAmbiguityState && n < limit; ++n) {
    StateInfo& s = info[n];
    s = StateInfo{};
    s.isPosition = n < kVelocityState ? 1u : 0u;
    s.isVelocity = n >= kVelocityState && n < kTimeOffsetState ? 1u : 0u;
    s.isTimeOffset = n == kTimeOffsetState ? 1u : 0u;
    s.baseline = -1;
  }
  if (data == nullptr || data->baselines == nullptr) return n;
  // Every baseline with a list takes part, also one the slip checks have
  // dropped for the epoch, so that the layout stays the one of m_CxStart.
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    const BaselineData& bl = data->baselines[b];
    const std::int32_t count = ListCount(bl);
    for (std::int32_t k = 1; k < count && n < limit; ++k, ++n) {
      StateInfo& s = info[n];
      s = StateInfo{};
      s.isAmbiguity = 1;
      s.baseline = b;
      s.prn = bl.prns[k];
      s.basePrn = bl.prns[0];
    }
  }
  return n;
}

// The covariance of baseline b's ambiguities converted from the previous
// base to the new one, T = B Ckept Bt (n states now). 0, or 1 with the
// reason in the failure record.
FilterStatus CKalmanFilter::ConvertBaseChangeCovariance(std::int32_t b, std::int32_t n) {
  BaselineData& bl = data->baselines[b];
  const std::int32_t prevBase = bl.prevPrns[0];
  const std::int32_t newBase = bl.prns[0];
  const std::int32_t count = ListCount(bl);
  const std::int32_t first = bl.firstAmbState;
  const std::int32_t end = first + count - 1;
  const std::int32_t m = KeptStateCount(bl, stateCapacity);
  const std::int32_t baseState = amb.FindLastState(*data, b, newBase, prevBase, b);
  if (baseState < 0) {
    LogText(kMissingBaseLocation, bl.name);
    return kFilterOk;
  }
  // B maps the last epoch's states onto this epoch's: the remote's states
  // stay, a satellite held against the previous base becomes
  // N(s, new) = N(s, prev) - N(new, prev); every other row stays zero.
  CMatrix& B = amb.convB;
  if (B.AllocatedRows() < n || B.AllocatedCols() < m) {
    failure.SetText(kMultiplyBCx);
    return kFilterError;
  }
  B.Resize(n, m);
  B.Zero();
  for (std::int32_t j = 0; j < kFirstAmbiguityState && j < m; ++j) B(j, j) = 1.0;
  for (std::int32_t k = 1; k < count; ++k) {
    const std::int32_t prn = bl.prns[k];
    if (prn == prevBase) continue;
    const std::int32_t r = first + k - 1;
    if (StateInfoArray[r].prn != prn) continue;
    const std::int32_t c = amb.FindLastState(*data, b, prn, prevBase, b);
    if (c < 0) continue;
    B(r, c) = 1.0;
    B(r, baseState) = -1.0;
  }
  CMatrix& T = amb.convT;
  const std::int32_t product = amb.Sandwich(*bl.keptCov, n, m);
  if (product != 0) {
    failure.SetText(product == 1 ? kMultiplyBCx : kMultiplyBCxBt);
    return kFilterError;
  }
  for (std::int32_t k = 1; k < count; ++k) {
    const std::int32_t prn = bl.prns[k];
    const std::int32_t s = first + k - 1;
    DDSlot& slot = bl.dd[prn];
    slot.savedAmbVariance = T(s, s);
    if (prn != prevBase && T(s, s) != 0.0) {
      for (std::int32_t j = 0; j < kFirstAmbiguityState; ++j) SetPair(m_CxStart, s, j, T(s, j));
      for (std::int32_t j = first; j < end; ++j) SetPair(m_CxStart, s, j, T(s, j));
    } else {
      m_CxStart(s, s) = kStartAmbiguityVariance;
      T(s, s) = kStartAmbiguityVariance;
      slot.savedAmbVariance = kStartAmbiguityVariance;
    }
  }
  // The previous base's own ambiguity starts anew against the new base.
  if (IsPrn(prevBase)) {
    ++bl.dd[prevBase].l1SlipCount;
    bl.dd[prevBase].corrActive = 0;
  }
  return kFilterOk;
}

// The epoch's ambiguity states (FillStateInfo; activeStates := their
// number) and m_CxStart for the new layout: the remote's block kept
// (symmetric from its upper triangle), continuing ambiguities with their
// last-epoch variances and correlations (rho sqrt(Cii Cjj)), the others
// 1e10 m^2; a baseline whose ambiguities are against the previous base
// converted through T = B Ckept Bt; validity kCxStartValid alone. 0, or 1
// with the reason in the failure record.
FilterStatus CKalmanFilter::RebuildAmbiguityStates() {
  // The look-up tables were sized for the data set's baselines at allocation.
  if (allocated == 0 || data == nullptr || data->baselines == nullptr ||
      data->baselineCount > amb.lastIndexBaselines || data->baselineCount > kMaxBaselines) {
    failure.SetText(kNotAllocated);
    return kFilterError;
  }
  const std::int32_t n = FillStateInfo(StateInfoArray);
  data->activeStates = n;
  if (n <= kFirstAmbiguityState) {
    failure.SetText(kNoAmbiguityStates);
    return kFilterError;
  }
  if (m_CxStart.AllocatedRows() < n || m_CxStart.AllocatedCols() < n) {
    failure.SetText(kNotAllocated);
    return kFilterError;
  }
  amb.IndexLastStates(*data);
  StartAmbiguityLayout(n);
  bool convert[kMaxBaselines] = {};
  if (CarryAmbiguityVariances(n, convert) != 0) return kFilterError;
  if (CarryBaselineCovariances(n, convert) != 0) return kFilterError;
  validity = kCxStartValid;
  if (CarryCrossBaselineCovariances(n) != 0) return kFilterError;
  FreeOldBaseAmbiguities(n);
  return kFilterOk;
}

// The remote's block carries over as it is (symmetric from its upper
// triangle) into an n x n m_CxStart where every ambiguity starts
// unconstrained; no baseline has its first ambiguity state yet.
void CKalmanFilter::StartAmbiguityLayout(std::int32_t n) {
  constexpr std::int32_t kFixed = kFirstAmbiguityState;
  double block[kFixed][kFixed];
  for (std::int32_t i = 0; i < kFixed; ++i)
    for (std::int32_t j = 0; j < kFixed; ++j)
      block[i][j] = m_CxStart(std::min(i, j), std::max(i, j));
  m_CxStart.Resize(n, n);
  m_CxStart.Zero();
  for (std::int32_t i = 0; i < kFixed; ++i)
    for (std::int32_t j = 0; j < kFixed; ++j) m_CxStart(i, j) = block[i][j];
  for (std::int32_t s = kFixed; s < n; ++s) m_CxStart(s, s) = kStartAmbiguityVariance;
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    data->baselines[b].firstAmbState = -1;
    data->baselines[b].spareState = -1;
  }
}

// Variances of the continuing ambiguities and their covariances with the
// remote's states, each from the baseline's own last-epoch copy; marks in
// `convert` the baselines whose ambiguities are still against the previous
// base (their covariance is converted, not carried). Each baseline's first
// ambiguity state is found on the way. 0, or 1 on a state that is no
// ambiguity of a known baseline.
FilterStatus CKalmanFilter::CarryAmbiguityVariances(std::int32_t n, bool* convert) {
  constexpr std::int32_t kFixed = kFirstAmbiguityState;
  for (std::int32_t s = kFixed; s < n; ++s) {
    const StateInfo& st = StateInfoArray[s];
    if (st.isAmbiguity == 0 || st.baseline < 0 || st.baseline >= data->baselineCount ||
        st.baseline >= kMaxBaselines || !IsPrn(st.prn)) {
      failure.SetText(kInvalidState);
      return kFilterError;
    }
    const std::int32_t b = st.baseline;
    BaselineData& bl = data->baselines[b];
    if (bl.firstAmbState < 0) {
      bl.firstAmbState = s;
      bl.spareState = ListCount(bl) - 1;
    }
    DDSlot& slot = bl.dd[st.prn];
    if (slot.status == kAmbContinuing) {
      if (bl.prevValid == 0) {
        LogText("%s", kMissingLast);
        continue;
      }
      const std::int32_t m = KeptStateCount(bl, stateCapacity);
      const std::int32_t t = amb.FindLastState(*data, b, st.prn, st.basePrn, b);
      m_CxStart(s, s) = t >= 0 ? (*bl.keptCov)(t, t) : kStartAmbiguityVariance;
      for (std::int32_t j = 0; j < kFixed; ++j) {
        const double rho = Correlation(*bl.keptCov, m, t, j);
        SetPair(m_CxStart, s, j, rho * RootOf(m_CxStart(s, s)) * RootOf(m_CxStart(j, j)));
      }
    } else if (slot.status == kAmbOldBase) {
      if (bl.prevValid != 0 && bl.prevSatCount > 0 && bl.prevPrns[0] > 0) {
        slot.savedAmbVariance = kStartAmbiguityVariance;
        convert[b] = true;
      }
    }
  }
  return kFilterOk;
}

// Covariances between the ambiguities of one baseline: carried with their
// correlations, or, for the baselines marked in `convert`, converted to the
// new base. 0, or 1 on a baseline whose states are out of place.
FilterStatus CKalmanFilter::CarryBaselineCovariances(std::int32_t n, const bool* convert) {
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    BaselineData& bl = data->baselines[b];
    if (bl.valid == 0) continue;
    const std::int32_t first = bl.firstAmbState;
    const std::int32_t end = first + ListCount(bl) - 1;
    if (first < kFirstAmbiguityState || end > n) {
      failure.SetText(kLocationNotSet);
      return kFilterError;
    }
    if (convert[b]) {
      if (ConvertBaseChangeCovariance(b, n) != 0) return kFilterError;
      continue;
    }
    amb.MapStatesToCopy(*data, StateInfoArray, m_CxStart, b, first, end);
    const bool identity = amb.MapIsIdentity(b);
    const double* scale = amb.Scales(b);
    for (std::int32_t i = first; i < end; ++i) {
      const StateInfo& si = StateInfoArray[i];
      const double* kept = identity ? bl.keptCov->Row(i) : nullptr;
      for (std::int32_t j = i + 1; j < end; ++j) {
        const StateInfo& sj = StateInfoArray[j];
        if (si.baseline != b || sj.baseline != b) {
          failure.SetText(kInvalidBaselineIndex);
          return kFilterError;
        }
        if (si.prn == sj.prn) {
          failure.SetText(kDuplicatePrn);
          return kFilterError;
        }
        SetPair(m_CxStart, i, j,
                kept != nullptr ? kept[j] * scale[i] * scale[j]
                                : amb.CarriedCovariance(*data, b, i, j));
      }
    }
  }
  return kFilterOk;
}

// Covariances between the ambiguities of two baselines, for every ordered
// pair of baselines from the first one's last-epoch copy when it holds
// both states, else from the second's. With one baseline there are none.
// 0, or 1 on a state listed under the wrong baseline.
FilterStatus CKalmanFilter::CarryCrossBaselineCovariances(std::int32_t n) {
  if (data->baselineCount < 2) return kFilterOk;
  LogText("%s", kCrossNotTested);
  const std::int32_t nb = std::min(data->baselineCount, amb.lastIndexBaselines);
  for (std::int32_t c = 0; c < nb; ++c) {
    if (data->baselines[c].valid != 0 && data->baselines[c].prevValid != 0)
      amb.MapStatesToCopy(*data, StateInfoArray, m_CxStart, c, kFirstAmbiguityState, n);
  }
  for (std::int32_t a = 0; a < nb; ++a) {
    const BaselineData& ba = data->baselines[a];
    if (ba.valid == 0 || ba.prevValid == 0) continue;
    const std::int32_t endA = ba.firstAmbState + ListCount(ba) - 1;
    // With the first copy's map the identity it holds every pair: its
    // values come straight from its rows.
    const bool identity = amb.MapIsIdentity(a);
    const double* scale = amb.Scales(a);
    // Each pair once: of the two orders the later one, (a, b) with b < a,
    // is the one whose value stands.
    for (std::int32_t b = 0; b < a; ++b) {
      const BaselineData& bb = data->baselines[b];
      if (bb.valid == 0 || bb.prevValid == 0) continue;
      const std::int32_t endB = bb.firstAmbState + ListCount(bb) - 1;
      for (std::int32_t i = ba.firstAmbState; i < endA; ++i) {
        const double* kept = identity ? ba.keptCov->Row(i) : nullptr;
        for (std::int32_t j = bb.firstAmbState; j < endB; ++j) {
          if (StateInfoArray[i].baseline != a || StateInfoArray[j].baseline != b) {
            failure.SetText(kCrossIndexing);
            return kFilterError;
          }
          if (kept != nullptr) {
            SetPair(m_CxStart, i, j, kept[j] * scale[i] * scale[j]);
          } else if (amb.Carried(a, i) && amb.Carried(a, j)) {
            SetPair(m_CxStart, i, j, amb.CarriedCovariance(*data, a, i, j));
          } else if (amb.Carried(b, i) && amb.Carried(b, j)) {
            SetPair(m_CxStart, i, j, amb.CarriedCovariance(*data, b, i, j));
          }
        }
      }
    }
  }
  return kFilterOk;
}

// Ambiguities still against the previous base stay free until the slip
// check converts (or resets) them.
void CKalmanFilter::FreeOldBaseAmbiguities(std::int32_t n) {
  for (std::int32_t s = kFirstAmbiguityState; s < n; ++s) {
    const StateInfo& st = StateInfoArray[s];
    if (data->baselines[st.baseline].dd[st.prn].status == kAmbOldBase)
      m_CxStart(s, s) += kSlipAmbiguityVariance;
  }
}

// Moves the baseline to the best base candidate other than its base
// after a base slip: the listed ambiguities held against the old base are
// re-referred (N(s) -= N(new base); relative ionospheric corrections
// carried when running, else reset), others reset (+1e10 m^2); the old
// base takes the new base's place and state, reset; m_CxStart's rows of
// the baseline become those of T = B m_CxStart Bt (kept with states 0-6
// and the baseline's ambiguities, 0 with other baselines'), T's diagonal
// the saved ambiguity variances; activeStates := FillStateInfo. 0, or 1
// with "No new base satellite found for baseline %s" or "New base %d not
// found in prn list %s" (nothing changed) in the failure record.
FilterStatus CKalmanFilter::ChangeBase(BaselineData& baseline, std::int32_t report) {
  if (allocated == 0 || data == nullptr || data->baselines == nullptr) {
    failure.SetText(kNotAllocated);
    return kFilterError;
  }
  const std::int32_t oldBase = baseline.prns[0];
  std::int32_t candidates[kMaxChannels];
  if (RankBaseCandidates(baseline, candidates, oldBase, report) <= 0) {
    failure.Format(kNoNewBase, baseline.name);
    return kFilterError;
  }
  const std::int32_t newBase = candidates[0];
  const std::int32_t count = ListCount(baseline);
  // The new base must be listed before anything is converted, so that a
  // refused change leaves the baseline as it was.
  const std::int32_t at = FindPrnInList(newBase, baseline.prns, count, 1);
  if (at < 0 || !IsPrn(newBase) || !IsPrn(oldBase)) {
    failure.Format(kNewBaseMissing, newBase, baseline.name);
    return kFilterError;
  }
  const std::int32_t n = m_CxStart.Rows();
  const std::int32_t first = baseline.firstAmbState;
  const std::int32_t end = first + count - 1;
  if (first < kFirstAmbiguityState || end > n || m_CxStart.Cols() != n) {
    failure.SetText(kLocationNotSet);
    return kFilterError;
  }
  const std::int32_t baseState = first + at;  // the new base's state, the old base's from now on
  const double now = data->epochTime;

  // Every other ambiguity is re-referred to the new base:
  // N(s, new) = N(s, old) - N(new, old); one held against another base
  // cannot be and starts anew.
  const double newBaseAmbiguity = baseline.dd[newBase].ambiguity;
  for (std::int32_t k = 1; k < count; ++k) {
    const std::int32_t prn = baseline.prns[k];
    if (prn == newBase || !IsPrn(prn)) continue;
    DDSlot& slot = baseline.dd[prn];
    FormDoubleDiff(now, baseline, slot, prn, newBase, 0);
    if (slot.ambBasePrn != oldBase) {
      if (report != 0 && settings.writeSlipMsg != 0) LogText(kAmbiguityReset, prn, baseline.name);
      slot.status = kAmbReset;
      ++slot.l1SlipCount;
      m_CxStart(first + k - 1, first + k - 1) += kSlipAmbiguityVariance;
      continue;
    }
    slot.ambiguity -= newBaseAmbiguity;
    slot.ambBasePrn = newBase;
    if (report != 0 && settings.verbose != 0)
      LogText(kConverted, prn, baseline.name, oldBase, newBase);
    if (settings.ionoModel != static_cast<std::uint32_t>(kCfgIonoRelative) ||
        baseline.relIonoEngaged == 0)
      continue;
    // The correction keeps running against the new base, its references the
    // last epoch's DDs against it. It is re-based, not reset, also without
    // L2 or an active correction: the converted ambiguity kept the old
    // correction's share, and a reset would leave the row the new base's
    // whole differential delay (cm over tens of km).
    DDSlot& last = baseline.ddLast[prn];
    FormDoubleDiff(last.formTime, baseline, last, prn, newBase, 1);
    RebaseIonoCorrection(baseline, prn, newBase);
  }

  // The old base takes the new base's place in the list and starts anew.
  baseline.prns[0] = newBase;
  baseline.prns[at + 1] = oldBase;
  DDSlot& old = baseline.dd[oldBase];
  FormDoubleDiff(now, baseline, old, oldBase, newBase, 0);
  old.ambBasePrn = newBase;
  old.status = kAmbReset;
  ++old.l1SlipCount;
  old.corrActive = 0;

  // T = B C Bt, B the identity but for this baseline's rows: N(s, new) =
  // N(s, old) - N(new, old), and a zero row for the old base.
  CMatrix& B = amb.convB;
  if (B.AllocatedRows() < n || B.AllocatedCols() < n) {
    failure.SetText(kMultiplyBCx);
    return kFilterError;
  }
  B.Resize(n, n);
  B.Zero();
  for (std::int32_t j = 0; j < n; ++j) B(j, j) = 1.0;
  for (std::int32_t s = first; s < end; ++s) {
    if (s == baseState) {
      B(s, s) = 0.0;
    } else {
      B(s, baseState) = -1.0;
    }
  }
  CMatrix& T = amb.convT;
  const std::int32_t product = amb.Sandwich(m_CxStart, n, n);
  if (product != 0) {
    failure.SetText(product == 1 ? kMultiplyBCx : kMultiplyBCxBt);
    return kFilterError;
  }
  for (std::int32_t k = 1; k < count; ++k) {
    const std::int32_t s = first + k - 1;
    if (!IsPrn(baseline.prns[k])) continue;
    DDSlot& slot = baseline.dd[baseline.prns[k]];
    slot.savedAmbVariance = T(s, s);
    if (s == baseState || T(s, s) == 0.0) {
      m_CxStart(s, s) = kStartAmbiguityVariance;
      continue;
    }
    // The converted ambiguity keeps its covariances with the remote's
    // states and this baseline's ambiguities; those with other baselines'
    // ambiguities, referred to the old base, are dropped.
    for (std::int32_t j = 0; j < n; ++j) {
      const bool keep = j < kFirstAmbiguityState || (j >= first && j < end);
      SetPair(m_CxStart, s, j, keep ? T(s, j) : 0.0);
    }
  }

  data->activeStates = FillStateInfo(StateInfoArray);
  if (report != 0) LogText(kBaseChanged, oldBase, newBase, baseline.name);
  return kFilterOk;
}

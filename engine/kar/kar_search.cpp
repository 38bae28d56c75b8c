// The KAR ambiguity search: the geometry of one epoch, the search ranges,
// the enumeration of every integer combination, the re-solution of the
// candidates over further epochs and satellites, their sorting and
// cleaning, and the small services on buffered epochs (channels, PRN lists,
// base change) that the driver and the conversion share.
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_search.h"
#include "engine/kar/kar_tuning.h"
#include "engine/kar/kar_widelane.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the search.
constexpr const char* kNoneFound = "No valid intersections found in ambiguity search";
constexpr const char* kTooFewSearch = "Internal error: Too few satellites for KAR search";
constexpr const char* kBadBaseSearch = "Internal error: Invalid base node search";
constexpr const char* kBadBaseNA = "Internal error: Invalid base in ComputeNA()";
constexpr const char* kMissingPrnA = "Internal error: Missing PRN in a-matrix formation";
// The number in the text names the product that failed: 1 is A-transposed times the inverse
// weights, 2 is that result times A, 3 is the final product that gives H.
constexpr const char* kMultiplyNA =
    "Internal error: Matrix multiplication error # %d in ComputeNA()";
constexpr const char* kNoInvertNA = "KAR formation failed because matrix will not invert";
constexpr const char* kMissingPrnFill = "Missing PRN in FillSearchInfo()";
constexpr const char* kBadAmbiguity =
    "Invalid ambiguity value detected in ambiguity search--Number out of range (Prn=%d, "
    "Amb=%.1lf)";
constexpr const char* kNoCovariance = "Missing ambiguity covariance for PRN %d--KAR failed";
constexpr const char* kNegativeShift = "Negative ambiguity shift encountered";
constexpr const char* kListFull = "Intersections full, removed worste %d";
constexpr const char* kTooManyIterations = "KAR search failed due to too many iterations";
constexpr const char* kNoFirstStruct = "Cannot UpdateFirstStruct() as there are no intersections";
constexpr const char* kTooFewFirstStruct = "Too few satellites to UpdateFirstStruct()";
constexpr const char* kMissingPrnFirst = "Internal error: Missing PRN in UpdateFirstStruct()";
constexpr const char* kBaseChanged = "Base satellite has changed, cannot update OTF intersections";
constexpr const char* kTooFewUpdate = "Too few satellites to PerformUpdateSearch()";
constexpr const char* kCleaned = "  Cleanded %d out of %d structures";
constexpr const char* kNoneAfterCleaning = "Internal error: No intersections after cleaning";
constexpr const char* kSearchStart = "Performing KAR search at %.0lf seconds on baseline %s";
constexpr const char* kNoWeightInverse = "Failure inverting KAR RMS weight matrix";
constexpr const char* kBadMisclosureLength = "Invalid misclosure length";
constexpr const char* kNoVarianceProduct = "Failure multiplying variance factor array";
constexpr const char* kLengthsDiffer = "Array length's don't match";
constexpr const char* kPrnNotInEpoch = "Error: Prn %d not found in OTF channel data at %.1lf s";
// Indexed directly by the noise model code in GetNoiseModelName, so the order of the names is tied
// to the numeric codes and the bound of 4 tested there is tied to the length of this table.
constexpr const char* kNoiseNames[] = {"LOW", "MEDIUM", "HIGH", "IONO"};
constexpr const char* kUnknownNoise = "UNKNOWN";

constexpr std::int32_t kAxes = 3;  // position unknowns of the search

// An epoch of an attempt with L2 carries the widelane wavelength.
bool IsWidelaneEpoch(const OtfEpoch& epoch) { return epoch.wavelength == kWidelaneWavelength; }

// The number of channels of the epoch that may be read.
std::int32_t ChannelCount(const OtfEpoch& epoch) { return KarChannelCount(epoch.satCount); }

// dP = H v over the first n misclosures.
void Correction(const CMatrix& h, const CVector& v, std::int32_t n, double dp[3]) {
  // H has three rows and one column per satellite, so dp comes out in metres along the
  // earth-centred axes. The callers subtract it: the misclosure grows with A dp, and moving by -H
  // v drives it towards zero in the least-squares sense.
  for (std::int32_t r = 0; r < kAxes; ++r) {
    double sum = 0.0;
    const double* row = h.Row(r);
    for (std::int32_t k = 0; k < n; ++k) sum += row[k] * v[k];
    dp[r] = sum;
  }
}

// Misclosure (m) of one satellite in an iteration.
double IterationMisclosure(const CKar& kar, const OtfEpoch& epoch, const OtfChannel& ch,
                           std::int32_t noiseModel, std::int32_t n1, const std::int32_t* n2,
                           std::int32_t k, const double p[3]) {
  // The geometric part g is base minus satellite, while the phases are satellite minus base. With
  // the right integer the two cancel, and g + (integer + phase) x wavelength leaves just the
  // residual.
  const double g = KarDdRange(epoch, ch, p);
  // An epoch without the widelane wavelength ignores the noise model and uses the primary phase
  // with its own wavelength.
  if (!IsWidelaneEpoch(epoch)) return g + (n1 + ch.ddPrimary) * epoch.wavelength;
  switch (noiseModel) {
    case kCfgKarL2NoiseMedium:
    case kCfgKarL2NoiseHigh:
      return g + (n1 + ch.ddL1) * kDdL1Wavelength;
    case kCfgKarL2NoiseIono: {
      // n2 is indexed by k like n1, so both arrays must follow the order of the channels handed to
      // IterateIntersection. Without L2 integers the delay counts as zero and the formula becomes
      // that of the two cases above.
      const double iono =
          n2 != nullptr ? kar.IonoDelayFromIntegers(ch.prn, ch.ddL1, ch.ddL2, n1, n2[k]) : 0.0;
      return g + (n1 + ch.ddL1) * kDdL1Wavelength - iono;
    }
    default:
      // Zero goes with the zero row that FormSearchAMatrix gives a widelane satellite without L2:
      // it neither pulls the position nor adds a misclosure of its own.
      if (ch.l2Missing != 0) return 0.0;
      return g + (n1 + ch.ddPrimary) * epoch.wavelength;
  }
}

// Equal values are not out of order. The comb sort repeats until a pass exchanges nothing, so a
// test with >= would swap equal records for ever. A NaN compares false as well and cannot keep the
// loop running.
bool OutOfOrder(const KarIntersection& a, const KarIntersection& b, std::int32_t key) {
  if (key == kKarSortRms) return a.rms > b.rms;
  if (key == kKarSortRmsDown) return a.rms < b.rms;
  return a.ionoRms > b.ionoRms;
}

}  // namespace

// Result is (master to base - remote to base) - (master to k - remote to k), in metres, with the
// remote at p. Channel 0 must hold the base. Master and remote distances use separate satellite
// positions, satPosMaster and satPosRemote, so the two must not be mixed.
double KarDdRange(const OtfEpoch& epoch, const OtfChannel& k, const double p[3]) {
  const OtfChannel& b = epoch.channels[0];
  return EcefDistance(epoch.masterPos, b.satPosMaster) - EcefDistance(p, b.satPosRemote) -
         EcefDistance(epoch.masterPos, k.satPosMaster) + EcefDistance(p, k.satPosRemote);
}

// Bounds a stored satellite count to 0..kMaxChannels before it is used as a loop limit over the
// fixed channel array.
std::int32_t KarChannelCount(std::int32_t count) {
  if (count < 0) return 0;
  return count < kMaxChannels ? count : kMaxChannels;
}

// Rounds the magnitude and puts the sign back, so 2.5 gives 3 and -2.5 gives -3. NaN gives 0, and
// values beyond the 32-bit range stop at plus or minus the largest integer, because converting
// them directly would be undefined behaviour.
std::int32_t KarRoundHalfAway(double x) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMaxAsDouble = kMax;
  if (std::isnan(x)) return 0;
  const double r = std::floor(std::fabs(x) + 0.5);
  if (r > kMaxAsDouble) return x < 0.0 ? -kMax : kMax;
  return static_cast<std::int32_t>(x < 0.0 ? -r : r);
}

// Without a message function the text is dropped; without a data set the time passed along is -1.
void CKar::SendText(const char* text) const {
  if (m_MessageFunc != nullptr) m_MessageFunc(data != nullptr ? data->epochTime : -1.0, text);
}

// Sizes the two work matrices that ComputeNA reuses: searchT for up to kMaxChannels satellites and
// the 3 x 3 searchN. It has to succeed first, as ComputeNA refuses to run when searchT has fewer
// allocated columns than satellites.
KarStatus CKar::AllocateSearchWork() {
  return searchT.Resize(kAxes, kMaxChannels) != 0 || searchN.Resize(kAxes, kAxes) != 0 ? kKarError
                                                                                       : kKarOk;
}

// The weights depend on the number of double differences alone, not on geometry, so one inverse
// per n is built on first use and kept in weightCache[n]. n must stay below kMaxChannels, since
// one channel is always taken by the base.
KarStatus CKar::InvertKarWeightMatrix(std::int32_t n) {
  if (n < 1 || n >= kMaxChannels) {
    failure.SetText(kNoWeightInverse);
    return kKarError;
  }
  KarSatEntry& e = lists.weightCache[n];
  if (e.computed != 0 && e.satCount == n) return kKarOk;
  // Within the capacity Allocate gave: no allocation here.
  if (!e.inverse.HasStorage() || e.inverse.AllocatedRows() < n || e.inverse.AllocatedCols() < n ||
      e.inverse.Resize(n, n) != 0 ||
      e.inverse.SetDiagonal(1.0, kDdSharedBaseCorrelation, 0, -1, -1) != 0 ||
      e.inverse.InvertCholesky(0) != 0) {
    // The matrix may be half built at this point; clearing the flag makes the next call build it
    // anew instead of taking it for a finished inverse.
    e.computed = 0;
    failure.SetText(kNoWeightInverse);
    return kKarError;
  }
  e.satCount = n;
  e.computed = 1;
  return kKarOk;
}

// Returns v' W v in square metres, with W the cached inverse for the length of the vector. That
// length therefore selects the weights and must equal the number of satellites in use. A failure
// is reported by text and by the value kKarBadVarianceSum, as there is no separate status.
double CKar::ApplyVarianceFactors(const CVector& misclosure) {
  const std::int32_t n = misclosure.Length();
  // The tests form a chain in which each step runs after the earlier ones have passed: the length
  // is checked before it indexes the cache, and the inverse exists before it is multiplied.
  const char* reason = nullptr;
  if (n < 1 || n >= kMaxChannels) {
    reason = kBadMisclosureLength;
  } else if (InvertKarWeightMatrix(n) != 0) {
    reason = kNoWeightInverse;
  } else if (lists.workVector.AllocatedLength() < n ||
             lists.workVector.Multiply(lists.weightCache[n].inverse, misclosure, 0) != 0) {
    reason = kNoVarianceProduct;
  } else if (lists.workVector.Length() != n) {
    reason = kLengthsDiffer;
  }
  if (reason != nullptr) {
    failure.SetText(reason);
    SendText(failure.text);
    return kKarBadVarianceSum;
  }
  return misclosure.Dot(lists.workVector);
}

// Fills one row of A per PRN, in the order of prns, together with the double-difference phase and
// range at epoch.remotePos. FillSearchInfo reads these two arrays later, and the columns of H
// follow the same order, so one PRN order must be kept through the whole solution.
KarStatus CKar::FormSearchAMatrix(KarBaseline& block, OtfEpoch& epoch, std::int32_t basePrn,
                                  std::int32_t n, const std::int32_t* prns) {
  if (ChannelCount(epoch) < 1 || epoch.channels[0].prn != basePrn) {
    failure.SetText(kBadBaseNA);
    return kKarError;
  }
  // The matrices are resized below without testing the result, which relies on this check of n
  // against the allocated rows and length.
  if (n < 1 || n >= kMaxChannels || prns == nullptr || block.A.AllocatedRows() < n ||
      block.misclosure.AllocatedLength() < n) {
    failure.SetText(kMissingPrnA);
    return kKarError;
  }
  const OtfChannel& base = epoch.channels[0];
  block.masterBaseRange = EcefDistance(epoch.masterPos, base.satPosMaster);
  const double remoteBase = EcefDistance(epoch.remotePos, base.satPosRemote);
  const bool widelane = IsWidelaneEpoch(epoch);
  // Within the capacity of start-up: lengths only.
  block.A.Resize(n, kAxes);
  block.ddPhase.Resize(n);
  block.ddRange.Resize(n);
  block.misclosure.Resize(n);
  for (std::int32_t k = 0; k < n; ++k) {
    const OtfChannel* ch = FindOtfChannel(epoch, prns[k], nullptr);
    if (ch == nullptr) {
      failure.SetText(kMissingPrnA);
      return kKarError;
    }
    // The master ranges do not depend on the remote position and do not enter A; they are stored
    // in the block beside the design matrix.
    block.masterRanges[k] = EcefDistance(epoch.masterPos, ch->satPosMaster);
    const double remoteRange = EcefDistance(epoch.remotePos, ch->satPosRemote);
    double* row = block.A.Row(k);
    for (std::int32_t c = 0; c < kAxes; ++c) {
      // d g_k / dP: the unit vector from satellite k to the remote minus the
      // one from the base.
      row[c] = (epoch.remotePos[c] - ch->satPosRemote[c]) / remoteRange -
               (epoch.remotePos[c] - base.satPosRemote[c]) / remoteBase;
      // A widelane satellite without L2 has no usable primary observation. Its row is cleared
      // rather than removed, so row k still belongs to prns[k].
      if (widelane && ch->l2Missing != 0) row[c] = 0.0;
    }
    block.ddPhase[k] = ch->ddPrimary;
    block.ddRange[k] = KarDdRange(epoch, *ch, epoch.remotePos);
  }
  return kKarOk;
}

// Computes H = (A' W A)^-1 A' W, the matrix that turns misclosures into a position correction. It
// is linearised once at epoch.remotePos and then reused for all candidates and iterations at this
// epoch, so it must be called again whenever the epoch, the base or the PRN list changes.
KarStatus CKar::ComputeNA(KarBaseline& block, OtfEpoch& epoch, std::int32_t basePrn, std::int32_t n,
                          const std::int32_t* prns) {
  if (FormSearchAMatrix(block, epoch, basePrn, n, prns) != 0) return kKarError;
  if (InvertKarWeightMatrix(n) != 0) return kKarError;
  const CMatrix& cInv = lists.weightCache[n].inverse;
  if (searchT.AllocatedCols() < n || searchT.Multiply(block.A, cInv, 1) != 0) {
    failure.Format(kMultiplyNA, 1);
    return kKarError;
  }
  if (searchN.Multiply(searchT, block.A, 0) != 0) {
    failure.Format(kMultiplyNA, 2);
    return kKarError;
  }
  // The inversion is done in place, so from here searchN holds the inverse normal matrix. It fails
  // when the rows of A do not span three directions, for example when fewer than three of them are
  // non-zero.
  if (searchN.InvertCholesky(0) != 0) {
    failure.SetText(kNoInvertNA);
    return kKarError;
  }
  if (block.H.AllocatedCols() < n || block.H.Multiply(searchN, searchT, 0) != 0) {
    failure.Format(kMultiplyNA, 3);
    return kKarError;
  }
  return kKarOk;
}

// The search ranges: centre c = -(DD range / wavelength + DD phase),
// half-width w = 0.5 x KAR_CUBE / wavelength, or with KAR_COV_L2 in an
// attempt with L2 (sigma x scale + offset) / wavelength, at most 3 cycles,
// sigma (m) the root of the ambiguity's Cx(+) variance; w at least 0.25;
// range floor(c - w) .. ceil(c + w). Clears the intersections. Texts:
// "Missing PRN in FillSearchInfo()", "Invalid ambiguity value detected in
// ambiguity search--Number out of range (Prn=%d, Amb=%.1lf)" (also for a
// centre that is not finite or a range beyond 32-bit integers), "Missing
// ambiguity covariance for PRN %d--KAR failed" (also for a variance that
// is not positive), "Negative ambiguity shift encountered".
KarStatus CKar::FillSearchInfo(KarBaseline& block, OtfEpoch& epoch, std::int32_t basePrn,
                               std::int32_t n, const std::int32_t* prns) {
  block.intersectionCount = 0;
  const bool dual = block.dualFlag != 0;
  const double lambda = epoch.wavelength;
  // karCube[1] is the cube size for an attempt with L2, karCube[0] for one without. Dividing by
  // the wavelength turns metres into cycles, so the same cube spans fewer cycles on the longer
  // widelane.
  cubeCycles = static_cast<double>(settings.karCube[dual ? 1 : 0]) / lambda;
  block.levelCount = n;
  block.lastLevel = n - 1;
  block.searchBase = basePrn;
  for (std::int32_t k = 0; k < kMaxChannels; ++k) {
    // Slots past n are cleared so that no PRN or range of an earlier, longer search remains.
    block.searchPrns[k] = k < n ? prns[k] : 0;
    block.levels[k] = KarSearchInfo{};
  }
  constexpr double kIntMax = std::numeric_limits<std::int32_t>::max();
  for (std::int32_t k = 0; k < n; ++k) {
    KarSearchInfo& level = block.levels[k];
    level.prn = prns[k];
    level.channel = FindOtfChannel(epoch, prns[k], nullptr);
    if (level.channel == nullptr) {
      failure.SetText(kMissingPrnFill);
      return kKarError;
    }
    // Solves range + (N + phase) x wavelength = 0 for N. With a DD range of 10.0 wavelengths and a
    // phase of -12.3 cycles, c is 2.3 and the rounded centre is 2.
    const double c = -(block.ddRange[k] / lambda + block.ddPhase[k]);
    // NaN fails the comparison and is refused with the out-of-range values.
    if (!(std::fabs(c) <= kIntMax)) {
      failure.Format(kBadAmbiguity, prns[k], c);
      return kKarError;
    }
    level.floatAmbiguity = c;
    level.centre = KarRoundHalfAway(c);

    // Half of the cube on either side of the centre; this stays in force unless the covariance
    // branch below replaces it.
    double w = 0.5 * cubeCycles;
    if (settings.karCovL2 != 0 && dual) {
      double sigma = 0.0;
      const BaselineData* bl = block.baseline;
      // The filter keeps the ambiguities in the order of the baseline's PRN list, starting at
      // firstAmbState. The place in that list is therefore also the offset of the state, and it
      // may differ from k.
      const std::int32_t place =
          bl != nullptr ? FindPrnInList(prns[k], bl->prns, bl->satCount, 1) : -1;
      if (place >= 0 && filter != nullptr && bl->firstAmbState >= 0) {
        const std::int32_t state = bl->firstAmbState + place;
        const CMatrix& cx = filter->CxPlus();
        if (state < cx.Rows() && state < cx.Cols()) {
          const double variance = cx(state, state);  // m^2
          // A variance that is not positive has no sigma: counted as 0.
          if (variance > 0.0 && std::isfinite(variance)) sigma = std::sqrt(variance);
        }
      }
      // Sigma is still 0 when the PRN is not in the baseline's list, when there is no filter or no
      // ambiguity state, when the state lies outside the matrix, or when the variance was refused.
      // All of these end the search, because a width could not be justified.
      if (sigma == 0.0) {
        failure.Format(kNoCovariance, prns[k]);
        return kKarError;
      }
      w = (sigma * settings.karCovL2Scale + settings.karCovL2Offset) / lambda;
      if (w > kKarMaxCovHalfWidth) w = kKarMaxCovHalfWidth;
    }
    // Written as a negation so that a NaN width is refused together with a negative one.
    if (!(w >= 0.0)) {
      failure.SetText(kNegativeShift);
      return kKarError;
    }
    if (w < kKarMinHalfWidth) w = kKarMinHalfWidth;
    // Rounding outwards means at least two integers are tried. With c = 2.3 and w = 0.25 the range
    // is floor(2.05) = 2 to ceil(2.55) = 3; with c = 5.0 it is 4 to 6.
    const double lowest = std::floor(c - w);
    const double highest = std::ceil(c + w);
    // A cube that reaches beyond 32-bit integers is out of range like its
    // centre.
    if (!(lowest >= -kIntMax && highest <= kIntMax)) {
      failure.Format(kBadAmbiguity, prns[k], c);
      return kKarError;
    }
    level.lowest = static_cast<std::int32_t>(lowest);
    level.highest = static_cast<std::int32_t>(highest);
  }
  return kKarOk;
}

namespace {

// Misclosure (m) of one satellite at a search leaf; 0 without L2.
double LeafMisclosure(const OtfEpoch& epoch, const KarSearchInfo& level, std::int32_t noiseModel,
                      const double p[3]) {
  const OtfChannel& ch = *level.channel;
  // Matches the cleared row of A for a widelane satellite without L2, so its integer has no effect
  // on the solved position.
  if (ch.l2Missing != 0) return 0.0;
  const double g = KarDdRange(epoch, ch, p);
  // MEDIUM alone uses the L1 integer derived from the widelane one during the search. The other
  // models are solved here with the primary phase and the searched integer itself, even where
  // IterationMisclosure later works with L1.
  if (noiseModel == kCfgKarL2NoiseMedium && IsWidelaneEpoch(epoch))
    return g + (level.l1Integer + ch.ddL1) * kDdL1Wavelength;
  return g + (level.current + ch.ddPrimary) * epoch.wavelength;
}

}  // namespace

// Solves the position for the integers now held in block.levels and stores it if it fits well
// enough. It starts from block.approxPosition at every call, so the outcome does not depend on the
// combination tried before. The return value is 0 for stored and rejected candidates alike.
std::int32_t CKar::AddIntersection(KarBaseline& block, OtfEpoch& epoch, std::int32_t noiseModel) {
  const std::int32_t n = block.levelCount;
  double p[3] = {block.approxPosition[0], block.approxPosition[1], block.approxPosition[2]};
  double s = 0.0;
  for (std::int32_t pass = 0; pass < 3; ++pass) {
    for (std::int32_t k = 0; k < n; ++k)
      block.misclosure[k] = LeafMisclosure(epoch, block.levels[k], noiseModel, p);
    s = ApplyVarianceFactors(block.misclosure) / epoch.wavelengthSquared;
    // There are three evaluations but two corrections: the last pass recomputes the misclosures,
    // so s belongs to the final position and not to the one before it.
    if (pass < 2) {
      double dp[3];
      Correction(block.H, block.misclosure, n, dp);
      for (std::int32_t c = 0; c < kAxes; ++c) p[c] -= dp[c];
    }
  }
  // s was divided by the squared wavelength, so rms is in cycles and compares directly with the
  // tolerance. dof is at least 1, as SearchIntersections requires four satellites.
  const double rms = std::sqrt(s / block.dof);
  // The negated comparison also rejects a NaN rms.
  if (!(rms < settings.karRmsKeepTol)) return 0;
  if (block.intersections == nullptr || intersectionLimit <= 0) return 0;

  if (block.intersectionCount >= intersectionLimit) {
    // Cut to the best three quarters at once rather than record by record.
    SortIntersections(block, kKarSortRms);
    // The list was just sorted with the smallest rms first, so shortening the count drops the
    // worst records. With a limit of 1000, 750 stay and the new record goes into slot 750, without
    // being compared with the survivors.
    block.intersectionCount = 3 * block.intersectionCount / 4;
    if (settings.verbose != 0) {
      char text[kLastErrorSize];
      FormatErrorText(text, kListFull, intersectionLimit - block.intersectionCount);
      SendText(text);
    }
  }
  KarIntersection& rec = block.intersections[block.intersectionCount++];
  // The slot may hold a record cut off earlier or left by a previous search; resetting it clears
  // old integers, sums and the duplicate mark.
  rec = KarIntersection{};
  for (std::int32_t c = 0; c < kAxes; ++c) rec.position[c] = p[c];
  rec.rms = rms;
  rec.sum = s;
  // Counterpart of weightedDof, which carries the same factor. After a single epoch the weight
  // cancels in their quotient; it matters once epochs with different weights are added up.
  rec.weightedSum = s * epoch.distanceWeight;
  // Which kind of integer n1 holds depends on the model: L1 integers for MEDIUM in an attempt with
  // L2, otherwise the searched ones. Later updates must be given the same noise model to read them
  // correctly.
  const bool l1Integers = noiseModel == kCfgKarL2NoiseMedium && block.dualFlag != 0;
  for (std::int32_t k = 0; k < n; ++k)
    rec.n1[k] = l1Integers ? block.levels[k].l1Integer : block.levels[k].current;
  return 0;
}

// Depth-first enumeration with one recursion level per satellite. An outer level keeps its current
// value while the inner ones run through their ranges, so at the last level block.levels holds one
// full combination. Four satellites with three integers each give 3 x 3 x 3 x 3 = 81 calls of
// AddIntersection.
std::int32_t CKar::SearchRecursive(KarBaseline& block, OtfEpoch& epoch, std::int32_t level,
                                   std::int32_t noiseModel) {
  KarSearchInfo& info = block.levels[level];
  const bool medium = noiseModel == kCfgKarL2NoiseMedium && IsWidelaneEpoch(epoch);
  for (std::int32_t i = info.lowest; i <= info.highest; ++i) {
    info.current = i;
    if (medium) {
      // Must run before the leaf is evaluated, because LeafMisclosure and AddIntersection read
      // l1Integer and not current under this model.
      WidelaneToL1Integer(info.channel->ddL1, info.channel->ddPrimary, i, info.l1Integer);
    }
    if (level == block.lastLevel) {
      AddIntersection(block, epoch, noiseModel);
    } else {
      SearchRecursive(block, epoch, level + 1, noiseModel);
    }
    if (i == info.highest) break;  // no overflow past the largest integer
  }
  return 0;
}

// Finds the intersections of `block` at `epoch` over the n PRNs of `prns`
// (base left out) around `approx` (m, earth-centred): every combination of
// the search ranges (FillSearchInfo) solved from `approx` by three
// Gauss-Newton passes and kept below KAR_RMSKEEPTOL, sorted best first.
// 0 found; 1 failure ("Internal error: Too few satellites for KAR search"
// with n below 4, "Internal error: Invalid base node search" when the
// epoch's first channel is not `basePrn`, or a ComputeNA / FillSearchInfo
// reason); 2 nothing found ("No valid intersections found in ambiguity
// search"; also, evaluating nothing, when the ranges hold more than
// kKarMaxSearchCombinations combinations).
KarSearchResult CKar::SearchIntersections(KarBaseline& block, OtfEpoch& epoch,
                                          std::int32_t noiseModel, const double approx[3],
                                          std::int32_t basePrn, std::int32_t n,
                                          const std::int32_t* prns) {
  // Three position unknowns use up three double differences; the fourth leaves one degree of
  // freedom, without which the rms would divide by zero.
  if (n < 4) {
    failure.SetText(kTooFewSearch);
    return kKarSearchFailed;
  }
  if (ChannelCount(epoch) < 1 || epoch.channels[0].prn != basePrn) {
    failure.SetText(kBadBaseSearch);
    return kKarSearchFailed;
  }
  // Starting point of the leaf solutions. The design matrix and the search ranges are formed at
  // epoch.remotePos.
  for (std::int32_t c = 0; c < kAxes; ++c) block.approxPosition[c] = approx[c];
  // ComputeNA has to come before FillSearchInfo: it fills ddRange and ddPhase, from which the
  // centres of the ranges are computed.
  if (ComputeNA(block, epoch, basePrn, n, prns) != 0) return kKarSearchFailed;
  if (FillSearchInfo(block, epoch, basePrn, n, prns) != 0) return kKarSearchFailed;
  block.dof = n - 3;
  block.weightedDof = (n - 3) * epoch.distanceWeight;

  // Every combination is solved, so a wide cube would take hours: a search
  // of more combinations than the bound evaluates nothing.
  double combinations = 1.0;
  // The factors are formed in double, as the width of a range may exceed a 32-bit integer and the
  // product grows quickly: seven satellites with ten integers each already give ten million.
  for (std::int32_t k = 0; k < n; ++k)
    combinations *= static_cast<double>(block.levels[k].highest) - block.levels[k].lowest + 1.0;
  if (combinations <= kKarMaxSearchCombinations) SearchRecursive(block, epoch, 0, noiseModel);

  if (block.intersectionCount == 0) {
    failure.SetText(kNoneFound);
    return kKarSearchNothing;
  }
  // Replaces rms by the distance-weighted value before sorting, so the order follows the weighted
  // figure. The keep tolerance was applied earlier, to the unweighted one.
  if (settings.karDistWeight != 0) ComputeIntersectionSigmas(block);
  SortIntersections(block, kKarSortRms);
  block.prnCount = n;
  block.basePrn = basePrn;
  // Records which satellite each column of n1 belongs to; PerformUpdateSearch needs this to pair
  // the integers with the PRNs of another epoch.
  for (std::int32_t k = 0; k < kMaxChannels; ++k) block.prns[k] = k < n ? prns[k] : 0;
  return kKarSearchFound;
}

// Holds the integers fixed and iterates the position to convergence, then adds this epoch's sums
// to those already in the record. H must come from ComputeNA for the same epoch and satellite
// order, and block.dof must already include this epoch. A null start begins at the candidate's own
// position. The record is written after convergence, so a failure leaves it as it was.
KarStatus CKar::IterateIntersection(KarBaseline& block, OtfEpoch& epoch, std::int32_t noiseModel,
                                    std::int32_t n, OtfChannel* const* channels,
                                    const std::int32_t* n1, const std::int32_t* n2,
                                    const double* start, KarIntersection& inter) {
  double p[3];
  for (std::int32_t c = 0; c < kAxes; ++c) p[c] = start != nullptr ? start[c] : inter.position[c];
  std::int32_t iterations = 0;
  bool converged = false;
  double s = 0.0;
  for (;;) {
    for (std::int32_t k = 0; k < n; ++k)
      block.misclosure[k] =
          IterationMisclosure(*this, epoch, *channels[k], noiseModel, n1[k], n2, k, p);
    s = ApplyVarianceFactors(block.misclosure) / epoch.wavelengthSquared;
    // Tested after s is computed, so the sum that is added belongs to the converged position.
    if (converged) break;
    double dp[3];
    Correction(block.H, block.misclosure, n, dp);
    for (std::int32_t c = 0; c < kAxes; ++c) p[c] -= dp[c];
    // All three components must be small. A NaN correction fails the comparison and ends at the
    // iteration limit as a failure.
    if (std::fabs(dp[0]) < kKarConvergence && std::fabs(dp[1]) < kKarConvergence &&
        std::fabs(dp[2]) < kKarConvergence) {
      converged = true;  // one more pass for the final misclosures
    } else if (++iterations >= kKarMaxIterations) {
      failure.SetText(kTooManyIterations);
      return kKarError;
    }
  }
  for (std::int32_t c = 0; c < kAxes; ++c) inter.position[c] = p[c];
  // Sums accumulate over epochs, and the rms is taken over the whole total. If six satellites give
  // 0.03 at the first epoch and 0.06 at the second, dof is 3 + 3 = 6 and rms is sqrt(0.09 / 6),
  // about 0.122 cycles.
  inter.sum += s;
  inter.rms = std::sqrt(inter.sum / block.dof);
  inter.weightedSum += s * epoch.distanceWeight;
  return kKarOk;
}

// Re-solves the whole list at one epoch with a possibly larger set of satellites and starts the
// statistics afresh: dof is assigned, not increased, and the sums return to zero. Use
// PerformUpdateSearch to add an epoch to existing sums.
KarStatus CKar::UpdateFirstStruct(KarBaseline& block, OtfEpoch& epoch, std::int32_t noiseModel,
                                  std::int32_t basePrn, std::int32_t n, const std::int32_t* prns) {
  if (block.intersectionCount <= 0) {
    failure.SetText(kNoFirstStruct);
    return kKarError;
  }
  if (n < 4) {
    failure.SetText(kTooFewFirstStruct);
    return kKarError;
  }
  block.dof = n - 3;
  block.weightedDof = (n - 3) * epoch.distanceWeight;
  // Also refuses n of kMaxChannels or more, which keeps the loop that fills the fixed channels
  // array below within bounds.
  if (ComputeNA(block, epoch, basePrn, n, prns) != 0) return kKarError;
  block.prnCount = n;
  block.basePrn = basePrn;
  for (std::int32_t k = 0; k < kMaxChannels; ++k) block.prns[k] = k < n ? prns[k] : 0;
  OtfChannel* channels[kMaxChannels];
  for (std::int32_t k = 0; k < n; ++k) {
    channels[k] = FindOtfChannel(epoch, prns[k], nullptr);
    if (channels[k] == nullptr) {
      failure.SetText(kMissingPrnFirst);
      return kKarError;
    }
  }
  const bool dual = block.dualFlag != 0;
  // Under HIGH and IONO, n1 is used as an L1 integer and n2 as an L2 integer. These are kept as
  // stored, so for those models they must already be in the order of prns.
  const bool converted =
      dual && (noiseModel == kCfgKarL2NoiseHigh || noiseModel == kCfgKarL2NoiseIono);
  const bool l1Integers = dual && noiseModel == kCfgKarL2NoiseMedium;
  for (std::int32_t i = 0; i < block.intersectionCount; ++i) {
    KarIntersection& inter = block.intersections[i];
    inter.rms = 0.0;
    inter.sum = 0.0;
    inter.weightedSum = 0.0;
    inter.ionoRms = 0.0;
    if (!converted) {
      // The integers that the candidate's position implies for every
      // satellite, the new ones included.
      for (std::int32_t k = 0; k < n; ++k) {
        const OtfChannel& ch = *channels[k];
        const double r = KarDdRange(epoch, ch, inter.position);
        // The same equation as for the search centre, evaluated at the candidate's position. A
        // position good to a small part of a wavelength rounds to the right integer even for a
        // satellite that took no part in the search.
        const double x =
            l1Integers ? -(r / kDdL1Wavelength + ch.ddL1) : -(r / epoch.wavelength + ch.ddPrimary);
        inter.n1[k] = KarRoundHalfAway(x);
        inter.n2[k] = 0;
      }
    }
    if (IterateIntersection(block, epoch, noiseModel, n, channels, inter.n1,
                            noiseModel == kCfgKarL2NoiseIono && converted ? inter.n2 : nullptr,
                            nullptr, inter) != 0)
      return kKarError;
  }
  if (settings.karDistWeight != 0) ComputeIntersectionSigmas(block);
  SortIntersections(block, kKarSortRms);
  return kKarOk;
}

// Adds one more epoch to every candidate while keeping its integers. Satellites missing from
// either list are left out. Each candidate's position is replaced by the one solved at this epoch,
// but its sums and the degrees of freedom carry on.
KarStatus CKar::PerformUpdateSearch(KarBaseline& block, OtfEpoch& epoch, std::int32_t noiseModel,
                                    std::int32_t basePrn, std::int32_t n,
                                    const std::int32_t* prns) {
  // The stored integers are differences against the base satellite; with another base they would
  // mean something else, so the epoch and the block must both use basePrn.
  if (ChannelCount(epoch) < 1 || epoch.channels[0].prn != basePrn || block.basePrn != basePrn) {
    failure.SetText(kBaseChanged);
    return kKarError;
  }
  std::int32_t matched[kMaxChannels];
  std::int32_t columns[kMaxChannels];
  // matched keeps the order of prns and columns gives the place in block.prns. For prns 3, 7, 9,
  // 12, 20 against 7, 3, 12, 20, 25 the result is matched 3, 7, 12, 20 and columns 1, 0, 2, 3, so
  // the integer of PRN 3 is read from n1[1].
  const std::int32_t m = MatchPrnLists(n < kMaxChannels ? n : kMaxChannels - 1, prns,
                                       block.prnCount, block.prns, matched, nullptr, columns);
  if (m < 4) {
    failure.SetText(kTooFewUpdate);
    return kKarError;
  }
  // Raised before the loop, since IterateIntersection divides the accumulated sum by this total.
  block.dof += m - 3;
  block.weightedDof += (m - 3) * epoch.distanceWeight;
  if (ComputeNA(block, epoch, basePrn, m, matched) != 0) return kKarError;
  OtfChannel* channels[kMaxChannels];
  if (FindOtfChannels(epoch, m, matched, nullptr, channels, &failure) != 0) return kKarError;
  std::int32_t n1[kMaxChannels];
  std::int32_t n2[kMaxChannels];
  for (std::int32_t i = 0; i < block.intersectionCount; ++i) {
    KarIntersection& inter = block.intersections[i];
    for (std::int32_t k = 0; k < m; ++k) {
      n1[k] = inter.n1[columns[k]];
      n2[k] = inter.n2[columns[k]];
    }
    // The iteration starts from this epoch's remote position, because the receiver may have moved
    // since the candidate was last solved.
    if (IterateIntersection(block, epoch, noiseModel, m, channels, n1,
                            noiseModel == kCfgKarL2NoiseIono ? n2 : nullptr, epoch.remotePos,
                            inter) != 0)
      return kKarError;
  }
  if (settings.karDistWeight != 0) ComputeIntersectionSigmas(block);
  SortIntersections(block, kKarSortRms);
  return kKarOk;
}

// Removes candidates whose positions agree within kKarCleanTolerance on all three axes, keeping
// the first of each run. The list must already be sorted: only neighbours are compared, relying on
// equal solutions having nearly equal keys.
KarStatus CKar::CleanIntersections(KarBaseline& block, std::int32_t key) {
  KarIntersection* list = block.intersections;
  std::int32_t count = list != nullptr ? block.intersectionCount : 0;
  for (std::int32_t i = 0; i < count; ++i) list[i].duplicate = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (list[i].duplicate != 0) continue;
    for (std::int32_t j = i + 1; j < count; ++j) {
      bool near = true;
      for (std::int32_t c = 0; c < kAxes; ++c)
        if (!(std::fabs(list[j].position[c] - list[i].position[c]) < kKarCleanTolerance))
          near = false;
      // The run ends at the first record that lies elsewhere; a matching position further down is
      // not looked for.
      if (!near) break;
      list[j].duplicate = 1;
    }
  }
  std::int32_t removed = 0;
  for (std::int32_t i = 0; i < count;) {
    if (list[i].duplicate != 0) {
      // The last record takes its place and is examined in turn.
      list[i] = list[count - 1];
      --count;
      ++removed;
    } else {
      ++i;
    }
  }
  block.intersectionCount = count;
  // Filling gaps from the end has disturbed the order, so the list is sorted again, by the key the
  // caller wants from here on.
  SortIntersections(block, key);
  if (settings.verbose != 0) {
    char text[kLastErrorSize];
    FormatErrorText(text, kCleaned, removed, removed + count);
    SendText(text);
  }
  // The first record of a run is never marked, so a list that held anything keeps at least one.
  // This is reached when the list was empty or absent.
  if (count == 0) {
    failure.SetText(kNoneAfterCleaning);
    return kKarError;
  }
  return kKarOk;
}

// Orders the PRNs in place by their elevation at the master station. A PRN outside the station's
// table, or a block without a master, counts as elevation 0. Lists longer than kMaxChannels are
// sorted in their first kMaxChannels entries.
void CKar::SortPrnsBySatValue(const KarBaseline& block, std::int32_t n, std::int32_t* prns) const {
  if (prns == nullptr || n < 2) return;
  if (n > kMaxChannels) n = kMaxChannels;
  const StationData* master = block.baseline != nullptr ? block.baseline->master : nullptr;
  double values[kMaxChannels];
  for (std::int32_t k = 0; k < n; ++k) {
    const bool known = master != nullptr && prns[k] >= 0 && prns[k] < kPrnSlots;
    values[k] = known ? master->comp[prns[k]].elevation : 0.0;
  }
  SortPrnsByValue(prns, values, n, 0);
}

void CKar::PrintSearchStart(double secondsSinceEngaged, const KarBaseline& block) {
  char text[kLastErrorSize];
  FormatErrorText(text, kSearchStart, secondsSinceEngaged,
                  block.baseline != nullptr ? block.baseline->name : "");
  SendText(text);
}

// In-place comb sort: far-apart records are exchanged first and the gap shrinks to 1, after which
// passes repeat until nothing moves. Records with equal keys may change their relative order. An
// unknown key leaves the list untouched.
void SortIntersections(KarBaseline& block, std::int32_t key) {
  const std::int32_t count = block.intersectionCount;
  KarIntersection* list = block.intersections;
  if (list == nullptr || count < 2) return;
  if (key != kKarSortRms && key != kKarSortRmsDown && key != kKarSortIonoRms) return;
  std::int32_t gap = count;
  bool exchanged = true;
  while (gap > 1 || exchanged) {
    if (gap > 1) gap = static_cast<std::int32_t>(gap * kCombSortShrink);
    // With a gap of 0 a record would be compared with itself and the list would pass as sorted.
    if (gap == 0) gap = 1;
    // Gaps of 9 and 10 leave more disorder for the last passes than 11.
    if (gap == 9 || gap == 10) gap = 11;
    exchanged = false;
    for (std::int32_t i = 0; i + gap < count; ++i) {
      if (OutOfOrder(list[i], list[i + gap], key)) {
        std::swap(list[i], list[i + gap]);
        exchanged = true;
      }
    }
  }
}

// Replaces rms by sqrt(weightedSum / weightedDof), with both totals taken over all epochs so far.
// Without a positive weightedDof the unweighted rms stays. The order of the list is not changed,
// so the callers sort afterwards.
void ComputeIntersectionSigmas(KarBaseline& block) {
  if (!(block.weightedDof > 0.0) || block.intersections == nullptr) return;
  for (std::int32_t i = 0; i < block.intersectionCount; ++i) {
    KarIntersection& inter = block.intersections[i];
    inter.rms = std::sqrt(inter.weightedSum / block.weightedDof);
  }
}

// Looks through all channels including the base at index 0, unlike FindOtfChannels. The returned
// pointer refers into the epoch and follows the slot, not the satellite, if ChangeOtfBase later
// swaps channels. index is left unchanged when nothing is found.
OtfChannel* FindOtfChannel(OtfEpoch& epoch, std::int32_t prn, std::int32_t* index) {
  const std::int32_t count = ChannelCount(epoch);
  for (std::int32_t i = 0; i < count; ++i) {
    if (epoch.channels[i].prn == prn) {
      if (index != nullptr) *index = i;
      return &epoch.channels[i];
    }
  }
  return nullptr;
}

// Starts at channel 1, so asking for the base PRN fails. Returns 1 at the first PRN not found,
// with the entries before it already written; either output may be null.
std::int32_t FindOtfChannels(OtfEpoch& epoch, std::int32_t n, const std::int32_t* prns,
                             std::int32_t* indices, OtfChannel** channels, FailureRecord* failure) {
  const std::int32_t count = ChannelCount(epoch);
  for (std::int32_t k = 0; k < n && k < kMaxChannels; ++k) {
    std::int32_t found = -1;
    for (std::int32_t i = 1; i < count && found < 0; ++i)
      if (epoch.channels[i].prn == prns[k]) found = i;
    if (found < 0) {
      if (failure != nullptr) failure->Format(kPrnNotInEpoch, prns[k], epoch.time);
      return 1;
    }
    if (indices != nullptr) indices[k] = found;
    if (channels != nullptr) channels[k] = &epoch.channels[found];
  }
  return 0;
}

// Lists the satellites other than the base, packed without gaps, so indices[i] is needed to get
// back to the channel. With both outputs null it just counts. PRNs above kMaxGpsPrn are left out.
std::int32_t GetOtfPrns(const OtfEpoch& epoch, std::int32_t* prns, std::int32_t skipL2Missing,
                        std::int32_t* indices) {
  const std::int32_t count = ChannelCount(epoch);
  if (count < 2) return 0;
  std::int32_t found = 0;
  for (std::int32_t i = 1; i < count; ++i) {
    const OtfChannel& ch = epoch.channels[i];
    if (ch.prn > kMaxGpsPrn) continue;
    if (skipL2Missing != 0 && ch.l2Missing != 0) continue;
    if (prns != nullptr) prns[found] = ch.prn;
    if (indices != nullptr) indices[found] = i;
    ++found;
  }
  return found;
}

// The result follows the order of list1. The inner break takes the first match in list2, so a PRN
// repeated there is reported once per entry of list1.
std::int32_t MatchPrnLists(std::int32_t count1, const std::int32_t* list1, std::int32_t count2,
                           const std::int32_t* list2, std::int32_t* out, std::int32_t* index1,
                           std::int32_t* index2) {
  std::int32_t found = 0;
  for (std::int32_t i = 0; i < count1; ++i) {
    for (std::int32_t j = 0; j < count2; ++j) {
      if (list1[i] != list2[j]) continue;
      if (out != nullptr) out[found] = list1[i];
      if (index1 != nullptr) index1[found] = i;
      if (index2 != nullptr) index2[found] = j;
      ++found;
      break;
    }
  }
  return found;
}

// Swaps the new base into channel 0 and rebuilds the double differences from the single ones. If
// satellites A, B and C have 10.2, 12.5 and 9.0 cycles, changing from A to B gives A -2.3 and C
// -3.5. Returns 1, with the epoch unchanged, when the PRN is absent. Integers found against the
// old base no longer apply.
std::int32_t ChangeOtfBase(std::int32_t newBase, OtfEpoch& epoch) {
  const std::int32_t count = ChannelCount(epoch);
  if (count >= 1 && epoch.channels[0].prn == newBase) return 0;
  if (count < 2) return 1;
  std::int32_t index = -1;
  if (FindOtfChannel(epoch, newBase, &index) == nullptr) return 1;
  // The swap must precede the loop, which reads the new base's single differences from channel 0.
  // The old base takes the vacated slot and receives double differences there like any other
  // satellite.
  std::swap(epoch.channels[0], epoch.channels[index]);
  OtfChannel& base = epoch.channels[0];
  for (std::int32_t i = 1; i < count; ++i) {
    OtfChannel& ch = epoch.channels[i];
    ch.ddPrimary = ch.sdPrimary - base.sdPrimary;
    ch.ddL1 = ch.sdL1 - base.sdL1;
    ch.ddL2 = ch.sdL2 - base.sdL2;
    ch.ddIonoFree = ch.sdIonoFree - base.sdIonoFree;
  }
  // The base's own double differences are zero, as in a filled epoch.
  base.ddPrimary = 0.0;
  base.ddL1 = 0.0;
  base.ddL2 = 0.0;
  base.ddIonoFree = 0.0;
  return 0;
}

const char* GetNoiseModelName(std::int32_t code) {
  return code >= 0 && code < 4 ? kNoiseNames[code] : kUnknownNoise;
}

const char* PassFailText(std::int32_t flag) { return flag != 0 ? "PASS" : "FAIL"; }

double GpsTimeDiff(double t1, double t2) { return TimeDiffWeekWrap(t1, t2); }

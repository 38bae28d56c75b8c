// The DOP of one baseline's double-difference geometry.
#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"

namespace {

// Texts of the DOP.
constexpr const char* kFewBaselineSats =
    "Less than 4 observations, cannot compute DOP for baseline %s";
constexpr const char* kFewRows = "Too few observations, cannot compute DOP";
constexpr const char* kAtAText = "ATA formation error in making DOP";
constexpr const char* kAtClText = "ATCl formation error in making DOP";
constexpr const char* kAtClAText = "AtClA formation error in making DOP";
constexpr const char* kInvertText = "Unable to invert matrix for DOP calculation on baseline %s";

constexpr std::int32_t kDopUnknowns = 3;  // position only

}  // namespace

// DOP of the baseline's satellites (above the mask with maskFlag) against
// the base PRN, leaveOut excluded. 0, or 1 with "Less than 4 observations,
// cannot compute DOP for baseline %s" or ComputeDop's text.
FilterStatus CKalmanFilter::ComputeBaselineDop(const BaselineData& baseline, std::int32_t basePrn,
                                               std::int32_t leaveOut, std::int32_t maskFlag,
                                               std::int32_t correlated, double* dop,
                                               CMatrix* covOut) {
  std::int32_t prns[kMaxChannels];
  std::int32_t n = 0;
  if (maskFlag != 0) {
    n = GetSatsAboveMask(baseline, settings.elevMask, leaveOut, basePrn, prns, 1,
                         settings.useGlonass);
  } else {
    n = GetBaselinePrns(baseline, prns, nullptr, 0, settings.useGlonass);
  }
  if (n < kDopUnknowns) return failure.Format(kFewBaselineSats, baseline.name), kFilterError;
  return ComputeDop(baseline, basePrn, n, prns, correlated, dop, covOut);
}

// trace((At Cl A)^-1) with Cl the DD unit weight (correlated), or
// n / (n + 1) trace((At A)^-1); the unscaled inverse into covOut. 0 or 1.
FilterStatus CKalmanFilter::ComputeDop(const BaselineData& baseline, std::int32_t basePrn,
                                       std::int32_t count, const std::int32_t* prns,
                                       std::int32_t correlated, double* dop, CMatrix* covOut) {
  std::int32_t rows = 0;
  lsq.design.Resize(ambCapacity, kDopUnknowns);
  if (FormRangeRows(baseline, nullptr, basePrn, count, prns, nullptr, lsq.design, &rows, 0, 0,
                    lsq.computed) != 0)
    return kFilterError;
  if (rows < kDopUnknowns) return failure.SetText(kFewRows), kFilterError;
  if (correlated != 0) {
    const DDCorrEntry* e = GetDDCorrelation(rows);
    if (e == nullptr) return failure.SetText(kAtAText), kFilterError;
    if (lsq.atW.Multiply(lsq.design, e->unit, 1) != 0)
      return failure.SetText(kAtClText), kFilterError;
    if (lsq.inverse.Multiply(lsq.atW, lsq.design, 0) != 0)
      return failure.SetText(kAtClAText), kFilterError;
  } else if (lsq.inverse.Multiply(lsq.design, lsq.design, 1) != 0) {
    return failure.SetText(kAtAText), kFilterError;
  }
  if (lsq.inverse.InvertCholesky(0) != 0)
    return failure.Format(kInvertText, baseline.name), kFilterError;
  double trace = 0.0;
  for (std::int32_t k = 0; k < kDopUnknowns; ++k) trace += lsq.inverse(k, k);
  // The uncorrelated trace is scaled by n / (n + 1), n the row count.
  if (correlated == 0) trace *= static_cast<double>(rows) / static_cast<double>(rows + 1);
  if (dop != nullptr) *dop = trace;
  if (covOut != nullptr) covOut->Assign(lsq.inverse);
  return kFilterOk;
}

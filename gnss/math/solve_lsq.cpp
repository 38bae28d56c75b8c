/*
 * Forms the normal equations of a least-squares problem, inverts their matrix and multiplies out
 * the solution, stopping at the first step that fails. Mode 0 skips the weights and works from A
 * directly, while the other modes share one path once CL holds weights. N is used twice, first as
 * the normal matrix and then as its inverse.
 */
#include "gnss/math/solve_lsq.h"

#include "gnss/core/error_text.h"
#include "gnss/math/matrix.h"
#include "gnss/math/vector.h"

namespace {

// Failure texts of the solver.
constexpr const char* kInvertClText = "Unable to invert CL";
constexpr const char* kAtClText = "Failure to do AT * CL";
constexpr const char* kAtAText = "Failure to do AT * A";
constexpr const char* kInvertNText = "Failure to invert normal matrix";
constexpr const char* kUVectorText = "Failure to compute u-vector";
constexpr const char* kDeltaText = "Failure to compute delta-vector";
constexpr const char* kModeText = "Invalid least-squares mode";

std::int32_t Fail(const char* text, char* errorText, std::size_t errorSize) {
  FormatErrorText(errorText, errorSize, "%s", text);
  return 1;
}

}  // namespace

std::int32_t SolveLsq(const CMatrix& a, const CVector& w, CMatrix& cl, std::int32_t mode,
                      CMatrix& n, CVector& delta, char* errorText, std::size_t errorSize) {
  if (mode < 0 || mode > 2) return Fail(kModeText, errorText, errorSize);
  CMatrix atp;  // At P, n x m
  CVector u;    // At P w, length n

  // CL stays inverted even if a later step fails, so a repeated mode 2 call would start from the
  // weights, not the covariance.
  if (mode == 2 && cl.InvertCholesky(0) != 0) return Fail(kInvertClText, errorText, errorSize);
  if (mode == 0) {
    if (n.Multiply(a, a, 1) != 0) return Fail(kAtAText, errorText, errorSize);
  } else {
    if (atp.Multiply(a, cl, 1) != 0) return Fail(kAtClText, errorText, errorSize);
    if (n.Multiply(atp, a, 0) != 0) return Fail(kAtClText, errorText, errorSize);
  }
  if (n.InvertCholesky(0) != 0) return Fail(kInvertNText, errorText, errorSize);
  const std::int32_t uFailed = mode == 0 ? u.Multiply(a, w, 1) : u.Multiply(atp, w, 0);
  if (uFailed != 0) return Fail(kUVectorText, errorText, errorSize);
  // With 8 observations and 4 unknowns, N is 4 x 4 and delta has length 4.
  if (delta.Multiply(n, u, 0) != 0) return Fail(kDeltaText, errorText, errorSize);
  return 0;
}

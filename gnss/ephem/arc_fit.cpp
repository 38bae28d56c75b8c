/*
 * Turns samples into least-squares coefficients and evaluates them at later times. The Chebyshev
 * fit and both evaluators share MapToArc, so coefficients hold only for the t0 and t1 they were
 * fitted with. PolyFit instead scales x internally and undoes that in its coefficients, so
 * PolyEval takes plain x. Nothing is kept between calls.
 */
#include "gnss/ephem/arc_fit.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "gnss/core/constants.h"
#include "gnss/math/row_matrix.h"

namespace {

// x of t on [t0, t1]; false when it lies outside the arc (or is not a number).
bool MapToArc(double t0, double t1, double t, double* x) {
  const double v = 2.0 * (t - 0.5 * (t0 + t1)) / (t1 - t0);
  // The negated comparison also refuses a NaN. On the arc 0 to 100, t = 75 gives x = 2 x 25 / 100
  // = 0.5.
  if (!(v >= -kChebyshevEdge && v <= kChebyshevEdge)) return false;
  *x = v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);
  return true;
}

}  // namespace

void ChebyshevBasis(double x, std::int32_t n, double* t) {
  if (n > 0) t[0] = 1.0;
  if (n > 1) t[1] = x;
  for (std::int32_t k = 2; k < n; ++k) t[k] = 2.0 * x * t[k - 1] - t[k - 2];
}

void ChebyshevDerivBasis(double x, std::int32_t n, const double* t, double* dt) {
  if (n > 0) dt[0] = 0.0;
  if (n > 1) dt[1] = 1.0;
  // t must already hold the basis at the same x. At x = 0.5, dT2 = 2 x (0.5 x 1 + 0.5) - 0 = 2.
  for (std::int32_t k = 2; k < n; ++k) dt[k] = 2.0 * (x * dt[k - 1] + t[k - 1]) - dt[k - 2];
}

std::int32_t ChebyshevFit(double t0, double t1, const double* times, const double* values,
                          std::int32_t m, std::int32_t n, double* coefficients) {
  // With fewer samples than coefficients the normal matrix would be singular; the negated test
  // refuses NaN bounds too.
  if (n < 1 || n > m || !(t1 > t0)) return 1;
  double** normal = matrix_alloc(n, n);
  double* basis = new (std::nothrow) double[static_cast<std::size_t>(n)];
  double* rhs = new (std::nothrow) double[static_cast<std::size_t>(n)];
  std::int32_t rc = 0;
  if (normal == nullptr || basis == nullptr || rhs == nullptr) rc = 1;
  if (rc == 0) {
    matrix_zero(normal, n, n);
    for (std::int32_t j = 0; j < n; ++j) rhs[j] = 0.0;
    for (std::int32_t i = 0; i < m && rc == 0; ++i) {
      double x = 0.0;
      if (!MapToArc(t0, t1, times[i], &x)) {
        rc = 1;
        break;
      }
      ChebyshevBasis(x, n, basis);
      for (std::int32_t j = 0; j < n; ++j) {
        rhs[j] += values[i] * basis[j];
        // Only the lower triangle is summed, but the product below reads whole rows, so it relies
        // on matrix_cholesky_invert leaving a full symmetric inverse.
        for (std::int32_t k = 0; k <= j; ++k) normal[j][k] += basis[j] * basis[k];
      }
    }
  }
  if (rc == 0 && matrix_cholesky_invert(normal, n) != 0) rc = 1;
  // Coefficients are written only here, so a failed fit leaves the caller's array as it was.
  if (rc == 0) {
    for (std::int32_t j = 0; j < n; ++j) {
      double sum = 0.0;
      for (std::int32_t k = 0; k < n; ++k) sum += normal[j][k] * rhs[k];
      coefficients[j] = sum;
    }
  }
  delete[] rhs;
  delete[] basis;
  matrix_free(normal, n);
  return rc;
}

double ChebyshevEval(double t0, double t1, double t, std::int32_t n, const double* coefficients) {
  if (n < 1) return 1.0;
  double x = 0.0;
  if (!MapToArc(t0, t1, t, &x)) return 0.0;
  // The basis recurrence run along the sum: no array, any n.
  double t_prev = 1.0;  // T(k-2)
  double t_cur = x;     // T(k-1)
  double sum = coefficients[0];
  if (n > 1) sum += coefficients[1] * x;
  for (std::int32_t k = 2; k < n; ++k) {
    const double t_next = 2.0 * x * t_cur - t_prev;
    sum += coefficients[k] * t_next;
    t_prev = t_cur;
    t_cur = t_next;
  }
  return sum;
}

double ChebyshevEvalDeriv(double t0, double t1, double t, std::int32_t n,
                          const double* coefficients) {
  if (n < 1) return 1.0;
  double x = 0.0;
  if (!MapToArc(t0, t1, t, &x)) return 0.0;
  double t_prev = 1.0;
  double t_cur = x;
  double d_prev = 0.0;  // dT(k-2)
  double d_cur = 1.0;   // dT(k-1)
  double sum = n > 1 ? coefficients[1] : 0.0;
  for (std::int32_t k = 2; k < n; ++k) {
    // Both new terms are formed before anything shifts: d_next needs T(k-1), which t_cur holds
    // until the end of the pass.
    const double d_next = 2.0 * (x * d_cur + t_cur) - d_prev;
    const double t_next = 2.0 * x * t_cur - t_prev;
    sum += coefficients[k] * d_next;
    d_prev = d_cur;
    d_cur = d_next;
    t_prev = t_cur;
    t_cur = t_next;
  }
  // dx/dt = 2 / (t1 - t0).
  return 2.0 / (t1 - t0) * sum;
}

void PolyFitAddPoint(PolyNormals* normals, double x, double y, std::int32_t terms) {
  // The products reach x^(2 terms - 2), nine powers for five terms, so terms must not exceed
  // kMaxPolyTerms; PolyFit clamps it beforehand.
  double power[2 * kMaxPolyTerms - 1];
  power[0] = 1.0;
  for (int k = 1; k < 2 * terms - 1; ++k) power[k] = power[k - 1] * x;
  for (std::int32_t j = 0; j < terms; ++j) {
    normals->b[j] += y * power[j];
    for (std::int32_t k = 0; k < terms; ++k) normals->n[j][k] += power[j + k];
  }
}

std::int32_t PolyFit(const double* x, const double* y, std::int32_t m, std::int32_t max_terms,
                     double* coefficients) {
  std::int32_t terms = m < max_terms ? m : max_terms;
  if (terms > kMaxPolyTerms) terms = kMaxPolyTerms;
  if (terms < 1) return 0;
  double scale = 0.0;
  for (std::int32_t i = 0; i < m; ++i) scale = std::fmax(scale, std::fabs(x[i]));
  // When every x is zero, dividing by the maximum would give NaN, so the fit then runs unscaled.
  if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
  PolyNormals normals{};
  for (std::int32_t i = 0; i < m; ++i) PolyFitAddPoint(&normals, x[i] / scale, y[i], terms);
  double* rows[kMaxPolyTerms];
  for (int j = 0; j < kMaxPolyTerms; ++j) rows[j] = normals.n[j];
  if (matrix_cholesky_invert(rows, terms) != 0) return 0;
  double factor = 1.0;  // scale^-j turns the coefficient of (x/scale)^j into that of x^j
  for (std::int32_t j = 0; j < terms; ++j) {
    double sum = 0.0;
    for (std::int32_t k = 0; k < terms; ++k) sum += normals.n[j][k] * normals.b[k];
    // With max|x| = 100, a fitted slope of 3 per scaled unit is stored as 3 / 100 = 0.03 per unit
    // of x.
    coefficients[j] = sum * factor;
    factor /= scale;
  }
  return terms;
}

double PolyEval(double x, const double* coefficients, std::int32_t terms) {
  // The first coefficient is read even for terms = 0, so it must be set; PolyFit writes none when
  // it returns 0.
  if (terms < 2) return coefficients[0];
  // Horner's scheme.
  double sum = coefficients[terms - 1];
  for (std::int32_t k = terms - 2; k >= 0; --k) sum = sum * x + coefficients[k];
  return sum;
}

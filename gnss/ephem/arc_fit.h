// The fits of the SP3 precise arcs: Chebyshev series of a coordinate over an
// arc and a low-order polynomial of the clock, both by least squares through
// the normal equations (inverted with matrix_cholesky_invert, row_matrix.h).
//
// Chebyshev functions map a time t of [t0, t1] to x = 2 (t - (t0 + t1)/2) /
// (t1 - t0) in [-1, 1]; times whose x lies outside -1.0000001..1.0000001 are
// refused, the rest are clipped to -1..1. The series is sum c_k T_k(x).
#pragma once

#include <cstdint>

// Largest number of polynomial terms the clock fit takes.
constexpr int kMaxPolyTerms = 5;

// T_0..T_(n-1) at x: T0 = 1, T1 = x, Tk = 2 x T(k-1) - T(k-2).
void ChebyshevBasis(double x, std::int32_t n, double* t);
// dT_k/dx from the basis t: dT0 = 0, dT1 = 1, dTk = 2 (x dT(k-1) + T(k-1)) -
// dT(k-2).
void ChebyshevDerivBasis(double x, std::int32_t n, const double* t, double* dt);
// Least-squares coefficients (n of them) of the m samples (times, s; values)
// over [t0, t1]. 1 when n is 0 or above m, when t1 <= t0, a sample lies
// outside the arc or the normal matrix does not invert (or no memory); else 0.
std::int32_t ChebyshevFit(double t0, double t1, const double* times, const double* values,
                          std::int32_t m, std::int32_t n, double* coefficients);
// The series at t; 0.0 for t outside the arc; 1.0 for n = 0.
double ChebyshevEval(double t0, double t1, double t, std::int32_t n, const double* coefficients);
// Its time derivative, 2 / (t1 - t0) sum c_k dT_k(x) (per second); 0.0
// outside the arc; 1.0 for n = 0.
double ChebyshevEvalDeriv(double t0, double t1, double t, std::int32_t n,
                          const double* coefficients);

// The normal equations of a polynomial fit: N = sum x^(j+k), b = sum y x^j.
// Each fit has its own, so that fits are re-entrant.
struct PolyNormals {
  double n[kMaxPolyTerms][kMaxPolyTerms];
  double b[kMaxPolyTerms];
};
// Adds one sample (x, y) to the first `terms` rows and columns.
void PolyFitAddPoint(PolyNormals* normals, double x, double y, std::int32_t terms);
// Coefficients c_0.. of sum c_k x^k fitted to the m samples, with terms =
// min(m, max_terms, kMaxPolyTerms). The fit runs in x / max|x| and the
// coefficients are scaled back, so that the normal matrix stays balanced
// (unscaled, x of 21600 s spans 10^34 between its corners). Result: the
// number of terms used, 0 on failure (no samples, the normal matrix does not
// invert).
std::int32_t PolyFit(const double* x, const double* y, std::int32_t m, std::int32_t max_terms,
                     double* coefficients);
// sum c_k x^k over `terms` terms (c_0 alone for fewer than 2).
double PolyEval(double x, const double* coefficients, std::int32_t terms);

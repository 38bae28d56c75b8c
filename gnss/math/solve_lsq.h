// Weighted least squares by the normal equations.
#pragma once

#include <cstddef>
#include <cstdint>

class CMatrix;
class CVector;

// Solves A delta ~ w with the weight P:
//   mode 0: P = identity;  mode 1: P = CL (weight matrix, m x m);
//   mode 2: P = CL inverse (CL the observation covariance; CL is inverted in
//           place, so the caller's matrix changes).
// A is the design matrix (m x n), w the misclosures (length m). On success N
// holds (At P A) inverse (n x n, the parameters' cofactor matrix) and delta
// = N At P w (length n). Returns 0, or 1 with one of the texts
//   "Unable to invert CL", "Failure to do AT * CL", "Failure to do AT * A",
//   "Failure to invert normal matrix", "Failure to compute u-vector",
//   "Failure to compute delta-vector", "Invalid least-squares mode"
// copied (bounded, zero-terminated) into errorText when it is not null.
std::int32_t SolveLsq(const CMatrix& a, const CVector& w, CMatrix& cl, std::int32_t mode,
                      CMatrix& n, CVector& delta, char* errorText, std::size_t errorSize);

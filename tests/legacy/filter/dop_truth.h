// DD_DOP and the DOPs formed independently of the engine's matrix routines:
// the correlation pattern's inverse in closed form, C^-1 = 2 (I - 11t /
// (n + 1)), and 3 x 3 inverses by cofactors.
#pragma once

namespace legacy_test {

// inv = m^-1 by cofactors.
inline void Invert3(const double m[3][3], double inv[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  }
}

// (At C^-1 A)^-1 (into dd) and (At A)^-1 (into plain) of n rows.
inline void DopInverses(const double (*A)[3], int n, double dd[3][3], double plain[3][3]) {
  double W[3][3], N[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      double sum = 0.0, col_r = 0.0, col_k = 0.0;
      for (int j = 0; j < n; ++j) {
        sum += A[j][r] * A[j][k];
        col_r += A[j][r];
        col_k += A[j][k];
      }
      W[r][k] = 2.0 * (sum - col_r * col_k / (n + 1));
      N[r][k] = sum;
    }
  }
  Invert3(W, dd);
  Invert3(N, plain);
}

}  // namespace legacy_test

// Three-component vectors held as double[3]: earth-centred positions and
// velocities, lines of sight. Each operation is written in one fixed order
// of operations (left to right, as below), so that every caller forms the
// same bits from the same inputs. The difference and the dot product are
// defined here, so that the satellite and filter computations that call them
// per satellite and epoch form them in place rather than through a call.
#pragma once

// out = a - b, component by component (out may be a or b).
inline void Difference3(const double a[3], const double b[3], double out[3]) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

// a . b = a0 b0 + a1 b1 + a2 b2.
inline double Dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// |a - b| = sqrt(dx dx + dy dy + dz dz) with d = a - b; m for positions in m.
// The same either way round, since only the squares enter.
double EcefDistance(const double a[3], const double b[3]);

// |a - b| by std::hypot, which scales the components against overflow; its
// last bit can differ from EcefDistance, so each caller keeps the form its
// results were made with.
double EcefHypotDistance(const double a[3], const double b[3]);

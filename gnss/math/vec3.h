// Three-component vectors held as double[3]: earth-centred positions and
// velocities, lines of sight. Each operation is written in one fixed order
// of operations (left to right, as below), so that every caller forms the
// same bits from the same inputs.
#pragma once

// out = a - b, component by component (out may be a or b).
void Difference3(const double a[3], const double b[3], double out[3]);

// a . b = a0 b0 + a1 b1 + a2 b2.
double Dot3(const double a[3], const double b[3]);

// |a - b| = sqrt(dx dx + dy dy + dz dz) with d = a - b; m for positions in m.
// The same either way round, since only the squares enter.
double EcefDistance(const double a[3], const double b[3]);

// |a - b| by std::hypot, which scales the components against overflow; its
// last bit can differ from EcefDistance, so each caller keeps the form its
// results were made with.
double EcefHypotDistance(const double a[3], const double b[3]);

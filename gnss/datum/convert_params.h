// Similarity transformations of earth-centred coordinates by a conversion's
// parameter set (3, 7 or 10 parameters).
#pragma once

#include <cstdint>

#include "gnss/datum/datum_records.h"

// out = m x + m V + m R + T for the earth-centred input x (m), with only the
// components present in params.flags:
//   R = k (ry z - rz y, rz x - rx z, rx y - ry x)    rotation by the small angles
//                                                    (arc-seconds; k rad per arc-second,
//                                                    negated when rotation_sign is set)
//   V = d (rate x x) in the same form, d = (epoch - ref_year) k, the rates'
//       rotation accumulated since the reference year; only for week >= 0
//       (a week below 500 counts 1024 more) and 1980 < epoch < 2100, the epoch
//       being the decimal year of the start of the GPS week
//   m = 1 + scale 1e-6                               (scale in ppm)
//   T = (dx, dy, dz)                                 (m)
// Without any component the output is the input. in and out may alias.
void ApplyConvertParams(const ConvertParams& params, const double in[3], double out[3],
                        std::int32_t week);

// The parameters of the reverse conversion (to first order): negated offsets
// and scale, the angles and rates with the rotation sense reversed, the
// reference year kept. in and out may alias.
void InvertConvertParams(const ConvertParams& in, ConvertParams* out);

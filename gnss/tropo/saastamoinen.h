// The two tabulated correction terms of the Saastamoinen tropospheric delay
// model: B (mbar), which multiplies tan^2 z, and delta R (m), the residual
// bending term at large zenith angles. Both tables are interpolated linearly.
#pragma once

// B at the height (m): 1.156 below 0 km, linear in the table from 0 to 15 km,
// 0.0 at 15 km and above (and for a height that is not a number).
double SaastamoinenB(double height);

// delta R (m) at the height (m) and the elevation (rad). The table has the
// heights 0 .. 20 km and the zenith angles 0 .. 90 degrees (z = 90 - E):
//   height and zenith inside : bilinear;
//   height outside (below 0 the 0 km column, above 20 the 20 km column),
//   zenith inside            : linear in zenith in that column;
//   zenith outside (below 0 the 0 degree row, above 90 the 90 degree row),
//   height inside            : linear in height in that row;
//   neither inside (or a value that is not a number): 0.0.
double SaastamoinenDeltaR(double height, double elevation);

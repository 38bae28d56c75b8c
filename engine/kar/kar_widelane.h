// The free functions of the KAR widelane conversion (kar_widelane.cpp);
// the conversion itself is a CKar member.
#pragma once

#include <cstdint>

// L1 integer of a widelane integer `nw` from the DD L1 and widelane phases
// (cycles): x = f1 (nw + phiw) / (f1 - f2) - phi1, rounded half away from
// zero into `n1`.
void WidelaneToL1Integer(double phi1, double phiw, std::int32_t nw, std::int32_t& n1);
// Split tolerance (cycles) of a baseline of `km`: 0.4 up to 5 km, falling
// linearly to 0.3 at 20 km, 0.3 beyond.
double KarSplitTolerance(double km);

// An antenna phase-centre profile and its elevation-dependent corrections.
#pragma once

#include <cstdint>

constexpr int kAntennaNameSize = 32;     // AntID, Date, Source, RefPoint: 31 characters and a zero
constexpr int kAntennaDescSize = 80;     // Desc: 79 characters and a zero
constexpr int kAntennaMaxCorrRows = 32;  // correction rows of one profile

// Where a profile came from.
constexpr std::int32_t kAntennaOriginGeneric = 0;  // the built-in generic profile
constexpr std::int32_t kAntennaOriginMaker = 1;    // MANUFACT.ADF
constexpr std::int32_t kAntennaOriginUser = 2;     // USER.ADF

struct AntennaProfile {
  char AntID[kAntennaNameSize];  // the profile's name (blanks allowed)
  char Desc[kAntennaDescSize];
  std::int32_t Numtests;
  char Date[kAntennaNameSize];
  char Source[kAntennaNameSize];
  char RefPoint[kAntennaNameSize];  // the reference point
  double HzDist;
  double L1Offset[3];
  double L2Offset[3];
  std::int32_t NumCorr;  // correction rows in use, 0 .. 32
  // Row: elevation (degrees), then two corrections (mm); the third column
  // belongs to the primary carrier, the second to L2.
  double Corr[kAntennaMaxCorrRows][3];
  std::int32_t origin;    // kAntennaOrigin...
  std::int32_t modified;  // non-zero once changed since loading
};

// The profile's phase-centre corrections at an elevation (degrees), in m:
// both 0 for a null profile, the generic profile (origin 0) or fewer than
// two rows. Otherwise the first pair of consecutive rows i, i + 1 with
// different elevations and e(i) <= elevation <= e(i + 1) (rows ascending in
// elevation) gives, interpolated linearly at the elevation,
//   l1 = third column * 0.001, l2 = second column * 0.001   (mm to m);
// without such a pair (outside the rows) both stay 0.
void GetAntennaElevCorrection(const AntennaProfile* profile, double elevation, double* l1,
                              double* l2);

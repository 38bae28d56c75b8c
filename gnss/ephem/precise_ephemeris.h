// SP3 precise ephemerides: the records of the precise data held by the
// ephemeris store (CEphemeris, ephemeris_store.h) and the free functions of
// loading: several SP3 files joined through a temporary file, the line copy,
// and the table of satellites whose precise values get the radial offset.
//
// An SP3 file (versions a, b, c, d) is read for its epoch lines ("*  yyyy mm
// dd hh mm ss.ssssssss") and its GPS position lines ("PGnn x y z clock", km
// and microseconds; "P  n" in SP3-a). Lines of other systems, velocity lines
// ("V"), correlation lines ("EP", "EV") and header lines are passed over.
// Per PRN the epochs are cut into arcs (at a missing epoch, a gap of more
// than kPreciseMaxGap, kPreciseArcLength after the arc's start, a week
// rollover); each arc is fitted once (arc_fit.h) and the tabulated epochs are
// dropped. Times are absolute GPS seconds (week x 604800 + seconds of week).
//
// Members of CEphemeris: LoadPreciseEphemeris, ReadSP3, BuildPreciseArcs,
// FormArcs, CloseArc, FitArc (precise_load.cpp, precise_arcs.cpp), FindArc,
// GetPreciseClock, GetPrecisePosVel, FreePrecise (precise_lookup.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

#include "gnss/core/constants.h"

class CEphemeris;

// Format word of the precise loaders.
constexpr std::int32_t kPreciseFormatSp3 = 1;

// Flags of a PreciseEntry.
constexpr std::int16_t kPreciseHasPosition = 1;
constexpr std::int16_t kPreciseHasClock = 2;

// Largest Chebyshev series of an arc and largest clock polynomial (the
// tuning of the arcs: gnss/core/constants.h, "SP3 precise ephemerides").
constexpr int kMaxArcCoefficients = 20;
constexpr int kMaxArcClockTerms = 3;

// One satellite of one epoch.
struct PreciseEntry {
  std::int16_t prn;    // 0: the satellite is absent from the epoch
  std::int16_t flags;  // kPreciseHasPosition, kPreciseHasClock
  double x;            // m, earth-fixed
  double y;            // m
  double z;            // m
  double clock;        // s
};

// One epoch line of the file with its satellites, indexed by PRN.
struct PreciseEpoch {
  double seconds_of_week;  // s
  std::int32_t week;       // full GPS week
  double time;             // absolute GPS seconds
  PreciseEntry sat[kPrnSlots];
};

// One arc of one PRN, fitted once: Chebyshev series of x, y, z over [t0, t1]
// and a clock polynomial in (t - t0).
struct PreciseArc {
  std::int16_t prn;
  std::int16_t num_coefficients;  // of each Chebyshev series, <= kMaxArcCoefficients
  std::int16_t num_clock_terms;   // <= kMaxArcClockTerms
  std::int16_t num_epochs;
  std::int16_t valid;  // 1 fitted and usable
  double span;         // s, t1 - t0
  // Indices of the first and last epoch in the epoch array, used only while
  // fitting (the epochs are dropped after it).
  std::int32_t first_epoch;
  std::int32_t last_epoch;
  double t0;  // absolute GPS s, first epoch
  double t1;  // absolute GPS s, last epoch
  double cx[kMaxArcCoefficients];
  double cy[kMaxArcCoefficients];
  double cz[kMaxArcCoefficients];
  double clock[kMaxArcClockTerms];  // s, s/s, s/s^2
  std::int32_t num_fitted;          // sample epochs of the fit
  double rms_x;                     // m, fit residuals
  double rms_y;                     // m
  double rms_z;                     // m
  double rms_clock;                 // s
};

// 1 when the PRN is one of the 22 of the radial offset table (1-10, 15, 17,
// 21-27, 29-31 without 28), else 0.
std::int32_t HasRadialOffset(std::int32_t prn);

// Copies every line of `in` (read in pieces of up to 499 characters) that
// does not begin with "EOF" to `out`; a last line without a newline gets one.
// 0 copied, 1 write failure, -1 no memory.
std::int32_t CopySp3Lines(std::FILE* in, std::FILE* out);

// Joins `count` SP3 files, in the order given, into one temporary file
// ("CombinedSP3_XXXXXX.tmp" in the system's temporary folder, created
// exclusively), ending it with one "EOF" line, and loads that with
// store.LoadPreciseEphemeris(path, format). The temporary file is removed on
// every path. Messages reach the store's message function (time -1.0);
// failures leave their text in the store's message text. Results: 0 loaded;
// 1 no temporary folder; -1 the temporary file cannot be made, a file does
// not open ("Error opening file %s"), a write fails ("Error disk full"), no
// memory, or the load fails (its own text).
std::int32_t LoadMultiplePreciseEphemeris(CEphemeris& store, std::int32_t count,
                                          const char* const* files, std::int32_t format);

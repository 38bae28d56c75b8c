// SinglePoint: the container of single-point (one receiver, code only)
// positioning that the data set carries: its own ephemeris store, ionosphere
// maps, clock store, datum library and work matrices. This engine builds it,
// sets its defaults and frees it with the data set; it loads and opens
// nothing and no processing step reads it.
#pragma once

#include <cstdint>

#include "gnss/core/failure_record.h"
#include "gnss/corr/precise_clock.h"
#include "gnss/datum/datum_library.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ionex/ionex.h"
#include "gnss/math/matrix.h"

constexpr std::size_t kSpNameSize = 32;
constexpr std::size_t kSpFileNameSize = 256;

// The object's settings: three tuning numbers, the datum, the solution mode
// and the orbit output file name, which nothing here opens.
struct SpSettings {
  double values[3];
  char datum[kSpNameSize];
  char mode[kSpNameSize];
  char orbitFile[kSpFileNameSize];
  std::int32_t reserved[6];
  std::int32_t finalFlag;
};

class SinglePoint {
 public:
  // Members built, then Reset and Alloc; the object's reasons go into
  // `record`, the run's failure record, which outlives it.
  explicit SinglePoint(FailureRecord& record);
  ~SinglePoint();  // Free
  SinglePoint(const SinglePoint&) = delete;
  SinglePoint& operator=(const SinglePoint&) = delete;

  // Sizes the four work matrices (24 x 4, 4 x 4, 4 x 4, 4 x 4). 0, or 1 with
  // "Not enough memory for SinglePoint class" in the failure record.
  std::int32_t Alloc();
  // Run state cleared, settings defaults, the WGS84 datum of the own library
  // and its best conversion looked up.
  void Reset();
  // Frees the matrices and the members' contents, then Reset.
  void Free();

  FailureRecord& failure;  // the run's, not owned
  CEphemeris ephemeris;
  cIonex ionex;
  cPreciseClock clocks;
  CDatumLibrary datums;
  SpSettings settings;
  std::int32_t epochCount;       // run state: epochs solved
  const DatumRecord* wgs84;      // the own library's WGS84 datum
  const ConvertRecord* toWgs84;  // its best conversion to WGS84 (null when none)
  DatumRecord wgs84Copy;
  CMatrix design;   // 24 x 4
  CMatrix normal;   // 4 x 4
  CMatrix inverse;  // 4 x 4
  CMatrix work;     // 4 x 4

 private:
  void InitSpSettings();
};

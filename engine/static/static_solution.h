// The record of one static solution: the accumulator of the current static
// occupation (in the run context), or a fixed-static session's result. It
// lives with the fixed-static sessions that hold it, below the run context
// and the output that writes it.
#pragma once

#include <cstddef>
#include <cstdint>

struct StaticSessRec;

constexpr std::size_t kSolutionTypeNameSize = 32;

struct StaticSolutionRec {
  std::uint32_t present;  // 0 empty, 1 holds a solution
  double startTime;       // s of GPS week
  double endTime;         // s of GPS week
  std::uint32_t startWeek;
  std::uint32_t endWeek;
  std::int32_t epochCount;        // negative: not counted (no "NumEpochs:" line)
  double remoteLatitude;          // degrees, ground mark (antenna height removed)
  double remoteLongitude;         // degrees
  float remoteHeight;             // m, ellipsoidal
  double masterLatitude;          // degrees, ground mark
  double masterLongitude;         // degrees
  float masterHeight;             // m, ellipsoidal
  double baseline[3];             // m, earth-centred, remote minus master
  double covariance[9];           // m^2, earth-centred position covariance, row by row
  std::uint32_t averagesPending;  // 1 while the three fields below hold sums
  std::int32_t averageCount;      // epochs summed into them
  double ddDop;                   // sum or average
  double pdop;                    // sum or average
  double satellites;              // sum or average of the satellites above the mask
  std::int32_t quality;           // 1..6
  char solutionType[kSolutionTypeNameSize];
  std::uint32_t fixed;  // 0 float, 1 fixed-static
  double rms;           // m
  std::uint32_t rmsPassed;
  double reliability;  // ratio of RMS values; 0 or less: none
  std::uint32_t reliabilityPassed;
  const StaticSessRec* session;  // the occupation's session, or null
};

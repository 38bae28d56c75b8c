// cScan: the first and last epoch of a correction file, for the alternate
// correction-file table.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kScanTextSize = 256;

// Kinds of file the scanner knows.
constexpr std::int32_t kScanEpp = 1;    // broadcast ephemeris file (.epp)
constexpr std::int32_t kScanIonex = 2;  // IONEX maps
constexpr std::int32_t kScanClock = 3;  // RINEX clock file
constexpr std::int32_t kScanSp3 = 4;    // SP3 precise ephemeris

class cScan {
 public:
  cScan() { message_text_[0] = '\0'; }

  // Start and end (full GPS s) of the file:
  //   EPP:   loaded into a store of its own; the span of its GPS records
  //          (smallest key - 3600 s .. largest key + 3600 s);
  //   IONEX: opened by a reader of its own; first and last map epoch;
  //   clock: added to a store of its own; its first and last epoch, at
  //          least one epoch ("Error getting time range");
  //   SP3:   the epochs that hold at least one GPS position line (a "P"
  //          line with satellite id "G01" or " 1" in columns 2-4 and four
  //          numbers, not all-zero coordinates); at least two epochs
  //          ("Error invalid file format").
  // 0, or -1 with the text set ("Unkown file type" for another kind, or the
  // text of the store or reader that failed).
  std::int32_t iGetTimeRange(const char* name, std::int32_t kind, double* start, double* end);

  const char* MessageText() const { return message_text_; }

 private:
  std::int32_t iGetTimeRangeSP3(const char* name, double* start, double* end);

  char message_text_[kScanTextSize];
};

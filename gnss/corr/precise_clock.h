// cPreciseClock: a store of GPS satellite clock values from RINEX clock files.
//
// Up to 12 files are added; each header is checked and the file's first and
// last epoch found. Loading reads the GPS satellite clock records ("AS" lines
// with "G" in column 4) of all files into one array of epoch records, the
// files taken in order of their start.
//
// Columns (0-based, inclusive). Versions 2.00 and 3.00-3.02: labels from
// column 60; PRN 4-5, year 8-11, month 13-14, day 16-17, hour 19-20, minute
// 22-23, seconds 25-33, clock 40-58. Version 3.04 and later (the version in
// columns 0-8 of the first line) widens the names to nine characters: labels
// from column 65; PRN 4-5, year 13-16, month 18-19, day 21-22, hour 24-25,
// minute 27-28, seconds 30-38, clock 45-63. Times are full GPS seconds
// (full week x 604800 + seconds of week).
//
// Results: 0 success, -1 failure with the reason in the message text, which
// goes to the message function with the time -1.0 (as every message does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"

constexpr std::int32_t kMaxClockFiles = 12;
constexpr std::size_t kClockTextSize = 256;
constexpr std::size_t kClockNameSize = 256;  // file names: at most 255 characters
// Header failures that the header check sends itself after an engine start.
constexpr std::int32_t kMaxClockHeaderReports = 10;

struct ClockFileEntry {
  std::int32_t epoch_count;
  double start;  // full GPS s
  double end;    // full GPS s
  char file_name[kClockNameSize];
};

// One epoch of clock values. The fields keep their natural alignment (no
// packing), so that references to them are sound.
struct ClockEpochRecord {
  double time;  // full GPS s
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
  std::int32_t hour;
  std::int32_t minute;
  double seconds;
  std::uint8_t present[kMaxGpsPrn + 1];  // by PRN 1..32; index 0 stays empty
  double clock[kMaxGpsPrn + 1];          // s, by PRN, as read
};

class cPreciseClock {
 public:
  cPreciseClock();
  ~cPreciseClock();
  cPreciseClock(const cPreciseClock&) = delete;
  cPreciseClock& operator=(const cPreciseClock&) = delete;

  // Marks the file table in use (it lives in the store, so nothing can fail
  // here); every call sets the record total to 0.
  void Allocate();
  // Frees the records; record total 0.
  void ClearData();
  // Frees table and records; counts and the allocated flag 0.
  void Free();

  // Adds a file: its header checked, its epochs counted, its first and last
  // epoch found. 0 ("Clock file added %s"), or -1: "Error Maximum number of
  // files that can be used is %i" (12), "Error opening file %s", "%s missing
  // clock data type AS (Analysis Satellite).", "Error reading CLK header %s
  // missing records" (a name over 255 characters is refused as not opened).
  std::int32_t iAddFile(const char* name);
  // Reads the GPS clock values of the added files, sorted by their start,
  // into one record array (indices running on across files). 0 ("Number of
  // clk epochs loaded = %d"); -1 without a message when the files hold no
  // epoch, else "Error allocating memory in iLoadData", "Error opening file
  // %s" or a header failure.
  std::int32_t iLoadData();
  // Epoch count, start and end of the added file of exactly this name. 0, or
  // -1 with "Not able to find file %s.  File may not be loaded".
  std::int32_t iGetTimeRange(const char* name, std::int32_t* epoch_count, double* start,
                             double* end);

  void SetMessageFunc(MessageHookType function) { message_func_ = function; }
  const char* MessageText() const { return message_text_; }
  std::int32_t FileCount() const { return file_count_; }
  const ClockFileEntry* File(std::int32_t i) const;
  std::int32_t RecordTotal() const { return record_total_; }
  const ClockEpochRecord* Records() const { return records_.get(); }

 private:
  // The message text, then the message function with -1.0.
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

  char message_text_[kClockTextSize];
  MessageHookType message_func_;
  ClockFileEntry files_[kMaxClockFiles];
  std::int32_t file_count_;
  std::unique_ptr<ClockEpochRecord[]> records_;
  std::int32_t record_total_;
  std::uint32_t allocated_;
};

// The count of header failures sent by the header check back to 0; each
// engine's start calls it.
void ResetClockHeaderFailures();

// CSatResid: a baseline's two satellite residual files (carrier phase and
// C/A code), one comma-separated row per epoch with one column per PRN of
// the baseline's master raw file, and the values of the current row.
//
// File name: the output base name with the extension ".%c%c%d" ('f' forward
// or 'r' reverse, 'l' phase or 'c' code, the baseline number from 1).
//   "$SATRESID <Phase|Code> <name> TALVO32 Ver7.00"
//   "Time,Week,<prn>,<prn>,..."
//   "<time %.2lf>,<week>,<value>,..."   value %.4lf (phase) or %.2lf (code),
//                                       "0" for a PRN without a value
#pragma once

#include <cstdint>
#include <cstdio>

class RvxClass;
struct DataSetLog;

constexpr int kSatResidNameSize = 64;

struct SatResidEntry {
  std::int32_t prn;
  std::int32_t obsCount;    // the raw file's indexed observations of the PRN
  std::int32_t valueCount;  // values stored in the current row (0 = none)
  double phase;             // m
  double code;              // m
};

class CSatResid {
 public:
  CSatResid() { Reset(); }
  ~CSatResid() { Close(); }
  CSatResid(const CSatResid&) = delete;
  CSatResid& operator=(const CSatResid&) = delete;

  // Clears the file pointers, the index, the name and the entries (frees
  // nothing).
  void Reset();
  // Closes both files, frees the entries, Reset.
  void Close();
  // What Open answers.
  enum OpenResult : int {
    kOpened = 0,
    kNoEntries = 1,   // the file is not scanned, observed nothing, or no memory
    kNotCreated = 2,  // a file could not be opened (the object is closed)
  };
  // Keeps index, direction (> 0 forward, 0 reverse) and the name (blanks as
  // '_'); builds one entry per PRN 1..71 that the scanned raw file observed
  // and opens the phase file, then the code file.
  OpenResult Open(const char* baseName, const RvxClass& reader, std::int32_t direction,
                  std::int32_t index, const char* name);
  // Stores the residual (m) of the PRN as code (code != 0) or phase value of
  // the current row; a PRN without an entry logs "MissingPRNinAddValue".
  void AddValue(std::int32_t prn, std::int32_t code, double value);
  // Empties the current row.
  void ClearValues();
  // Writes the current row (epoch time s of week, GPS week) to the open
  // files, the code file first.
  void WriteValues(double time, std::int32_t week);
  // The entry of the PRN, or null.
  SatResidEntry* FindPrn(std::int32_t prn);

  // Where the messages go (the data set's log); may stay null.
  void SetLog(const DataSetLog* log) { log_ = log; }

  std::FILE* phaseFile;
  std::FILE* codeFile;
  std::int32_t index;
  char name[kSatResidNameSize];
  std::int32_t direction;
  std::int32_t entryCount;
  SatResidEntry* entries;

 private:
  int OpenFile(const char* baseName, std::int32_t code);
  void WriteRow(std::FILE* file, std::int32_t code, double time, std::int32_t week);
  const DataSetLog* log_ = nullptr;
};

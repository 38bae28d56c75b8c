// The alternate correction-file table: further broadcast ephemeris files
// (.epp), SP3 precise ephemerides, RINEX clock files and IONEX maps that a
// run uses besides each station's .epp file, at most 12, in the order added.
//
// The configuration line: ALT_FILE = file type state, the file name with '*'
// (or a backquote) for each blank, the type one of "EPP", "SP3", "CLK",
// "ION" (any case), the state DISABLE or OFF (any case) for a disabled entry,
// any other word for an enabled one. Failures leave their text in the
// library's last-error text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gnss/core/last_error.h"

class CEphemeris;
class cPreciseClock;
class cIonex;

constexpr std::int32_t kMaxAltFiles = 12;
constexpr std::size_t kAltFileNameSize = 256;  // at most 255 characters
// At most this many SP3 files are joined and loaded.
constexpr std::int32_t kMaxAltSp3Files = 6;

// Types of an entry.
constexpr std::int32_t kAltFileEpp = 0;  // broadcast ephemeris
constexpr std::int32_t kAltFileSp3 = 1;  // precise ephemeris
constexpr std::int32_t kAltFileClk = 2;  // RINEX clock
constexpr std::int32_t kAltFileIon = 3;  // IONEX maps

struct AltFileEntry {
  char file_name[kAltFileNameSize];  // blanks decoded
  std::int32_t type;                 // kAltFileEpp .. kAltFileIon
  std::int32_t enabled;              // 1 enabled, 0 disabled
  std::int32_t time_range_valid;     // 1 after a successful probe
  double start;                      // full GPS s of the first epoch, 0 when not probed
  double end;                        // full GPS s of the last epoch
};

struct AltFileTable {
  std::int32_t count;  // 0..12
  AltFileEntry entries[kMaxAltFiles];
};

// Count 0, every entry zero.
void ClearAltFiles(AltFileTable* table);
// The whole table, entries and count.
void CopyAltFiles(AltFileTable* destination, const AltFileTable* source);
// Appends an entry (cleared, then name, type and enabled flag) and with
// `probe` set reads its time span (ProbeAltFileTimeRange). 0; 1 when the
// table holds 12 entries ("Too many alternate files, no more can be added")
// or the name has more than 255 characters (refused, not cut); nothing added.
std::int32_t AddAltFile(AltFileTable* table, const char* file_name, std::int32_t type,
                        std::int32_t enabled, std::int32_t probe);
// The values of an ALT_FILE line (the file name is decoded in place). 0, or
// 1: fewer than 3 values ("Invalid usage of command %s" with ALT_FILE), a
// full table ("Too many alternate files, only %d permitted"), an unknown type
// word ("Invalid type (%s) for alternate file %s"), an over-long name.
std::int32_t ParseAltFileCommand(std::int32_t count, char** values, AltFileTable* table,
                                 std::int32_t probe);
// "ALT_FILE = %s %s %s\n": the name with '*' for blanks, the type word and
// ENABLE or DISABLE, into `text` of `size` bytes (cut to fit). An entry of
// another type gives an empty text.
void WriteAltFileCommand(char* text, std::size_t size, const AltFileEntry& entry);
// The entry's time span by the scanner (kinds: EPP 1, SP3 4, CLK 3, ION 2):
// start, end and the valid flag on success; all cleared otherwise.
void ProbeAltFileTimeRange(AltFileEntry* entry);
// Entries of the type, only the enabled ones with `enabled_only` set.
std::int32_t CountAltFiles(const AltFileTable* table, std::int32_t type, std::int32_t enabled_only);
// "EPP/broadcast", "Precise Ephemeris", "Precise Clock", "IONEX Model",
// "Unknown": constant texts, valid for the whole run.
const char* GetAltFileTypeName(std::int32_t type);

// Loads the enabled entries by type, in the order EPP, SP3, CLK, ION, into
// the stores that are given (each may be null; a type whose store is absent
// is skipped): EPP files added to the ephemeris store, the first 6 SP3 files
// joined and loaded (one alone loaded directly), CLK files added to the clock
// store and its data loaded, ION files added to the IONEX model. With a
// message function, it is installed in the stores, the model and its 24
// readers, and receives "Processing %s files:" per type and "  Loading %s..."
// per file (time -1.0). 0, or 1 at the first failing file with the store's
// text in the last-error text.
std::int32_t LoadAltFiles(const AltFileTable* table, CEphemeris* ephemeris, cPreciseClock* clock,
                          cIonex* ionex, MessageHookType message);

// LoadAltFiles: the enabled alternate files into their stores, by type.
#include <cstdarg>
#include <cstdint>

#include "gnss/core/error_text.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/corr/precise_clock.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/precise_ephemeris.h"
#include "gnss/ionex/ionex.h"

namespace {

constexpr char kProcessing[] = "Processing %s files:";
constexpr char kLoading[] = "  Loading %s...";
constexpr char kSp3Left[] = "  Precise ephemeris file %s not loaded (at most 6)";

// This order drives the outer loop of LoadAltFiles, so the order of the table counts only among
// entries of one type.
constexpr std::int32_t kLoadOrder[] = {kAltFileEpp, kAltFileSp3, kAltFileClk, kAltFileIon};

// A message of the loader to the message function (when given), time -1.0.
__attribute__((format(printf, 2, 3))) void Send(MessageHookType function, const char* format, ...) {
  if (function == nullptr) return;
  char text[kLastErrorSize];
  std::va_list args;
  va_start(args, format);
  VFormatErrorText(text, sizeof text, format, args);
  va_end(args);
  function(-1.0, text);
}

// The failing store's text into the last-error text; 1.
std::int32_t Failed(const char* text) {
  SetLastErrorText(text);
  return 1;
}

// EPP and SP3 share the ephemeris store. The default branch stands for IONEX, the one type of
// kLoadOrder not named above it.
bool StorePresent(std::int32_t type, const CEphemeris* ephemeris, const cPreciseClock* clock,
                  const cIonex* ionex) {
  switch (type) {
    case kAltFileEpp:
    case kAltFileSp3:
      return ephemeris != nullptr;
    case kAltFileClk:
      return clock != nullptr;
    default:
      return ionex != nullptr;
  }
}

}  // namespace

// Each type gets one pass over the table, then its joined load if it has one. The first failure
// returns at once, and nothing here takes back what earlier files have already put into the
// stores.
std::int32_t LoadAltFiles(const AltFileTable* table, CEphemeris* ephemeris, cPreciseClock* clock,
                          cIonex* ionex, MessageHookType message) {
  if (table->count == 0) return 0;
  // Installed before the first file is added, so that messages sent during loading reach the
  // function; with null the stores keep the function they had.
  if (message != nullptr) {
    if (ephemeris != nullptr) ephemeris->SetMessageFunc(message);
    if (clock != nullptr) clock->SetMessageFunc(message);
    if (ionex != nullptr) {
      ionex->SetMessageFunc(message);
      for (std::int32_t i = 0; i < kMaxIonexFiles; ++i) ionex->Reader(i)->SetMessageFunc(message);
    }
  }
  for (const std::int32_t type : kLoadOrder) {
    // Tested before the heading is sent, so a skipped type produces no message.
    if (CountAltFiles(table, type, 1) == 0 || !StorePresent(type, ephemeris, clock, ionex))
      continue;
    Send(message, kProcessing, GetAltFileTypeName(type));
    // These pointers refer to the names inside the table's entries, so the table must stay
    // unchanged until the SP3 load after the loop.
    const char* sp3_names[kMaxAltSp3Files] = {};
    std::int32_t sp3_count = 0;
    std::int32_t clock_files = 0;
    for (std::int32_t i = 0; i < table->count && i < kMaxAltFiles; ++i) {
      const AltFileEntry& entry = table->entries[i];
      if (entry.type != type || entry.enabled == 0) continue;
      const char* name = entry.file_name;
      if (type == kAltFileEpp) {
        // EPP files are read one at a time, here without a "Loading" message of their own.
        if (ephemeris->LoadEppFile(name, 0) != 0) return Failed(ephemeris->MessageText());
      } else if (type == kAltFileSp3) {
        // Only the first six are joined; each one left out is named.
        if (sp3_count == kMaxAltSp3Files) {
          // With 8 enabled SP3 files the count stops at 6, and the seventh and eighth are each
          // reported and passed over; that is no failure.
          Send(message, kSp3Left, name);
          continue;
        }
        Send(message, kLoading, name);
        sp3_names[sp3_count++] = name;
      } else if (type == kAltFileClk) {
        Send(message, kLoading, name);
        if (clock->iAddFile(name) != 0) return Failed(clock->MessageText());
        ++clock_files;
      } else {
        Send(message, kLoading, name);
        if (ionex->iAddFile(name) != 0) return Failed(ionex->MessageText());
      }
    }
    if (sp3_count >= 2) {
      if (LoadMultiplePreciseEphemeris(*ephemeris, sp3_count, sp3_names, kPreciseFormatSp3) != 0)
        return Failed(ephemeris->MessageText());
    } else if (sp3_count == 1) {
      if (ephemeris->LoadPreciseEphemeris(sp3_names[0], kPreciseFormatSp3) != 0)
        return Failed(ephemeris->MessageText());
    }
    // The clock files are first all added, then loaded by a single call; without an added file the
    // call is left out.
    if (clock_files > 0 && clock->iLoadData() != 0) return Failed(clock->MessageText());
  }
  return 0;
}

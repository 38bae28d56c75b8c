/*
 * Builds, defaults and empties the single-point container; no position is computed here. The
 * constructor runs Reset and then Alloc, while Free releases the contents and ends in Reset. The
 * datum and conversion pointers come from the object's own library, so they are looked up again
 * once that library has been freed.
 */
#include "engine/dataset/single_point.h"

#include <cstring>

#include "gnss/core/error_text.h"

namespace {

constexpr const char* kNoMemory = "Not enough memory for SinglePoint class";
constexpr const char* kWgs84 = "WGS84";
constexpr std::int32_t kAnyConversion = 0x77;  // every conversion type but NADCON grids

// Settings defaults of the single-point object.
constexpr double kDefaultValues[3] = {10.0, 7.0, 100.0};
constexpr const char* kDefaultMode = "AUTOMATIC";
constexpr const char* kDefaultOrbitFile = "c:\\temp\\orbit.dat";

constexpr std::int32_t kMaxRows = 24;  // one row per channel of an epoch
constexpr std::int32_t kUnknowns = 4;  // position and receiver clock

}  // namespace

// A failed Alloc doesn't stop the construction; it shows only in the failure record.
SinglePoint::SinglePoint(FailureRecord& record) : failure(record) {
  Reset();
  Alloc();
}

SinglePoint::~SinglePoint() { Free(); }

void SinglePoint::InitSpSettings() {
  std::memset(&settings, 0, sizeof settings);
  for (int i = 0; i < 3; ++i) settings.values[i] = kDefaultValues[i];
  FormatErrorText(settings.datum, "%s", kWgs84);
  FormatErrorText(settings.mode, "%s", kDefaultMode);
  FormatErrorText(settings.orbitFile, "%s", kDefaultOrbitFile);
  settings.finalFlag = 1;
}

void SinglePoint::Reset() {
  epochCount = 0;
  InitSpSettings();
  wgs84 = datums.GetWgs84Datum();
  toWgs84 = datums.FindBestConversion(kWgs84, kWgs84, kAnyConversion);
  // The copy stays all zero when the library has no WGS84 datum to give.
  std::memset(&wgs84Copy, 0, sizeof wgs84Copy);
  if (wgs84 != nullptr) wgs84Copy = *wgs84;
}

std::int32_t SinglePoint::Alloc() {
  // The chain stops at the first failure, so later matrices stay unsized.
  if (design.Resize(kMaxRows, kUnknowns) != 0 || normal.Resize(kUnknowns, kUnknowns) != 0 ||
      inverse.Resize(kUnknowns, kUnknowns) != 0 || work.Resize(kUnknowns, kUnknowns) != 0) {
    failure.SetText(kNoMemory);
    return 1;
  }
  return 0;
}

void SinglePoint::Free() {
  design.Free();
  normal.Free();
  inverse.Free();
  work.Free();
  ephemeris.FreeAll();
  clocks.Free();
  datums.Free();
  // Reset sizes no matrix, so Alloc must run again before they are used.
  Reset();
}

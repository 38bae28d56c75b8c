// Datum files: the input is Manufact.dtm, or, cut at a line "=====",
// Manufact.dtm and User.dtm, loaded through CDatumLibrary. The loaded
// records are then looked up, listed and used for conversions (all but the
// NADCON ones, whose grid files the nadcon_grid target reads).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_files.h"
#include "gnss/datum/datum_library.h"

namespace {

constexpr char kMakerName[] = "Manufact.dtm";
constexpr char kUserName[] = "User.dtm";
constexpr std::int32_t kMaxConversions = 32;  // conversions tried per input
constexpr std::int32_t kAllRanks = 0x7fffffff;

void Quiet(double, const char*) {}

void UseConversions(CDatumLibrary* lib) {
  const std::int32_t count = lib->ConversionCount();
  // The limit counts positions in the list, skipped NADCON records included: if 5 of the first 32
  // are NADCON, 27 are converted.
  for (std::int32_t i = 0; i < count && i < kMaxConversions; ++i) {
    // Works on a copy, so that setting the direction below leaves the library's own record as it
    // was loaded.
    ConvertRecord conversion = *lib->ConversionAt(i);
    if (conversion.type == kConvertNadcon) continue;
    for (std::int32_t direction = 0; direction < 2; ++direction) {
      conversion.direction = direction;
      const GeodeticPoint in{60.25, 24.75, 30.5f};
      GeodeticPoint out{};
      double shift[3];
      lib->ConvertGeodetic(in, &out, 2200, &conversion, shift);
      const double ecef[3] = {2890000.0, 1333000.0, 5513000.0};
      double moved[3];
      lib->ConvertEcef(ecef, moved, 2200, &conversion);
    }
    // The answers are dropped: these calls only exercise the searches with names taken from the
    // file.
    lib->FindConversionByName(conversion.forward_name);
    lib->FindConversionByName(conversion.reverse_name);
    lib->FindBestConversion(conversion.From, conversion.To, kAllRanks);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteScratchPair(data, size, kMakerName, kUserName);

  auto lib = std::make_unique<CDatumLibrary>();
  // Set before Load, so that messages raised while the files are read are dropped too.
  lib->SetMessageFunc(Quiet);
  lib->SetDirectory(fuzz::ScratchFolder().c_str());
  if (lib->Load() != 0) return 0;

  for (std::int32_t i = 0; i < lib->DatumCount(); ++i) {
    const DatumRecord* datum = lib->DatumAt(i);
    // With duplicate names the record found may be another one of the same name; only finding none
    // stops the run.
    if (lib->FindDatum(datum->Name) == nullptr) __builtin_trap();
    EllipsoidParams params;
    lib->GetEllipsoid(datum->Name, &params);
  }
  for (std::int32_t i = 0; i < lib->EllipseCount(); ++i)
    if (lib->FindEllipse(lib->EllipseAt(i)->Name) == nullptr) __builtin_trap();
  lib->GetWgs84Datum();

  // This call passes no buffer and is made for its count, which then sizes the array and is handed
  // on as its limit; a count of zero or less skips the listing.
  const std::int32_t matches = lib->ListConversions(-2, nullptr, nullptr, kAllRanks, nullptr, 0);
  if (matches > 0) {
    auto listed = std::make_unique<ConvertRecord[]>(static_cast<std::size_t>(matches));
    lib->ListConversions(-3, nullptr, nullptr, kAllRanks, listed.get(), matches);
  }
  UseConversions(lib.get());
  return 0;
}

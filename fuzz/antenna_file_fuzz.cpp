// Antenna definition files: the input is MANUFACT.ADF, or, cut at a line
// "=====", MANUFACT.ADF and USER.ADF. The database is loaded, sorted and
// searched, and every profile's corrections are asked for.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"
#include "gnss/antenna/antenna_profiles.h"

namespace {

constexpr char kMakerName[] = "MANUFACT.ADF";
constexpr char kUserName[] = "USER.ADF";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteScratchPair(data, size, kMakerName, kUserName);

  CAntennaProfiles db;
  db.SetDirectory(fuzz::ScratchFolder().c_str());
  db.Load(1);
  const double elevations[] = {-5.0, 0.0, 7.5, 45.0, 89.9, 90.0};
  for (std::int32_t i = 0; i < db.Count(); ++i) {
    const AntennaProfile* profile = db.ProfileAt(i);
    if (db.Find(profile->AntID) == nullptr) __builtin_trap();
    for (double e : elevations) {
      double l1 = 0.0, l2 = 0.0;
      GetAntennaElevCorrection(profile, e, &l1, &l2);
    }
  }
  db.Find("Generic");
  db.Find("");
  // Nothing was changed, so the destructor writes nothing back.
  if (db.CountModified() != 0) __builtin_trap();
  return 0;
}

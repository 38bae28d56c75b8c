// IONEX files: the whole input is one file, opened into a model; its maps
// are requested at the first, a middle and the last map epoch and the slant
// delay of a fixed geometry is asked for around them.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"
#include "gnss/ionex/ionex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("maps.ion", data, size);
  cIonex model;
  if (model.iAddFile(path.c_str()) != 0) return 0;
  cIonexFile* file = model.Reader(0);
  const double first = file->FirstMapTime();
  const double last = file->LastMapTime();
  const double receiver[3] = {4027894.0, 307046.0, 4919475.0};
  const double satellite[3] = {15600000.0, 7540000.0, 20140000.0};
  for (double t : {first, 0.5 * (first + last), last, first + 3600.0}) {
    IonexMapEntry a{}, b{};
    if (file->iGetMaps(t, &a, &b) == 0) {
      file->GetGridValue(a, file->Lat1(), file->Lon1());
      file->GetGridValue(b, file->Lat2(), file->Lon2());
    }
    const double delay = model.GetSlantDelay(t, 0.0, receiver, satellite);
    if (!std::isfinite(delay)) __builtin_trap();
  }
  return 0;
}

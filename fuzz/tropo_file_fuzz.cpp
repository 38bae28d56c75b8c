// Troposphere files: the whole input is one .trp file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"
#include "gnss/tropo/tropo_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("station.trp", data, size);
  std::int32_t count = -1;
  TropoRecord* records = ReadTropoFile(path.c_str(), &count);
  if ((records == nullptr) != (count == 0)) __builtin_trap();
  delete[] records;
  return 0;
}

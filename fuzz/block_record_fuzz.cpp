// Brace-block records: every block of the input is read, and every entry is
// asked for through GetBlockValue with one of the conversions the readers
// of datum, antenna and ephemeris files use.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "fuzz/fuzz_files.h"
#include "gnss/text/block_record.h"

namespace {

void AskEntry(BlockRecord* record, const char* keyword, int kind) {
  char text[2][kBlockValueSize];
  double d[4];
  float f;
  std::int32_t n[2];
  switch (kind % 6) {
    case 0:
      GetBlockValue(keyword, record, "%s %s", text[0], text[1]);
      break;
    case 1:
      GetBlockValue(keyword, record, "%lf %lf %lf %d", &d[0], &d[1], &d[2], &n[0]);
      break;
    case 2:
      GetBlockValue(keyword, record, "%S", text[0]);
      break;
    case 3:
      GetBlockValue(keyword, record, "%ld %f", &n[1], &f);
      break;
    case 4:
      GetBlockValue(keyword, record, "%lf", &d[3]);
      break;
    default:
      GetBlockValue(keyword, record, "%s,%d", text[0], &n[0]);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("blocks.txt", data, size);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  auto record = std::make_unique<BlockRecord>();
  int kind = 0;
  while (ReadBlockRecord(file, record.get()) != -1) {
    const std::int32_t count = record->entry_count;
    for (std::int32_t i = 0; i < count; ++i) {
      // A copy: GetBlockValue looks the keyword up in the same record.
      char keyword[kBlockKeywordSize];
      std::snprintf(keyword, sizeof keyword, "%s", record->entries[i].keyword);
      AskEntry(record.get(), keyword, kind++);
    }
    // Every entry has been asked for once, so none of them is left.
    double value = 0.0;
    if (count > 0 && GetBlockValue(record->entries[0].keyword, record.get(), "%lf", &value) != -1)
      __builtin_trap();
  }
  std::fclose(file);
  return 0;
}

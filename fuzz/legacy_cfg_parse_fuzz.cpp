// Legacy .cfg configurations: the input parsed as a text. The counts stay
// inside their tables, every text field stays terminated, and a second fill
// and parse of the same input gives the same result.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "legacy/config/cfg_options.h"
#include "legacy/config/parse_config.h"

namespace {

template <std::size_t N>
void CheckTerminated(const char (&text)[N]) {
  if (std::memchr(text, 0, N) == nullptr) __builtin_trap();
}

void CheckBounds(const cfg_options& o) {
  if (o.alt_files.count < 0 || o.alt_files.count > kMaxAltFiles || o.fixed_amb_count < 0 ||
      o.fixed_amb_count > kLegacyMaxFixedAmbs || o.omit_period_count < 0 ||
      o.omit_period_count > kLegacyMaxOmitPeriods || o.user_kar_count < 0 ||
      o.user_kar_count > kLegacyMaxUserKar || o.initex_count < 0 ||
      o.initex_count > kLegacyMaxInitex)
    __builtin_trap();
  CheckTerminated(o.master_file);
  CheckTerminated(o.remote_file);
  CheckTerminated(o.out_prefix);
  CheckTerminated(o.datum_name);
  CheckTerminated(o.datum_conversion);
  CheckTerminated(o.process_dir);
  CheckTerminated(o.gen_file);
  CheckTerminated(o.excel_file);
  CheckTerminated(o.strip_file);
  CheckTerminated(o.ins_calib_file);
  CheckTerminated(o.remote_profile);
  CheckTerminated(o.master_profile);
  for (std::int32_t i = 0; i < o.alt_files.count; ++i)
    CheckTerminated(o.alt_files.entries[i].file_name);
  for (std::int32_t i = 0; i < o.initex_count; ++i) CheckTerminated(o.initex[i].stationName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto first = std::make_unique<cfg_options>();
  default_options(first.get());
  const std::int32_t result = parse_config(first.get(), nullptr, text.c_str());
  CheckBounds(*first);

  // The same record filled again reads the text the same way.
  auto again = std::make_unique<cfg_options>();
  *again = *first;
  default_options(again.get());
  if (parse_config(again.get(), nullptr, text.c_str()) != result ||
      again->elev_mask != first->elev_mask || again->initex_count != first->initex_count ||
      again->alt_files.count != first->alt_files.count ||
      std::strcmp(again->process_dir, first->process_dir) != 0)
    __builtin_trap();
  return 0;
}

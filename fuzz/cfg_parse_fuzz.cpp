// .cfg configurations: the input parsed as a text and as a file. Without a
// zero byte both readings give the same result; the counts stay inside
// their tables; the sessions found are searched and the FIX_ lines written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/config/cfg_parser.h"
#include "engine/settings/cfg_options.h"
#include "engine/settings/cfg_tuning.h"
#include "engine/settings/fix_options.h"
#include "engine/settings/static_sess.h"
#include "fuzz/fuzz_files.h"

namespace {

void CheckBounds(const CfgOptions& o) {
  if (o.masterIndex < 0 || o.masterIndex >= kCfgMaxMasters || o.remoteIndex != 0 ||
      o.omitSpanCount > kCfgMaxOmitSpans || o.userKarCount > kCfgMaxUserKar ||
      o.initexCount > kCfgMaxInitex || o.altFiles.count > kMaxAltFiles ||
      o.staticSessCount > o.staticSessCapacity)
    __builtin_trap();
}

void UseSessions(const CfgOptions& o) {
  for (std::int32_t i = 0; i < o.staticSessCount; ++i) {
    const StaticSessRec& s = o.staticSess[static_cast<std::size_t>(i)];
    if (s.valid != 1) __builtin_trap();
    FindStaticSess(s.start, s.end, s.timeKind, o.staticSessCount, o.staticSess.get(), 0.01);
    FindStaticSessAt(s.end, 0, o.staticSessCount, o.staticSess.get(), 0.01);
    char lines[1024];
    WriteFixCfgLines(lines, sizeof lines, s.options, -1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto from_text = std::make_unique<CfgOptions>();
  InitCfgOptions(*from_text);
  const int text_result = ParseCfg(*from_text, nullptr, text.c_str());
  CheckBounds(*from_text);
  if (text_result == 0) UseSessions(*from_text);

  const std::string path = fuzz::WriteScratchFile("job.cfg", data, size);
  auto from_file = std::make_unique<CfgOptions>();
  InitCfgOptions(*from_file);
  const int file_result = ParseCfg(*from_file, path.c_str(), nullptr);
  CheckBounds(*from_file);

  const bool plain_text = size > 0 && std::memchr(data, 0, size) == nullptr;
  if (plain_text) {
    if (text_result != file_result || from_text->staticSessCount != from_file->staticSessCount ||
        from_text->staticSessCapacity != from_file->staticSessCapacity ||
        from_text->initexCount != from_file->initexCount ||
        from_text->masterIndex != from_file->masterIndex)
      __builtin_trap();
    const double a = from_text->elevMask;
    const double b = from_file->elevMask;
    if (!(a == b || (std::isnan(a) && std::isnan(b)))) __builtin_trap();
  }
  // A second start on the same record releases what the first left.
  InitCfgOptions(*from_file);
  return 0;
}

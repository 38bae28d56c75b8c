// Strip files: the input read as the strip file of a run context. Every
// strip name stays terminated within its 11 characters, a refused file
// leaves no strip behind, and both ends of every strip read are in a strip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_files.h"
#include "legacy/context/legacy_context.h"
#include "legacy/static/strips.h"

namespace {

LegacyContext& Context() {
  static const std::unique_ptr<LegacyContext> context = std::make_unique<LegacyContext>(nullptr);
  return *context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LegacyContext& c = Context();
  const std::string path = fuzz::WriteScratchFile("strips.txt", data, size);
  const std::string base = fuzz::ScratchFolder() + "/job.fwd";
  const std::int32_t r = read_strip_file(c, path.c_str(), base.c_str());
  const strip_state& st = c.strips;
  if (r != 0 && (st.count != 0 || st.strips != nullptr || st.output != nullptr)) __builtin_trap();
  if (r == 0 && (st.count < 1 || st.strips == nullptr)) __builtin_trap();
  for (std::int32_t i = 0; i < st.count; ++i) {
    const strip_rec& s = st.strips[static_cast<std::size_t>(i)];
    if (std::memchr(s.name, 0, sizeof s.name) == nullptr) __builtin_trap();
    // Both ends of a strip lie in it, unless it ends before it starts in
    // one week (a strip of no time) or a bound is not a number.
    const bool crossing = std::fabs(s.end - s.start) > 300000.0;
    if (!crossing && !(s.start <= s.end)) continue;
    for (double t : {s.start, s.end}) {
      c.lists.epoch_time = t;
      if (in_strip(c) != 1) __builtin_trap();
    }
  }
  free_strips(c);
  return 0;
}

// Options of the fixed-static solutions that the legacy engine computes for
// the static sessions: the FIX_ keywords, their packed 19-byte form carried
// in a STATICSESS line, and the FIX_ lines written back for the legacy
// engine's configuration text.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kFixPackedSize = 19;  // bytes of the packed form

struct FixOptions {
  std::uint32_t cubeMode;  // FIX_CUBE: 0 NORMAL, 1 AUTOREDUCE, 2 USER
  double cube1;            // m, FIX_CUBE second value
  double cube2;            // m, FIX_CUBE third value
  std::uint32_t l2Noise;   // FIX_L2_NOISE: 0 AUTO, 1 NORMAL, 2 IONO
  double ionoDist;         // FIX_IONO_DIST
  std::uint32_t extra1;    // no keyword sets it; carried in the packed form
  std::uint32_t refine;    // FIX_REFINE
  std::uint32_t strict1;   // FIX_STRICT first value
  std::uint32_t strict2;   // FIX_STRICT second value
  std::uint32_t extra2;    // no keyword sets it; carried in the packed form
};

// Defaults: AUTOREDUCE with cubes 0.5 and 1.5, L2 noise AUTO, ionosphere
// distance 5.0, extra word 1 set; all other words 0.
void InitFixOptions(FixOptions* options);

// Widens the packed form (little-endian): byte 0 cube mode, 1-4 cube 1 (f32),
// 5-8 cube 2 (f32), 9 L2 noise, 10-13 ionosphere distance (f32), 14 extra 1,
// 15 refine, 16 strict 1, 17 strict 2, 18 extra 2. Each byte is
// sign-extended to 32 bits, each f32 becomes an f64.
void UnpackSessionBlock(const std::uint8_t* packed, FixOptions* options);

// Writes the five FIX_ lines of `options` into `buffer` (`size` bytes),
// replacing its content; `end_value` closes the first three lines:
//   FIX_CUBE = <NORMAL|AUTOREDUCE|USER> cube1 cube2 end     (%.3lf)
//   FIX_L2_NOISE = <AUTO|NORMAL|IONO> end
//   FIX_IONO_DIST = distance end                            (%.3lf)
//   FIX_REFINE  = <ON|OFF>
//   FIX_STRICT  = <ON|OFF> <ON|OFF>
// each with its comment and a newline; the extra words are not written.
// Result 0; 1 when the lines do not fit (the buffer is then empty).
int WriteFixCfgLines(char* buffer, std::size_t size, const FixOptions& options,
                     std::int32_t end_value);

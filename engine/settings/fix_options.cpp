/*
 * Sets, unpacks and prints the options of the fixed solutions. Unpacking stores the mode bytes
 * without a range check, so the word helpers give every unlisted value a fallback word when
 * printing. The writer builds its text line by line in the caller's buffer and, given at least one
 * byte, leaves either all the lines or an empty string.
 */
#include "engine/settings/fix_options.h"

#include <bit>
#include <cstdio>

#include "platform/number_text.h"

namespace {

// The lines the legacy engine reads back; spacing and comments as it expects.
constexpr char kFixCubeLine[] =
    "FIX_CUBE = %s %.3lf %.3lf %d   ; Fixed solution search area options\n";
constexpr char kFixL2NoiseLine[] = "FIX_L2_NOISE = %s %d        ; Fixed solution L2 noise model\n";
constexpr char kFixIonoDistLine[] =
    "FIX_IONO_DIST = %.3lf %d    ; Distance for switching to Iono model for AUTO L2 noise\n";
constexpr char kFixRefineLine[] = "FIX_REFINE  = %s            ; Refine L1/L2 fixed solution\n";
constexpr char kFixStrictLine[] =
    "FIX_STRICT  = %s %s         ; Stricter RMS and reliability tolerances\n";

// Goes through a signed byte so that its top bit fills the upper 24 bits: 0x02 stays 2, 0xFF
// becomes 0xFFFFFFFF.
std::uint32_t SignExtended(std::uint8_t byte) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(byte)));
}

// Assembles the bits byte by byte, so neither the host's byte order nor the alignment of p
// matters: bytes 00 00 00 3F give 0x3F000000, which is 0.5.
double LittleEndianFloat(const std::uint8_t* p) {
  const std::uint32_t bits =
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  return static_cast<double>(std::bit_cast<float>(bits));
}

const char* CubeWord(std::uint32_t mode) {
  if (mode == 1) return "AUTOREDUCE";
  if (mode == 2) return "USER";
  return "NORMAL";
}

const char* NoiseWord(std::uint32_t mode) {
  if (mode == 0) return "AUTO";
  if (mode == 2) return "IONO";
  return "NORMAL";
}

const char* OnOff(std::uint32_t flag) { return flag != 0 ? "ON" : "OFF"; }

}  // namespace

void InitFixOptions(FixOptions* options) {
  *options = FixOptions{};
  options->cubeMode = 1;
  options->cube1 = 0.5;
  options->cube2 = 1.5;
  options->ionoDist = 5.0;
  options->extra1 = 1;
}

// Reads offsets 0 to 18 with no length check, so the caller must supply all 19 bytes; every field
// of options is overwritten.
void UnpackSessionBlock(const std::uint8_t* packed, FixOptions* options) {
  options->cubeMode = SignExtended(packed[0]);
  options->cube1 = LittleEndianFloat(packed + 1);
  options->cube2 = LittleEndianFloat(packed + 5);
  options->l2Noise = SignExtended(packed[9]);
  options->ionoDist = LittleEndianFloat(packed + 10);
  options->extra1 = SignExtended(packed[14]);
  options->refine = SignExtended(packed[15]);
  options->strict1 = SignExtended(packed[16]);
  options->strict2 = SignExtended(packed[17]);
  options->extra2 = SignExtended(packed[18]);
}

int WriteFixCfgLines(char* buffer, std::size_t size, const FixOptions& options,
                     std::int32_t end_value) {
  if (size == 0) return 1;
  std::size_t used = 0;
  buffer[0] = '\0';
  // Appends one formatted line; false (and the buffer emptied) when it does not fit.
  auto append = [&](int written) {
    // An equal length is refused too, because the closing zero needs a byte: with 64 bytes left,
    // 63 characters fit and 64 do not. This keeps used below size, so size - used cannot wrap.
    if (written < 0 || static_cast<std::size_t>(written) >= size - used) {
      buffer[0] = '\0';
      return false;
    }
    used += static_cast<std::size_t>(written);
    return true;
  };
  // The && chain stops at the first line that does not fit, so nothing is written after append has
  // emptied the buffer. Each later line starts at the closing zero of the one before.
  const bool whole = append(platform::FormatText(buffer + used, size - used, kFixCubeLine,
                                                 CubeWord(options.cubeMode), options.cube1,
                                                 options.cube2, end_value)) &&
                     append(platform::FormatText(buffer + used, size - used, kFixL2NoiseLine,
                                                 NoiseWord(options.l2Noise), end_value)) &&
                     append(platform::FormatText(buffer + used, size - used, kFixIonoDistLine,
                                                 options.ionoDist, end_value)) &&
                     append(platform::FormatText(buffer + used, size - used, kFixRefineLine,
                                                 OnOff(options.refine))) &&
                     append(platform::FormatText(buffer + used, size - used, kFixStrictLine,
                                                 OnOff(options.strict1), OnOff(options.strict2)));
  return whole ? 0 : 1;
}

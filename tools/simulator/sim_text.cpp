/*
 * Turns numbers into text and back for the simulator, with std::to_chars and std::from_chars
 * underneath. The writers share ToChars and differ only in the arguments they pass to it. The
 * parsers accept a text only when it is consumed to its end, and leave the output as it was when
 * they return false.
 */
#include "tools/simulator/sim_text.h"

#include <charconv>
#include <cmath>

namespace sim {
namespace {

constexpr std::size_t kNumberChars = 64;

template <typename... Args>
std::string ToChars(Args... args) {
  char buffer[kNumberChars];
  const std::to_chars_result result = std::to_chars(buffer, buffer + kNumberChars, args...);
  // to_chars writes no terminating zero, so the length comes from result.ptr.
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string ExactText(double value) { return ToChars(value); }
std::string ExactScientific(double value) { return ToChars(value, std::chars_format::scientific); }
std::string FixedText(double value, int decimals) {
  return ToChars(value, std::chars_format::fixed, decimals);
}
std::string IntText(std::int64_t value) { return ToChars(value); }

bool ParseDouble(std::string_view text, double* value) {
  // from_chars takes no leading '+'; accept it as people write it.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double parsed = 0.0;
  const std::from_chars_result result =
      std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Leftover characters count as failure: "12s" stops at the s and is refused.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  // from_chars also reads "inf" and "nan"; refusing them here spares callers the test.
  if (!std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

bool ParseInt64(std::string_view text, std::int64_t* value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::int64_t parsed = 0;
  const std::from_chars_result result =
      std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

bool ParseUint64(std::string_view text, std::uint64_t* value) {
  // Unlike in the other two parsers, a leading '+' is refused.
  if (text.empty() || text.front() == '-') return false;
  std::uint64_t parsed = 0;
  const std::from_chars_result result =
      std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

}  // namespace sim

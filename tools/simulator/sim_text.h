// Locale-independent number texts of the simulator (std::to_chars and
// std::from_chars never look at the host's locale, which may use a decimal
// comma).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// Shortest text that reads back as the same double (scientific or fixed,
// whichever std::to_chars finds shorter).
std::string ExactText(double value);
// Shortest scientific text that reads back as the same double.
std::string ExactScientific(double value);
// Fixed notation with the given number of decimals.
std::string FixedText(double value, int decimals);
std::string IntText(std::int64_t value);

// Whole-token parsers: false unless the entire text is a finite number.
bool ParseDouble(std::string_view text, double* value);
bool ParseInt64(std::string_view text, std::int64_t* value);
bool ParseUint64(std::string_view text, std::uint64_t* value);

}  // namespace sim

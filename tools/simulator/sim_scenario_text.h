// Pieces of the scenario reader shared by its sources: messages with their
// line, letter case and number lists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// "line N: message" (N from 1), or the message alone for line 0.
std::string LineMessage(int line, const std::string& message);
// The text in lower case (ASCII).
std::string LowerCase(std::string_view text);
// Reads exactly `count` numbers, each within [low, high], into out[0..];
// "" or the complaint.
std::string ReadNumbers(const std::vector<std::string>& values, std::size_t count, double low,
                        double high, double* out);

}  // namespace sim

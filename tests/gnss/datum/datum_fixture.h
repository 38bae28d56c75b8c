// Helpers for the datum tests: message capture and synthetic NADCON grids
// (the datum files go into a tests/support TempDir).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace datum_test {

// Messages sent to the library's message function.
inline std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}
inline void CollectMessage(double time, const char* text) {
  Messages().push_back(std::to_string(time) + "|" + text);
}
inline bool HasMessage(const std::string& text) {
  for (const std::string& m : Messages())
    if (m == "-1.000000|" + text) return true;
  return false;
}

// A NADCON grid file in the published layout: 64 bytes of text, the eight
// header words, zero padding to the end of the first record of
// (columns + 1) words, then one record per row (a zero word, then the row's
// shifts). value(row, column) gives the shift in arc-seconds.
struct GridSpec {
  std::int32_t columns;
  std::int32_t rows;
  float min_lon, lon_spacing, min_lat, lat_spacing;  // degrees
};

inline void PutWord(std::vector<unsigned char>* bytes, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<unsigned char>(word >> (8 * i)));
}
inline void PutFloat(std::vector<unsigned char>* bytes, float value) {
  std::uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  PutWord(bytes, word);
}

inline std::vector<unsigned char> MakeGrid(const GridSpec& spec,
                                           const std::function<float(int, int)>& value) {
  const char text[] = "NADCON EXTRACTED REGION                                 NADGRD  ";
  std::vector<unsigned char> bytes(text, text + 64);
  PutWord(&bytes, static_cast<std::uint32_t>(spec.columns));
  PutWord(&bytes, static_cast<std::uint32_t>(spec.rows));
  PutWord(&bytes, 1);  // z count
  PutFloat(&bytes, spec.min_lon);
  PutFloat(&bytes, spec.lon_spacing);
  PutFloat(&bytes, spec.min_lat);
  PutFloat(&bytes, spec.lat_spacing);
  PutFloat(&bytes, 0.0f);  // angle
  const std::size_t record = (static_cast<std::size_t>(spec.columns) + 1) * 4;
  const std::size_t header = (96 + record - 1) / record * record;
  bytes.resize(header, 0);
  for (int r = 0; r < spec.rows; ++r) {
    PutWord(&bytes, 0);
    for (int c = 0; c < spec.columns; ++c) PutFloat(&bytes, value(r, c));
  }
  return bytes;
}

}  // namespace datum_test

// The seed table's sets on longer baselines under a simulated ionosphere
// shell: the remote moved to another mark, on the 30 m circle, the shell
// added and the set's length changed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/legacy/kar/seed_float_run.h"

namespace otf_sim {

constexpr char kTableRemote[] = "mark = 47.27 8.53 455.3\n";

// The seed's set on the circle with the remote's mark `mark` ("lat lon
// height"), the shell `shell` ("vtec north east") and `duration` s.
inline std::string IonoSet(int seed, const char* mark, const char* shell, int duration) {
  std::string text = MovingSeedSet(seed);
  const std::size_t length = text.find("duration = 620\n");
  EXPECT_NE(length, std::string::npos);
  if (length == std::string::npos) return "";
  text.replace(length, 14, "duration = " + std::to_string(duration));
  const std::size_t at = text.find(kTableRemote);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return "";
  text.replace(at, sizeof kTableRemote - 1, std::string("mark = ") + mark + "\n");
  const std::size_t stations = text.find("station = m\n");
  EXPECT_NE(stations, std::string::npos);
  if (stations == std::string::npos) return "";
  text.insert(stations, std::string("ionosphere = ") + shell + "\n");
  return text;
}

// 19.98 km north-east of the master (19.97-20.03 km on the circle); a
// shell of 0.1 TECU with 0.03 TECU per degree north and east, which keeps
// the double-difference L1 delays of the kept satellites below 5 mm.
constexpr char kRemote20km[] = "47.3831 8.6775 455.3";
constexpr char kFaintShell[] = "0.1 0.03 0.03";

}  // namespace otf_sim

// The value of a MASTER_ANT or REMOTE_ANT configuration line:
//   KEY = height                                        (1 value)
//   KEY = height l2offset                               (2 values)
//   KEY = height l2offset third fourth name requested   (5 or more values)
// A blank inside the name is written as '*'.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gnss/antenna/antenna_profile.h"

struct AntennaSpec {
  double antenna_height;                // m, to the L1 phase centre
  std::uint32_t second_flag;            // 1 when second_value was given
  double second_value;                  // m, vertical L2 phase-centre offset
  double third_value;                   // 0 from the reader
  std::uint32_t fourth_value;           // 0 from the reader
  char profile_name[kAntennaNameSize];  // AntID, blanks restored
  std::uint32_t profile_requested;      // 1 when a name was given
  const AntennaProfile* profile;        // the profile the station set-up found, or null
};

// Clears the AntennaSpec record, then by value count: 1 the height; 2 the height and the
// second value (flag 1); 3 or 4 the height only; 5 or more the height, the
// second value (flag 1) and the profile name from the fifth value ('*' and
// backquotes become blanks, at most 31 characters kept) with
// profile_requested 1 (values 3, 4 and 6 are not read). No value leaves the
// spec zero. Numbers are read independent of the locale (a text that is no
// number reads 0).
void ParseAntennaSpec(std::int32_t count, char** values, AntennaSpec* spec);

// Writes the line into `out` (`size` bytes):
//   without the second-value flag: "%s = %.3lf\n" (keyword, height);
//   with it and a profile name:    "%s = %.3lf %.3lf %.3lf %d %s %d\n"
//     (keyword, height, second, third, fourth, name with '*' for blanks,
//     requested);
//   with it and no profile name:   "%s = %.3lf %.3lf\n" (so that the line
//     never reads back as a profile named "0").
// ParseAntennaSpec reads the line back into the same height, second value
// and name. Result 0; 1 when the line does not fit (out then empty).
std::int32_t WriteAntennaSpec(char* out, std::size_t size, const char* keyword,
                              const AntennaSpec& spec);

// CAntennaProfiles: the database of antenna phase-centre profiles read from
// the antenna definition files MANUFACT.ADF (the maker's list) and USER.ADF
// (the user's additions and changes) of the antenna directory.
//
// Antenna definition file: a first line beginning with "$NEWANTPROF", then
// brace blocks named "Ant" (other blocks are ignored):
//   Ant {
//     AntID:    "Name With Blanks"    required, at most 31 characters
//     Desc:     "..."                 79 characters kept; default ""
//     Source:   "..."                 31 kept; default "Unknown"
//     Numtests: 0                     default 0
//     Date:     "..."                 31 kept; default "Unknown"
//     RefPoint: "..."                 31 kept; default "Unknown"
//     HzDist:   0.0                   default 0
//     L1Offset: 0.0 0.0 0.0           all 0 unless three are given
//     L2Offset: 0.0 0.0 0.0           all 0 unless three are given
//     NumCorr:  2                     rows, at most 32 (more count as 32)
//     Corr01:   0.0 0.0 0.0           elevation (deg), L2 and L1 corrections (mm)
//     Corr02:   90.0 0.0 0.0          a row short of three finite values: no rows
//   }
// Keywords match without regard to case. Profile 0 is always the built-in
// generic profile; a USER.ADF profile replaces a MANUFACT.ADF profile of the
// same AntID (compared without regard to case) in place.
#pragma once

#include <cstdint>

#include "gnss/antenna/antenna_profile.h"

constexpr int kAntennaPathSize = 256;  // directory and file paths, zero included

class CAntennaProfiles {
 public:
  // Empty strings, no profiles, sort flag 1, changed count 0.
  CAntennaProfiles();
  // SaveUserProfiles, then Clear.
  ~CAntennaProfiles();
  CAntennaProfiles(const CAntennaProfiles&) = delete;
  CAntennaProfiles& operator=(const CAntennaProfiles&) = delete;

  // Stores the directory (a trailing backslash of a Windows-style program
  // directory is dropped) and builds the paths of MANUFACT.ADF and USER.ADF
  // in it; a file of that name in other letter case is taken when the exact
  // name is absent. A directory whose paths do not fit in 255 characters
  // leaves both paths empty (nothing loads) with the reason in the
  // last-error text.
  void SetDirectory(const char* directory);
  // (Re)loads the database: SaveUserProfiles and Clear; the two files are
  // looked up again in the directory (nothing is read before SetDirectory);
  // capacity = the "Ant" blocks of both files + 33; profile 0 the generic
  // profile; MANUFACT.ADF, then USER.ADF; Sort; changed count 0. Without
  // force, nothing happens while profiles are loaded. An allocation failure
  // leaves the database empty.
  void Load(std::int32_t force);
  // Frees the profiles; count and capacity 0.
  void Clear();
  // The profile whose AntID equals the name without regard to case, or null.
  AntennaProfile* Find(const char* name);
  // Changed count plus the number of profiles with the modified flag.
  std::int32_t CountModified() const;
  // With profiles and the sort flag set: profiles 1 .. count - 1 by AntID,
  // ascending without regard to case; profile 0 stays first.
  void Sort();
  // With profiles and CountModified() != 0: rewrites USER.ADF with every
  // profile of origin 2 and every modified profile of origin 1 (never the
  // generic one). The text goes to a new file in USER.ADF's folder that then
  // replaces USER.ADF, so a failure leaves the old file whole.
  // Result 0 (also when nothing had to be written); 1 when the file could
  // not be written, with the reason in the last-error text.
  std::int32_t SaveUserProfiles();

  // Counting mode (counting != 0): the number of "Ant" blocks of the file.
  // Filling mode: reads the file's profiles into the slots from *next_index
  // on while they lie below the capacity (a profile whose AntID is loaded
  // already is overwritten in place), advancing *next_index and the count
  // for each new profile; returns the number of profiles read. A missing
  // file, or one whose first line does not begin with "$NEWANTPROF" (only
  // those 11 characters are compared, in exact case), gives 0; -1 when the
  // reader's work record cannot be allocated.
  std::int32_t ParseFile(const char* path, std::int32_t counting, std::int32_t* next_index);
  // Profile `index` becomes the generic profile: AntID "Generic", Desc
  // "Generic antenna, no corrections", Date and Source "N/A", RefPoint
  // "L1 Phase Centre", origin 0, no corrections.
  void AddGenericProfile(std::int32_t index);

  std::int32_t Count() const { return count_; }
  std::int32_t Capacity() const { return capacity_; }
  AntennaProfile* ProfileAt(std::int32_t index) { return &profiles_[index]; }
  const AntennaProfile* ProfileAt(std::int32_t index) const { return &profiles_[index]; }
  const char* Directory() const { return directory_; }
  const char* MakerPath() const { return maker_path_; }
  const char* UserPath() const { return user_path_; }
  std::int32_t SortFlag() const { return sort_flag_; }
  void SetSortFlag(std::int32_t flag) { sort_flag_ = flag; }
  // Profiles deleted or otherwise changed outside the records' own flags.
  std::int32_t ChangedCount() const { return changed_count_; }
  void AddChanged() { ++changed_count_; }

 private:
  // The paths of the two files in the directory, found again at every load.
  void FindFiles();

  char reserved_[kAntennaPathSize];
  char directory_[kAntennaPathSize];
  char maker_path_[kAntennaPathSize];
  char user_path_[kAntennaPathSize];
  std::int32_t count_;
  std::int32_t capacity_;
  AntennaProfile* profiles_;
  std::int32_t sort_flag_;
  std::int32_t changed_count_;
};

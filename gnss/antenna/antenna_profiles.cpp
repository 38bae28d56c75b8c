/*
 * Keeps the antenna profiles in one heap array with the generic profile in slot 0. SetDirectory
 * settles the two file paths, and Load then saves pending changes, counts the blocks of both
 * files, allocates the array once and parses the files again to fill it. The array does not grow,
 * so ParseFile checks capacity_ before it stores a profile. Edits are made in the records
 * themselves and reach USER.ADF at the next load that goes ahead or in the destructor.
 */
#include "gnss/antenna/antenna_profiles.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "gnss/core/last_error.h"
#include "gnss/math/record_sort.h"
#include "gnss/text/name_text.h"
#include "platform/path.h"

namespace {

constexpr char kMakerFile[] = "MANUFACT.ADF";
constexpr char kUserFile[] = "USER.ADF";
constexpr char kPathTooLong[] = "Antenna profile path in %s is longer than %d characters";

constexpr char kGenericId[] = "Generic";
constexpr char kGenericDesc[] = "Generic antenna, no corrections";
constexpr char kGenericDateSource[] = "N/A";
constexpr char kGenericRefPoint[] = "L1 Phase Centre";

// Room kept beside the profiles the files hold.
constexpr std::int64_t kSpareProfiles = 33;
constexpr std::int32_t kSortTextKey = 11;  // CRecordSort: text, case folded

// The path of a fixed-name file in the directory into `out`; empty when it
// does not fit.
bool FindFile(const char* directory, const char* name, char* out) {
  out[0] = '\0';
  try {
    std::string folder(directory);
    // A Windows-style program directory may end in a backslash.
    while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
    const std::string path = platform::FindFileNoCase(folder, name);
    if (path.size() >= static_cast<std::size_t>(kAntennaPathSize)) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

CAntennaProfiles::CAntennaProfiles()
    : reserved_{},
      directory_{},
      maker_path_{},
      user_path_{},
      count_(0),
      capacity_(0),
      profiles_(nullptr),
      sort_flag_(1),
      changed_count_(0) {}

CAntennaProfiles::~CAntennaProfiles() {
  // Saving has to come first: Clear sets count_ to 0, and with no profiles SaveUserProfiles writes
  // nothing.
  SaveUserProfiles();
  Clear();
}

// Profiles already in memory stay; while there are some, a Load without force returns before it
// reads the new directory.
void CAntennaProfiles::SetDirectory(const char* directory) {
  directory_[0] = '\0';
  maker_path_[0] = '\0';
  user_path_[0] = '\0';
  if (directory == nullptr) return;
  // A directory cut to the field could name a different folder, so it is dropped.
  if (CopyBounded(directory_, directory, kAntennaPathSize - 1) != 0) {
    directory_[0] = '\0';
    SetLastError(kPathTooLong, directory, kAntennaPathSize - 1);
    return;
  }
  FindFiles();
}

void CAntennaProfiles::FindFiles() {
  const bool maker = FindFile(directory_, kMakerFile, maker_path_);
  const bool user = FindFile(directory_, kUserFile, user_path_);
  if (!maker || !user) {
    // An empty maker_path_ also stops later loads from looking again until SetDirectory is called
    // with a directory that fits.
    maker_path_[0] = '\0';
    user_path_[0] = '\0';
    SetLastError(kPathTooLong, directory_, kAntennaPathSize - 1);
  }
}

void CAntennaProfiles::Load(std::int32_t force) {
  if (force == 0 && count_ > 0) return;
  // This must precede Clear, which frees the edited records, and FindFiles, which may change the
  // path they are saved to.
  SaveUserProfiles();
  Clear();
  // Look again: the files may have appeared (or changed their letter case)
  // since the directory was set. Without a directory there is nothing to read.
  if (maker_path_[0] != '\0') FindFiles();

  const std::int32_t makers = ParseFile(maker_path_, 1, nullptr);
  const std::int32_t users = ParseFile(user_path_, 1, nullptr);
  if (makers < 0 || users < 0) return;
  // The sum is made in 64 bits so the range check sees the true total: 40 maker and 2 user blocks
  // give 40 + 2 + 33 = 75 slots. Blocks without a usable AntID and repeated names are counted too,
  // so some slots may stay free.
  const std::int64_t capacity = static_cast<std::int64_t>(makers) + users + kSpareProfiles;
  if (capacity > std::numeric_limits<std::int32_t>::max()) return;
  profiles_ = new (std::nothrow) AntennaProfile[static_cast<std::size_t>(capacity)];
  if (profiles_ == nullptr) return;
  capacity_ = static_cast<std::int32_t>(capacity);

  AddGenericProfile(0);
  // Slot 0 must be counted before parsing, because ParseFile looks for repeated names through
  // Find, which searches count_ slots.
  count_ = 1;
  std::int32_t next = 1;
  if (ParseFile(maker_path_, 0, &next) < 0 || ParseFile(user_path_, 0, &next) < 0) {
    Clear();
    return;
  }
  Sort();
  changed_count_ = 0;
}

// Pointers handed out by Find or ProfileAt dangle after this. A second call does no harm, as
// delete[] accepts null.
void CAntennaProfiles::Clear() {
  delete[] profiles_;
  profiles_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

AntennaProfile* CAntennaProfiles::Find(const char* name) {
  if (name == nullptr) return nullptr;
  // A linear search needs no order, so it also works during a load, before Sort has run.
  for (std::int32_t i = 0; i < count_; ++i)
    if (EqualNoCase(profiles_[i].AntID, name) != 0) return &profiles_[i];
  return nullptr;
}

std::int32_t CAntennaProfiles::CountModified() const {
  std::int32_t n = changed_count_;
  for (std::int32_t i = 0; i < count_; ++i)
    if (profiles_[i].modified != 0) ++n;
  return n;
}

void CAntennaProfiles::Sort() {
  if (count_ < 1 || sort_flag_ == 0) return;
  CRecordSort sorter;
  if (sorter.Setup(profiles_, count_, static_cast<std::int32_t>(sizeof(AntennaProfile)),
                   &profiles_[0], profiles_[0].AntID, kSortTextKey) == nullptr)
    return;
  // Slot 0 stays outside the bounds; with the generic profile alone they are 1 and 0, an empty
  // range.
  sorter.Sort(1, 1, count_ - 1);
}

void CAntennaProfiles::AddGenericProfile(std::int32_t index) {
  AntennaProfile& p = profiles_[index];
  p = AntennaProfile{};
  CopyBounded(p.AntID, kGenericId, kAntennaNameSize - 1);
  CopyBounded(p.Desc, kGenericDesc, kAntennaDescSize - 1);
  CopyBounded(p.Date, kGenericDateSource, kAntennaNameSize - 1);
  CopyBounded(p.Source, kGenericDateSource, kAntennaNameSize - 1);
  CopyBounded(p.RefPoint, kGenericRefPoint, kAntennaNameSize - 1);
  // Origin 0 keeps this record out of USER.ADF and makes GetAntennaElevCorrection return zeros.
  p.origin = kAntennaOriginGeneric;
}

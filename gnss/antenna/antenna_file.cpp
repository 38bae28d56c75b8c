// CAntennaProfiles: reading and writing antenna definition files.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "gnss/antenna/antenna_profiles.h"
#include "gnss/core/last_error.h"
#include "gnss/text/block_record.h"
#include "gnss/text/name_text.h"
#include "gnss/text/scan_fields.h"
#include "platform/file_ptr.h"
#include "platform/number_text.h"
#include "platform/path.h"
#include "platform/temp_file.h"
#include "platform/text_line.h"

namespace {

constexpr char kFileTag[] = "$NEWANTPROF";
constexpr char kBlockName[] = "Ant";
constexpr char kUnknown[] = "Unknown";
constexpr std::size_t kFirstLineSize = 250;  // the tag line is read 249 characters at most

// Written records.
constexpr char kFileHeader[] = "%s      ; user modified or created records\n";
constexpr char kProfileBlock[] =
    "Ant {\n\tAntID:    \"%s\"\n\tDesc:     \"%s\"\n\tSource:   \"%s\"\n\tNumtests: %d\n"
    "\tDate:     \"%s\"\n\tRefPoint: \"%s\"\n\tHzDist:   %.1lf\n"
    "\tL1Offset: %.1lf %.1lf %.1lf\n\tL2Offset: %.1lf %.1lf %.1lf\n\tNumCorr:  %d\n";
constexpr char kCorrRow[] = "\tCorr%02d:   %.1lf %.1lf %.1lf\n";
constexpr char kBlockEnd[] = "}\n";
constexpr char kFileEnd[] = "; end-of-file\n";
constexpr char kCorrKeyword[] = "Corr%02d:";

// Messages.
constexpr char kNoUserPath[] = "No antenna directory set, user profiles not saved";
constexpr char kCannotWrite[] = "Unable to write antenna profiles to %s";

// A text value: the whole of the entry's values, quotes removed, blanks
// restored, trailing blanks dropped. False when the keyword is absent.
bool ReadText(BlockRecord* block, const char* keyword, char (&text)[kScanFieldSize]) {
  text[0] = '\0';
  if (GetBlockValue(keyword, block, "%S", text) < 1) return false;
  std::size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = '\0';
  BackquotesToSpaces(text);
  return true;
}

// A text field: cut to the field, `fallback` when the keyword is absent.
void ReadTextField(BlockRecord* block, const char* keyword, const char* fallback, char* field,
                   std::size_t size) {
  char text[kScanFieldSize];
  CopyBounded(field, ReadText(block, keyword, text) ? text : fallback, size - 1);
}

bool AllFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Three values or all zero.
void ReadTriple(BlockRecord* block, const char* keyword, double (&out)[3]) {
  double v[3] = {0.0, 0.0, 0.0};
  if (GetBlockValue(keyword, block, "%lf %lf %lf", &v[0], &v[1], &v[2]) == 3 && AllFinite(v, 3)) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
  } else {
    out[0] = out[1] = out[2] = 0.0;
  }
}

// One "Ant" block into the profile; false when it has no usable AntID (none,
// empty, or longer than the field, which a cut could make collide with
// another profile's name).
bool ReadProfile(BlockRecord* block, std::int32_t origin, AntennaProfile* p) {
  *p = AntennaProfile{};
  char text[kScanFieldSize];
  if (!ReadText(block, "AntID:", text) || text[0] == '\0' ||
      std::strlen(text) >= static_cast<std::size_t>(kAntennaNameSize))
    return false;
  CopyBounded(p->AntID, text, kAntennaNameSize - 1);
  ReadTextField(block, "Desc:", "", p->Desc, sizeof p->Desc);
  ReadTextField(block, "Source:", kUnknown, p->Source, sizeof p->Source);
  std::int32_t numtests = 0;
  if (GetBlockValue("Numtests:", block, "%d", &numtests) == 1) p->Numtests = numtests;
  ReadTextField(block, "Date:", kUnknown, p->Date, sizeof p->Date);
  ReadTextField(block, "RefPoint:", kUnknown, p->RefPoint, sizeof p->RefPoint);
  double hz = 0.0;
  if (GetBlockValue("HzDist:", block, "%lf", &hz) == 1 && std::isfinite(hz)) p->HzDist = hz;
  ReadTriple(block, "L1Offset:", p->L1Offset);
  ReadTriple(block, "L2Offset:", p->L2Offset);

  std::int32_t rows = 0;
  if (GetBlockValue("NumCorr:", block, "%d", &rows) != 1 || rows < 0) rows = 0;
  if (rows > kAntennaMaxCorrRows) rows = kAntennaMaxCorrRows;
  p->NumCorr = rows;
  for (std::int32_t i = 0; i < rows; ++i) {
    char keyword[kBlockKeywordSize];
    std::snprintf(keyword, sizeof keyword, kCorrKeyword, i + 1);
    double* row = p->Corr[i];
    if (GetBlockValue(keyword, block, "%lf %lf %lf", &row[0], &row[1], &row[2]) != 3 ||
        !AllFinite(row, 3)) {
      // A short row leaves the profile without corrections.
      p->NumCorr = 0;
      break;
    }
  }
  p->origin = origin;
  p->modified = 0;
  return true;
}

// Writes a piece that FormatText made (length n of a buffer of `size`);
// false when it did not fit or the write fails.
bool Emit(std::FILE* file, const char* buffer, int n, std::size_t size) {
  if (n < 0 || static_cast<std::size_t>(n) >= size) return false;
  return std::fputs(buffer, file) >= 0;
}

bool WriteProfile(std::FILE* file, const AntennaProfile& p) {
  // Fields are zero-terminated within their sizes, so a block fits easily.
  char buffer[1024];
  const int n =
      platform::FormatText(buffer, sizeof buffer, kProfileBlock, p.AntID, p.Desc, p.Source,
                           p.Numtests, p.Date, p.RefPoint, p.HzDist, p.L1Offset[0], p.L1Offset[1],
                           p.L1Offset[2], p.L2Offset[0], p.L2Offset[1], p.L2Offset[2], p.NumCorr);
  if (!Emit(file, buffer, n, sizeof buffer)) return false;
  const int rows = p.NumCorr < kAntennaMaxCorrRows ? p.NumCorr : kAntennaMaxCorrRows;
  for (int i = 0; i < rows; ++i)
    if (!Emit(file, buffer,
              platform::FormatText(buffer, sizeof buffer, kCorrRow, i + 1, p.Corr[i][0],
                                   p.Corr[i][1], p.Corr[i][2]),
              sizeof buffer))
      return false;
  return std::fputs(kBlockEnd, file) >= 0;
}

}  // namespace

std::int32_t CAntennaProfiles::ParseFile(const char* path, std::int32_t counting,
                                         std::int32_t* next_index) {
  if (path == nullptr || path[0] == '\0') return 0;
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  const platform::FilePtr closer(file);

  char line[kFirstLineSize];
  if (!platform::ReadTextLine(file, line, sizeof line) ||
      std::strncmp(line, kFileTag, sizeof kFileTag - 1) != 0)
    return 0;

  // The reader's record is large: it lives on the heap for the load.
  std::unique_ptr<BlockRecord> block(new (std::nothrow) BlockRecord);
  if (!block) return -1;
  const std::int32_t origin =
      EqualNoCase(path, maker_path_) != 0 ? kAntennaOriginMaker : kAntennaOriginUser;

  std::int32_t n = 0;
  for (;;) {
    const int result = ReadBlockRecord(file, block.get());
    if (result < 0) break;
    if (result != 0 || EqualNoCase(block->name, kBlockName) == 0) continue;
    if (counting != 0) {
      ++n;
      continue;
    }
    if (next_index == nullptr || *next_index >= capacity_ || profiles_ == nullptr) continue;
    AntennaProfile read;
    if (!ReadProfile(block.get(), origin, &read)) continue;
    AntennaProfile* same = Find(read.AntID);
    if (same != nullptr) {
      *same = read;  // a later file's profile replaces one of the same name
    } else {
      profiles_[*next_index] = read;
      ++*next_index;
      count_ = *next_index;
    }
    ++n;
  }
  return n;
}

std::int32_t CAntennaProfiles::SaveUserProfiles() {
  if (count_ <= 0 || CountModified() == 0) return 0;
  if (user_path_[0] == '\0') {
    SetLastError(kNoUserPath);
    return 1;
  }
  try {
    std::filesystem::path folder(std::string(platform::FolderPart(user_path_)));
    if (folder.empty()) folder = ".";
    platform::TempFile temp;
    if (!temp.Create("USER", ".tmp", folder)) {
      SetLastError(kCannotWrite, user_path_);
      return 1;
    }
    std::FILE* file = temp.Stream();
    char buffer[128];
    bool ok = Emit(file, buffer, platform::FormatText(buffer, sizeof buffer, kFileHeader, kFileTag),
                   sizeof buffer);
    for (std::int32_t i = 0; ok && i < count_; ++i) {
      const AntennaProfile& p = profiles_[i];
      if (p.origin == kAntennaOriginUser || (p.origin == kAntennaOriginMaker && p.modified != 0))
        ok = WriteProfile(file, p);
    }
    ok = ok && std::fputs(kFileEnd, file) >= 0 && std::fflush(file) == 0 && std::ferror(file) == 0;
    if (!ok) {
      SetLastError(kCannotWrite, user_path_);
      return 1;
    }
    // The new file keeps the permissions of the one it replaces.
    std::error_code ec;
    const std::filesystem::file_status old = std::filesystem::status(user_path_, ec);
    const std::filesystem::perms perms =
        (!ec && std::filesystem::exists(old))
            ? old.permissions()
            : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read;
    std::filesystem::permissions(temp.Path(), perms, ec);
    if (std::rename(temp.Path().c_str(), user_path_) != 0) {
      SetLastError(kCannotWrite, user_path_);
      return 1;
    }
    temp.Release();
    return 0;
  } catch (...) {
    SetLastError(kCannotWrite, user_path_);
    return 1;
  }
}

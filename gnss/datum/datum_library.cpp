// CDatumLibrary: life cycle, loading of the datum files and reporting.
#include "gnss/datum/datum_library.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/text/block_record.h"
#include "platform/path.h"

namespace {

constexpr char kManufactFile[] = "Manufact.dtm";
constexpr char kUserFile[] = "User.dtm";
constexpr char kWgs84[] = "WGS84";
constexpr double kWgs84B = 6356752.3141;  // m, WGS84 semi-minor axis as the datum files carry it

constexpr char kNoFiles[] = "Missing datum file MANUFACT.DTM.  Cannot load datums";
constexpr char kLoading[] = "Loading datum information from Manufact.dtm and User.dtm...";
constexpr char kNoRecords[] =
    "Missing Ellipses, Datums or Conversions in datum (.dtm) file.  Cannot load datums";
constexpr char kNoMemory[] = "Not enough memory.  Cannot load datums";
constexpr char kLoaded[] = "  Loaded %d ellipses, %d datums and %d conversions\n";

// Leaves the datum's ellipse pointer for the caller to set: Reset does so directly, LoadDefaults
// through LinkRecords.
void FillWgs84(EllipseRecord* ellipse, DatumRecord* datum) {
  *ellipse = EllipseRecord{};
  std::snprintf(ellipse->Name, sizeof ellipse->Name, "%s", kWgs84);
  ellipse->a = kWgs84A;
  ellipse->b = kWgs84B;
  *datum = DatumRecord{};
  std::snprintf(datum->Name, sizeof datum->Name, "%s", kWgs84);
  std::snprintf(datum->EllName, sizeof datum->EllName, "%s", kWgs84);
  datum->Enable = 1;
}

// The directory may carry the trailing backslash of a Windows-style
// program directory; the folder itself is the text before it.
std::FILE* OpenDatumFile(const char* directory, const char* name) {
  // A lone backslash is kept, so the loop never empties the folder name.
  std::string folder(directory);
  while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  const std::string path = platform::FindFileNoCase(folder, name);
  return std::fopen(path.c_str(), "r");
}

}  // namespace

CDatumLibrary::CDatumLibrary() {
  // Must come first: LoadDefaults reaches FreeArrays through Allocate, and that deletes whatever
  // the array pointers hold, so they have to be null by then.
  Reset();
  LoadDefaults();
}

CDatumLibrary::~CDatumLibrary() { Free(); }

void CDatumLibrary::Reset() {
  status_ = 0;
  error_text_[0] = '\0';
  default_change_count_ = 0;
  log_file_ = nullptr;
  message_func_ = nullptr;
  directory_[0] = '\0';
  ellipse_capacity_ = ellipse_count_ = 0;
  ellipses_ = nullptr;
  datum_capacity_ = datum_count_ = 0;
  datums_ = nullptr;
  conversion_capacity_ = conversion_count_ = 0;
  conversions_ = nullptr;
  grid_open_ = 0;
  grid_conversion_ = ConvertRecord{};
  grid_ = NadconGrid{};
  FillWgs84(&builtin_ellipse_, &builtin_datum_);
  builtin_datum_.ellipse = &builtin_ellipse_;
}

// Pointers and counts are cleared along with the memory, so a repeated call does nothing and loops
// over the counts find no records. Pointers handed out to records in these arrays are invalid
// afterwards.
void CDatumLibrary::FreeArrays() {
  delete[] ellipses_;
  delete[] datums_;
  delete[] conversions_;
  ellipses_ = nullptr;
  datums_ = nullptr;
  conversions_ = nullptr;
  ellipse_capacity_ = ellipse_count_ = 0;
  datum_capacity_ = datum_count_ = 0;
  conversion_capacity_ = conversion_count_ = 0;
}

void CDatumLibrary::Free() {
  FreeArrays();
  CloseGrids();
  if (log_file_ != nullptr) std::fclose(log_file_);
  log_file_ = nullptr;
}

void CDatumLibrary::SetDirectory(const char* directory) {
  std::snprintf(directory_, sizeof directory_, "%s", directory != nullptr ? directory : "");
}

void CDatumLibrary::SetLogFile(std::FILE* file) {
  // Passing the current file again must not close it, since it stays in use.
  if (log_file_ != nullptr && log_file_ != file) std::fclose(log_file_);
  log_file_ = file;
}

void CDatumLibrary::Report(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  VFormatErrorText(error_text_, sizeof error_text_, format, args);
  va_end(args);
  // The hook receives the library's own buffer, which the next message overwrites, so a receiver
  // that needs the text later must copy it.
  if (message_func_ != nullptr) message_func_(-1.0, error_text_);
  if (log_file_ != nullptr) std::fprintf(log_file_, "%s\n", error_text_);
}

bool CDatumLibrary::Allocate(std::int32_t ellipses, std::int32_t datums, std::int32_t conversions) {
  FreeArrays();
  // The trailing parentheses zero the new records. The nothrow form gives null instead of an
  // exception, which the check below turns into a false result.
  ellipses_ = new (std::nothrow) EllipseRecord[static_cast<std::size_t>(ellipses)]();
  datums_ = new (std::nothrow) DatumRecord[static_cast<std::size_t>(datums)]();
  conversions_ = new (std::nothrow) ConvertRecord[static_cast<std::size_t>(conversions)]();
  if (ellipses_ == nullptr || datums_ == nullptr || conversions_ == nullptr) {
    // One failed array releases the others too, so the library has either all three arrays or
    // none.
    FreeArrays();
    return false;
  }
  ellipse_capacity_ = ellipses;
  datum_capacity_ = datums;
  conversion_capacity_ = conversions;
  return true;
}

std::int32_t CDatumLibrary::LoadDefaults() {
  if (!Allocate(1, 1, 2)) {
    FormatErrorText(error_text_, "%s", kNoMemory);
    return 1;
  }
  // The record and both counts must be in place before the next two calls, which work through the
  // stored datums.
  FillWgs84(&ellipses_[0], &datums_[0]);
  ellipse_count_ = 1;
  datum_count_ = 1;
  AddIdentityConversions();
  LinkRecords(0);
  default_change_count_ = 0;
  return 0;
}

DatumRecord* CDatumLibrary::GetWgs84Datum() {
  DatumRecord* loaded = FindDatum(kWgs84);
  // A WGS84 datum from the files takes precedence over the built-in one. The returned pointer then
  // refers to the loaded array and lasts only until the next load.
  if (loaded != nullptr) return loaded;
  builtin_datum_.ellipse = &builtin_ellipse_;
  return &builtin_datum_;
}

std::int32_t CDatumLibrary::Load() {
  // The log file and the message function stay: they receive this load's
  // messages.
  FreeArrays();
  // Records are dropped before the files are even opened, so each failure return below leaves the
  // library empty and not with its previous records.
  CloseGrids();
  std::FILE* files[2] = {OpenDatumFile(directory_, kManufactFile),
                         OpenDatumFile(directory_, kUserFile)};
  const auto close_files = [&files]() {
    for (std::FILE*& f : files)
      if (f != nullptr) std::fclose(f);
  };
  // One missing file is accepted; its null pointer is skipped in both passes.
  if (files[0] == nullptr && files[1] == nullptr) {
    FormatErrorText(error_text_, "%s", kNoFiles);
    return 1;
  }
  Report("%s", kLoading);

  std::unique_ptr<BlockRecord> block(new (std::nothrow) BlockRecord);
  if (!block) {
    close_files();
    FormatErrorText(error_text_, "%s", kNoMemory);
    return 1;
  }
  std::int32_t ellipses = 0, datums = 0, conversions = 0;
  CountRecords(files, block.get(), &ellipses, &datums, &conversions);
  if (ellipses == 0 || datums == 0) {
    close_files();
    FormatErrorText(error_text_, "%s", kNoRecords);
    return 1;
  }
  // Room for one identity conversion per datum.
  if (!Allocate(ellipses, datums, conversions + datums)) {
    close_files();
    FormatErrorText(error_text_, "%s", kNoMemory);
    return 1;
  }
  // The file index doubles as the user flag: 0 for Manufact.dtm, 1 for User.dtm. The order
  // matters, as records read later replace earlier ones of the same name.
  for (int i = 0; i < 2; ++i)
    if (files[i] != nullptr) ParseRecords(files[i], i, block.get());
  close_files();

  AddIdentityConversions();
  SortEllipses();
  SortDatums();
  // Linking follows the sorts because it stores pointers to array elements, and moving the records
  // afterwards would leave those pointers on the wrong entries. It also ranks the conversions,
  // which the default selection on the next line depends on.
  LinkRecords(0);
  SetDefaultConversions();
  // Success also leaves text in the error buffer, so callers must judge the outcome by the return
  // value and not by an empty text.
  FormatErrorText(error_text_, kLoaded, ellipse_count_, datum_count_, conversion_count_);
  return 0;
}

// CDatumLibrary: the ellipses, datums and datum conversions read from the
// datum files Manufact.dtm and User.dtm of the program directory, the
// ranking and default marking of the conversions, the lookups that choose a
// processing datum and its conversion, and the conversion of coordinates
// along a conversion (parameter sets, combined conversions, NADCON grids).
//
// Datum files are brace-block files with the blocks
//   Ellipse { Name: a: b: | f: }
//   Datum   { Name: EllName: [Enable:] }
//   Convert { From: To: [Info:] [Default:] Type: and the type's values }
// (keywords and block names match without regard to case). Records of
// User.dtm replace records of Manufact.dtm with the same name.
//
// The library starts with a built-in WGS84 ellipse, datum and identity
// conversion. Results: 0 success, 1 failure with the reason in the error
// text, unless a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gnss/core/last_error.h"
#include "gnss/datum/datum_records.h"
#include "gnss/datum/nadcon_grid.h"

struct BlockRecord;

constexpr std::size_t kDatumErrorSize = 512;
constexpr std::size_t kDatumDirectorySize = 256;

class CDatumLibrary {
 public:
  CDatumLibrary();
  ~CDatumLibrary();
  CDatumLibrary(const CDatumLibrary&) = delete;
  CDatumLibrary& operator=(const CDatumLibrary&) = delete;

  // Everything zero: no records, no callback, no log file, no directory, no
  // open grid (nothing is freed; the constructor's first step).
  void Reset();
  // Frees the three arrays, closes the log file and an open grid pair.
  void Free();
  // Replaces all records by the built-in WGS84 ellipse (a 6378137.0,
  // b 6356752.3141), the WGS84 datum and its identity conversion; the
  // default-change count becomes 0. 1 when memory runs out.
  std::int32_t LoadDefaults();

  // Loads Manufact.dtm and User.dtm of the directory (either may be absent,
  // not both; file names found without regard to case). On failure the
  // library holds no records and the error text says why.
  std::int32_t Load();

  // The program directory the datum files are read from.
  void SetDirectory(const char* directory);
  const char* Directory() const { return directory_; }
  // Receives every reported message with time -1.0 (null: none).
  void SetMessageFunc(MessageHookType function) { message_func_ = function; }
  // Receives every reported message and a line end; owned (closed by Free).
  void SetLogFile(std::FILE* file);

  const char* ErrorText() const { return error_text_; }
  std::int32_t Status() const { return status_; }
  std::int32_t DefaultChangeCount() const { return default_change_count_; }

  std::int32_t EllipseCount() const { return ellipse_count_; }
  std::int32_t DatumCount() const { return datum_count_; }
  std::int32_t ConversionCount() const { return conversion_count_; }
  EllipseRecord* EllipseAt(std::int32_t i) { return &ellipses_[i]; }
  DatumRecord* DatumAt(std::int32_t i) { return &datums_[i]; }
  ConvertRecord* ConversionAt(std::int32_t i) { return &conversions_[i]; }

  // --- lookups (names compared without regard to case) ---
  EllipseRecord* FindEllipse(const char* name);
  DatumRecord* FindDatum(const char* name);
  // The loaded WGS84 datum, else the built-in one (with its ellipse).
  DatumRecord* GetWgs84Datum();
  // The conversion whose forward name (direction set to 0) or else reverse
  // name (direction 1) equals the text; null for an empty text or no match.
  ConvertRecord* FindConversionByName(const char* name);
  // Conversions joining `from` and `to` (either order; null matches any)
  // whose rank shares a bit with `mask`, in array order, direction set.
  // selector n >= 0: the n-th match into output[0]; -1: the best-ranked
  // match (ties keep the first); -2: all matches while capacity lasts; -3:
  // the same with the Default bit cleared in the copies' ranks. Without an
  // output array or capacity the result is the number of matches; else the
  // copies are sorted by rank (highest first), then by forward name, and
  // the result is their number.
  std::int32_t ListConversions(std::int32_t selector, const char* from, const char* to,
                               std::int32_t mask, ConvertRecord* output, std::int32_t capacity);
  // The best-ranked conversion between the two datums with its direction
  // set; null when none.
  ConvertRecord* FindBestConversion(const char* from, const char* to, std::int32_t mask);
  // flattening (a - b)/a, e^2 = 2f - f^2, e'^2 = (a^2 - b^2)/b^2, a, b, a^2,
  // b^2 of the datum's ellipse. 1 when the datum or its ellipse is missing.
  std::int32_t GetEllipsoid(const char* datum_name, EllipsoidParams* out);

  // --- loading steps ---
  // Counts the Ellipse, Datum and Convert blocks of the open files (each
  // rewound first; null files are skipped).
  void CountRecords(std::FILE* const files[2], BlockRecord* block, std::int32_t* ellipses,
                    std::int32_t* datums, std::int32_t* conversions);
  // Reads every block of the file into the arrays (replacing records of the
  // same name); faulty blocks are reported and skipped.
  void ParseRecords(std::FILE* file, std::int32_t user_flag, BlockRecord* block);
  // Appends "X to X (Same)", type 3PARAM with zero offsets and Default set,
  // for each datum X that has none.
  void AddIdentityConversions();
  void SortEllipses();
  void SortDatums();
  // Sets the datums' ellipse pointers and the conversions' datum pointers by
  // name (with only_unlinked, a datum whose ellipse still carries its
  // EllName keeps it), then ranks the conversions.
  void LinkRecords(std::int32_t only_unlinked);
  // rank = type (+ kRankDefault with Default, + kRankMean for Info "mean"),
  // index = position, direction 0, settled flag 0.
  void RankConversions();
  // Leaves one Default conversion (the best-ranked) per datum pair that has
  // any.
  void SetDefaultConversions();
  // For the conversions joining from and to: mode 1 returns 1 + the number
  // with Default set; 2 clears their Default; 3 clears them and sets Default
  // on the best-ranked; 4 as 3 and marks them settled. Modes 2-4 return 1
  // when the pair has a conversion, else the mode.
  std::int32_t MarkDefault(const char* from, const char* to, std::int32_t mode);

  // --- conversions ---
  // Earth-centred x, y, z (m) along the conversion in its direction, for
  // the GPS week (rotation rates). 0, or 1 on failure.
  std::int32_t ConvertEcef(const double in[3], double out[3], std::int32_t week,
                           const ConvertRecord* conversion);
  // A geodetic point along the conversion; shift (optional, three doubles)
  // receives the earth-centred difference output - input (m). 0, or 1 on
  // failure (the output point zero when the datums or the grids fail).
  std::int32_t ConvertGeodetic(const GeodeticPoint& in, GeodeticPoint* out, std::int32_t week,
                               const ConvertRecord* conversion, double* shift);
  // ConvertGeodetic along the conversion found by its display name (the
  // library's record is left as it is); 1 when there is none.
  std::int32_t ConvertGeodeticByName(const GeodeticPoint& in, GeodeticPoint* out, std::int32_t week,
                                     const char* name, double* shift);

  // --- NADCON grids (results 0 or -1 unless said otherwise) ---
  // Opens the .las/.los pair of the conversion's NadconFile unless it is
  // the open one. 0, or 1 with the reason in the error text.
  std::int32_t OpenNadconGrids(const ConvertRecord& conversion);
  std::int32_t OpenGridFiles(NadconGrid* grid);
  std::int32_t CloseGridFiles(NadconGrid* grid);
  std::int32_t CheckGridRegion(const NadconGrid& grid, double latitude, double longitude);
  std::int32_t NadconForward(const NadconGrid& grid, double latitude, double longitude,
                             double* latitude_out, double* longitude_out, double* lon_shift,
                             double* lat_shift);
  std::int32_t NadconInverse(const NadconGrid& grid, double latitude, double longitude,
                             double* latitude_out, double* longitude_out, double* lon_shift,
                             double* lat_shift);
  const NadconGrid& Grid() const { return grid_; }
  bool GridOpen() const { return grid_open_ != 0; }

 private:
  void FreeArrays();
  // Frees the arrays and allocates them with the capacities (counts 0).
  bool Allocate(std::int32_t ellipses, std::int32_t datums, std::int32_t conversions);
  // Error text, message function (time -1.0) and log file.
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ParseEllipse(BlockRecord* block, std::int32_t user_flag);
  void ParseDatum(BlockRecord* block, std::int32_t user_flag);
  void ParseConvert(BlockRecord* block, std::int32_t user_flag);
  // Reads a text value into a field of `size` bytes; false (reported) when
  // missing or too long. Optional values that are absent give "".
  bool ReadName(BlockRecord* block, const char* keyword, const char* block_name, std::int32_t index,
                char* field, std::size_t size, bool required);
  void CloseGrids();
  // The conversion of the display name and the direction it names, without
  // touching the record (conversions must not change records that callers
  // hold); null when none.
  const ConvertRecord* LookupConversion(const char* name, std::int32_t* direction) const;
  // A copy of the named conversion with the named direction; false when
  // there is none or when it would call further conversions itself.
  bool ChainedConversion(const char* name, ConvertRecord* copy) const;
  // A combined conversion: both legs looked up and applied on copies.
  std::int32_t ConvertCombined(const double in[3], double out[3], std::int32_t week,
                               const ConvertRecord* conversion);
  std::int32_t ConvertNadconGeodetic(const GeodeticPoint& in, GeodeticPoint* out, std::int32_t week,
                                     const ConvertRecord* conversion, const DatumRecord* source,
                                     double* shift);
  // The conversion's source and target datums in its direction; false when
  // either or its ellipse is missing.
  bool ConversionDatums(const ConvertRecord* conversion, const DatumRecord** source,
                        const DatumRecord** target);

  std::int32_t status_;
  char error_text_[kDatumErrorSize];
  std::int32_t default_change_count_;
  std::FILE* log_file_;
  MessageHookType message_func_;
  char directory_[kDatumDirectorySize];

  std::int32_t ellipse_capacity_, ellipse_count_;
  EllipseRecord* ellipses_;
  std::int32_t datum_capacity_, datum_count_;
  DatumRecord* datums_;
  std::int32_t conversion_capacity_, conversion_count_;
  ConvertRecord* conversions_;

  std::int32_t grid_open_;
  ConvertRecord grid_conversion_;  // the conversion whose grids are open
  NadconGrid grid_;

  EllipseRecord builtin_ellipse_;  // WGS84, for GetWgs84Datum
  DatumRecord builtin_datum_;
};

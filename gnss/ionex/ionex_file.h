// cIonexFile: one IONEX file of two-dimensional vertical TEC maps.
//
// The file is never read whole: opening it checks the header and records the
// file position of every TEC map ("EPOCH OF CURRENT MAP"); a map is read on
// demand into one of four cache slots, each stamped with the request count of
// its last use, so that the two maps around the current time stay in memory
// while consecutive epochs and satellites ask for them.
//
// Header records are recognised by their label from column 61 (lines of more
// than 60 characters); fields are fixed columns. Times are full GPS seconds
// (week x 604800 + seconds of week). Map values are kept as read, in units of
// 10^EXPONENT TECU, the no-value marker 9999 included.
//
// Results: 0 success, -1 failure with the reason in the message text; open
// failures also go to the message function with the time -1.0.
//
// Sources: ionex_file.cpp (opening, header, map index), ionex_maps.cpp (map
// requests, cache, reading a map, grid values and cells).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "gnss/core/last_error.h"

constexpr std::size_t kIonexTextSize = 256;  // message texts, zero included
constexpr std::size_t kIonexNameSize = 256;  // file names: at most 255 characters
constexpr int kIonexCacheSlots = 4;
// Limits of a header that is taken as sound.
constexpr std::int32_t kIonexMaxMaps = 9999;           // "# OF MAPS IN FILE"
constexpr std::int64_t kIonexMaxGridPoints = 1000000;  // rows x columns
constexpr std::int32_t kIonexMaxExponent = 9;          // |EXPONENT|
constexpr double kIonexNoValue = 9999.0;               // map value without a measurement

// One map of the epoch index.
struct IonexMapEntry {
  double seconds;     // s of week
  std::int32_t week;  // full GPS week
  std::int32_t year;  // calendar fields as read from the file
  std::int32_t month;
  std::int32_t day;
  std::int32_t hour;
  std::int32_t minute;
  double second;
  std::int32_t slot;  // cache slot holding the map (in the copies iGetMaps hands out), -1 none
  long position;      // file offset of the line after "EPOCH OF CURRENT MAP"
};

// A grid cell around a point, degrees.
struct IonexGridCell {
  double north;
  double south;
  double west;
  double east;
};

class cIonexFile {
 public:
  cIonexFile();
  ~cIonexFile();
  cIonexFile(const cIonexFile&) = delete;
  cIonexFile& operator=(const cIonexFile&) = delete;

  // Back to the freshly constructed state (file closed, index and cache
  // freed, header values 0, no name); the message function stays.
  void Reset();
  // The file that iOpen opens. A name of more than 255 characters is refused,
  // not cut (it would name another file): "Error opening file %s", -1.
  std::int32_t SetFileName(const char* name);

  // Opens the named file, reads the header, allocates the epoch index (one
  // entry per map of the header) and the four cache slots (rows x columns
  // values each), and indexes the maps. 0, or -1 ("Error opening file %s",
  // the header's texts).
  std::int32_t iOpen();
  // Reads the header from the file's start: the records, their fields and
  // the checks of a sound grid. 0 or -1 with the failing record's text.
  std::int32_t iReadHeader();
  // Records the epoch and position of each map, up to "# OF MAPS IN FILE"
  // entries (the TEC maps; the RMS maps after them are not indexed). 0.
  std::int32_t iIndexMaps();

  // The two indexed maps around t (full GPS s): the first i with
  // T(i) <= t <= T(i+1); copies of their entries, each linked to the cache
  // slot that holds its map (read into the least recently used slot when not
  // cached). -1: t outside the header's first..last map epoch ("IONEX Epoch
  // out of file time range"), fewer than two maps, no pair around t, or a map
  // that could not be read whole ("Not able to locate value in IONEX map.").
  std::int32_t iGetMaps(double time, IonexMapEntry* first, IonexMapEntry* second);
  // Reads the entry's map into its slot. 0; -1 when the entry holds no slot
  // (0..3) or the map does not fill every grid row (the slot is then marked
  // empty, holding no old values).
  std::int32_t iReadTecMap(const IonexMapEntry& entry);
  // The map value at the grid point of (latitude, longitude) (degrees), in
  // TECU: value x 10^EXPONENT. -1.0 with the text set when the point lies
  // outside the grid or in no filled slot ("Not able to locate value in
  // IONEX map.") or holds 9999 ("No measurement available \"9999\" IONEX
  // map.").
  double GetGridValue(const IonexMapEntry& entry, double latitude, double longitude);
  // The grid cell of a point, from the northern and western grid edges with
  // a = (edge latitude - lat) / |DLAT|, b = (edge longitude - lon) / |DLON|:
  // north = edge - trunc(a) |DLAT|, south = edge - trunc(a + 1) |DLAT|,
  // west = edge - trunc(b) |DLON|, east = edge - trunc(b - 1) |DLON|. 0.
  std::int32_t GetGridCell(double latitude, double longitude, IonexGridCell* cell) const;
  // Row trunc((LAT1 - lat) / -DLAT) and column trunc((LON1 - lon) / -DLON),
  // truncated towards zero (a ratio within 1e-6 of a whole number is taken
  // as that number, so grid lines of steps such as 0.1 find their row); -1
  // for a value beyond the i32 range below, the i32 maximum beyond it above.
  std::int32_t LatIndex(double latitude) const;
  std::int32_t LonIndex(double longitude) const;
  // The slot to fill: the first free one (stamp -1), else the one with the
  // smallest stamp (the earliest on a tie).
  std::int32_t GetCacheSlot() const;

  void SetMessageFunc(MessageHookType function) { message_func_ = function; }
  MessageHookType MessageFunc() const { return message_func_; }
  const char* MessageText() const { return message_text_; }
  const char* FileName() const { return file_name_; }

  // Header values.
  double FirstMapTime() const;  // full GPS s
  double LastMapTime() const;   // full GPS s
  std::int32_t MapCount() const { return map_count_; }
  std::int32_t IndexedMaps() const { return indexed_maps_; }
  const IonexMapEntry* IndexEntry(std::int32_t i) const;
  std::int32_t Rows() const { return rows_; }
  std::int32_t Columns() const { return columns_; }
  std::int32_t Exponent() const { return exponent_; }
  std::int32_t Interval() const { return interval_; }
  double BaseRadius() const { return base_radius_; }  // m
  double Hgt1() const { return hgt1_; }               // m
  double Lat1() const { return lat1_; }
  double Lat2() const { return lat2_; }
  double DLat() const { return dlat_; }
  double Lon1() const { return lon1_; }
  double Lon2() const { return lon2_; }
  double DLon() const { return dlon_; }

 private:
  struct CacheSlot {
    std::unique_ptr<double[]> values;  // rows x columns, row by row
    double epoch;                      // full GPS s of the map held
    std::int64_t stamp;                // request count of the last use, -1 free
    bool filled;                       // every row of the map was read
  };

  // The message text, then the message function with -1.0.
  void Report();
  // Clears the header values, the index and the cache.
  void ClearState();
  // The values of one latitude row: the next `columns` free-format numbers.
  // false when the rows' numbers end early (the line that ended them is left
  // in `line` for the caller to examine).
  bool ReadRowValues(double* row, char* line, bool* pending);
  // The checks of the grid and counts once the header is read; false with
  // the failing record's text.
  bool CheckGrid();
  // The slot holding the map of epoch `time`, -1 none.
  std::int32_t FindSlot(double time) const;

  char message_text_[kIonexTextSize];
  char file_name_[kIonexNameSize];
  std::FILE* file_;
  std::int64_t request_counter_;
  CacheSlot cache_[kIonexCacheSlots];
  // Header.
  double first_seconds_;
  std::int32_t first_week_;
  double last_seconds_;
  std::int32_t last_week_;
  std::int32_t first_fields_[5];  // year, month, day, hour, minute as read
  double first_second_;
  std::int32_t last_fields_[5];
  double last_second_;
  std::int32_t interval_;
  std::int32_t exponent_;
  double scale_;  // 10^exponent_, formed once with the header: every grid value is scaled by it
  std::int32_t map_count_;
  double hgt1_;
  double hgt2_;
  double dhgt_;
  double lat1_;
  double lat2_;
  double dlat_;
  double lon1_;
  double lon2_;
  double dlon_;
  std::int32_t rows_;
  std::int32_t columns_;
  double base_radius_;
  // Maps.
  std::unique_ptr<IonexMapEntry[]> index_;
  std::int32_t indexed_maps_;
  std::unique_ptr<unsigned char[]> row_read_;  // rows filled while a map is read
  MessageHookType message_func_;
};

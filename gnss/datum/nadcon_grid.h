// NADCON grid pairs: the .las (latitude shift) and .los (longitude shift)
// binary grids of the NAD27 to NAD83 conversion, opened, checked and
// interpolated.
//
// File layout (4-byte little-endian words, fields decoded one by one): a
// 64-byte text header, then at byte 64 the i32 column count, i32 row count,
// i32 z count, f32 minimum longitude, f32 longitude spacing, f32 minimum
// latitude, f32 latitude spacing and f32 angle (degrees; z count and angle
// unused). The file is a sequence of records of (columns + 1) words; the
// header fills the first record (or as many whole records as its 96 bytes
// need when a record is shorter), and each further record is one grid row,
// a leading word followed by the row's f32 shifts in arc-seconds, rows from
// the minimum latitude up and columns from the minimum longitude eastward.
// Longitude shifts are positive to the west.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gnss/datum/datum_records.h"

struct NadconGridHeader {
  std::int32_t columns;
  std::int32_t rows;
  float min_lat, min_lon;  // degrees
  float max_lat, max_lon;  // degrees: (count - 1) x spacing + minimum
  float lon_spacing;       // degrees
  float lat_spacing;       // degrees
};

struct NadconGrid {
  char lat_name[kNadconPathSize];  // latitude grid file (.las)
  char lon_name[kNadconPathSize];  // longitude grid file (.los)
  std::FILE* lat_file;
  std::FILE* lon_file;
  NadconGridHeader lat;
  NadconGridHeader lon;
  std::int64_t record_bytes;  // (columns + 1) x 4
  std::int64_t data_offset;   // byte offset of the first row record
};

// Opens both files of grid->lat_name / lon_name read-only, reads and checks
// both headers (counts of at least 2 and at most 100000, finite values,
// spacings above 0, each file long enough for all its rows) and requires
// the two grids to agree in columns, rows, maximum longitude and maximum
// latitude. Returns 0, or -1 with the reason in error (size bytes) and both
// files closed.
std::int32_t OpenNadconGridFiles(NadconGrid* grid, char* error, std::size_t size);

// Closes the latitude file, then the longitude file. Returns 0, or -1 with
// "Error closing file <name>" in error when a close fails (the other file is
// still closed).
std::int32_t CloseNadconGridFiles(NadconGrid* grid, char* error, std::size_t size);

// Fractional row (lat - min_lat) / lat_spacing and column
// (lon - min_lon) / lon_spacing, and their truncations, kept within the
// last cell so that row + 1 and column + 1 stay on the grid.
void GridCellIndex(const NadconGridHeader& header, double latitude, double longitude,
                   double* fractional_row, double* fractional_column, std::int32_t* row,
                   std::int32_t* column);

// 0 when min_lon < longitude < max_lon and min_lat < latitude < max_lat of
// the header (degrees), else -1 with the region in error.
std::int32_t CheckGridRegion(const NadconGridHeader& header, double latitude, double longitude,
                             char* error, std::size_t size);

// The shift (arc-seconds) at row, column of the file, addressed with the
// grid's record length. false when the read fails.
bool ReadNadconGridValue(const NadconGrid& grid, std::FILE* file, std::int32_t row,
                         std::int32_t column, double* value);

// NAD27 to NAD83: bilinear interpolation of both grids at the point
// (degrees), shift = a + (b - a) u + (c - a) t + (a - b - c + d) u t with
// a..d the corners (row, col), (row, col+1), (row+1, col), (row+1, col+1)
// and t, u the fractions within the cell;
// latitude out = latitude + lat shift / 3600, longitude out = longitude -
// lon shift / 3600. The shifts (arc-seconds) are written where the pointers
// are not null. Returns 0, or -1 with the reason in error (also when a
// grid value read is not finite).
std::int32_t NadconGridForward(const NadconGrid& grid, double latitude, double longitude,
                               double* latitude_out, double* longitude_out, double* lon_shift,
                               double* lat_shift, char* error, std::size_t size);

// NAD83 to NAD27 by iterating the forward shift (at most 15 steps) until
// both residuals |forward(guess) - given| are within 1e-9 degrees. Shift
// outputs: (output - given) x 3600 arc-seconds for longitude and latitude.
// Returns 0, or -1 with the reason in error.
std::int32_t NadconGridInverse(const NadconGrid& grid, double latitude, double longitude,
                               double* latitude_out, double* longitude_out, double* lon_shift,
                               double* lat_shift, char* error, std::size_t size);

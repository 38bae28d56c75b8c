/*
 * Shifts points between two datums with a pair of NADCON grid files, one holding latitude shifts
 * and one longitude shifts. Opening checks both headers and derives the record size and data
 * offset that value reads depend on, so it must succeed before any conversion. The forward
 * conversion finds the grid cell around a point, interpolates both shifts and applies them; the
 * inverse repeats the forward one until it lands on the given point. Grid values are read from
 * disk as needed, so conversions on the same grid share its file positions and must not run at the
 * same time.
 */
#include "gnss/datum/nadcon_grid.h"

#include <cmath>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"

namespace {

constexpr char kOpenLatFailure[] = "Error opening file %s";
constexpr char kOpenLonFailure[] = "Error opeing file %s";
constexpr char kRangeMismatch[] =
    "Error the latitude and longitude input files have different ranges within the header";
constexpr char kCloseFailure[] = "Error closing file %s";
constexpr char kOutsideRegion[] =
    "The point selected is not within the region of the input file %1f  %1f    %1f  %1f";
constexpr char kNoConvergence[] = "Error NAD27 to NAD83 solution does not converge";

constexpr long kHeaderFieldsOffset = 64;        // bytes of text before the numeric header fields
constexpr long kHeaderBytes = 96;               // text + eight 4-byte fields
constexpr std::int32_t kMaxGridCount = 100000;  // rows or columns: far above any published grid
// About 0.1 mm on the ground in latitude.
constexpr double kInverseTolerance = 1e-9;      // degrees
constexpr int kInverseSteps = 15;

// Assembling the word from bytes gives the same value on any host byte order and needs no
// alignment.
std::uint32_t LittleEndianWord(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Copies the bits unchanged; a cast would convert the number instead. It relies on a 32-bit float
// in the file's format.
float WordToFloat(std::uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

// A short read counts as failure. For grid values the cast to long loses nothing, since
// ReadGridHeader has checked that they lie within a file length that ftell could report.
bool ReadBytesAt(std::FILE* file, std::int64_t offset, unsigned char* out, std::size_t count) {
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, count, file) == count;
}

// Leaves the position at the end of the file, which does no harm because ReadBytesAt seeks before
// each read. The -1 of a failure is below any needed size, so the header is then refused.
std::int64_t FileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  return std::ftell(file);
}

// Reads and checks one header; the file must hold every row record.
bool ReadGridHeader(std::FILE* file, NadconGridHeader* header) {
  unsigned char raw[kHeaderBytes - kHeaderFieldsOffset];
  if (!ReadBytesAt(file, kHeaderFieldsOffset, raw, sizeof raw)) return false;
  NadconGridHeader h{};
  // A count of 2^31 or more turns negative in the cast and fails the lower limit below. At least
  // two rows and two columns are needed to form one cell.
  h.columns = static_cast<std::int32_t>(LittleEndianWord(raw + 0));
  h.rows = static_cast<std::int32_t>(LittleEndianWord(raw + 4));
  // raw + 8: z count, unused
  h.min_lon = WordToFloat(LittleEndianWord(raw + 12));
  h.lon_spacing = WordToFloat(LittleEndianWord(raw + 16));
  h.min_lat = WordToFloat(LittleEndianWord(raw + 20));
  h.lat_spacing = WordToFloat(LittleEndianWord(raw + 24));
  // raw + 28: angle, unused
  if (h.columns < 2 || h.rows < 2 || h.columns > kMaxGridCount || h.rows > kMaxGridCount)
    return false;
  // The negated comparison also refuses NaN, which a plain test for <= 0 would let through. A
  // positive spacing keeps the divisions in GridCellIndex valid.
  if (!std::isfinite(h.min_lon) || !std::isfinite(h.min_lat) || !(h.lon_spacing > 0.0f) ||
      !(h.lat_spacing > 0.0f) || !std::isfinite(h.lon_spacing) || !std::isfinite(h.lat_spacing))
    return false;
  // n grid lines span n - 1 intervals: 3 columns from -100 at 0.25 end at -99.5.
  h.max_lon = static_cast<float>(h.columns - 1) * h.lon_spacing + h.min_lon;
  h.max_lat = static_cast<float>(h.rows - 1) * h.lat_spacing + h.min_lat;
  // Finite inputs can still overflow a float here.
  if (!std::isfinite(h.max_lon) || !std::isfinite(h.max_lat)) return false;

  // A record is one leading word plus one value per column, and the header fills whole records.
  // With 10 columns a record has 44 bytes and the 96 header bytes round up to 3 records; 10 rows
  // then need 13 * 44 = 572 bytes. The largest accepted grid exceeds 32 bits, hence the 64-bit
  // sums.
  const std::int64_t record = (static_cast<std::int64_t>(h.columns) + 1) * 4;
  const std::int64_t header_records = (kHeaderBytes + record - 1) / record;
  const std::int64_t needed = (header_records + h.rows) * record;
  if (FileLength(file) < needed) return false;
  *header = h;
  return true;
}

// Cleans up after a failed open. The null pointers keep a later CloseNadconGridFiles from closing
// the files twice.
void CloseBoth(NadconGrid* grid) {
  if (grid->lat_file != nullptr) std::fclose(grid->lat_file);
  if (grid->lon_file != nullptr) std::fclose(grid->lon_file);
  grid->lat_file = nullptr;
  grid->lon_file = nullptr;
}

// a and b are neighbours in the lower row, c and d those in the next row; t is the row fraction
// and u the column fraction. For 1, 3, 5, 11 at t = u = 0.5 the sum is 1 + 1 + 2 + 1 = 5, the mean
// of the corners.
double Bilinear(double a, double b, double c, double d, double t, double u) {
  return a + (b - a) * u + (c - a) * t + (a - b - c + d) * u * t;
}

bool InterpolateCell(const NadconGrid& grid, std::FILE* file, std::int32_t row, std::int32_t column,
                     double t, double u, double* shift) {
  double a, b, c, d;
  if (!ReadNadconGridValue(grid, file, row, column, &a) ||
      !ReadNadconGridValue(grid, file, row, column + 1, &b) ||
      !ReadNadconGridValue(grid, file, row + 1, column, &c) ||
      !ReadNadconGridValue(grid, file, row + 1, column + 1, &d))
    return false;
  *shift = Bilinear(a, b, c, d, t, u);
  // A damaged value (NaN, infinity) would pass as a shift, and in the
  // inverse as a residual that never exceeds the tolerance.
  return std::isfinite(*shift);
}

}  // namespace

// The caller sets lat_name and lon_name beforehand. A failure after the first file has opened
// closes whatever is open, so the caller has nothing to release.
std::int32_t OpenNadconGridFiles(NadconGrid* grid, char* error, std::size_t size) {
  grid->lat_file = std::fopen(grid->lat_name, "rb");
  if (grid->lat_file == nullptr) {
    FormatErrorText(error, size, kOpenLatFailure, grid->lat_name);
    return -1;
  }
  grid->lon_file = std::fopen(grid->lon_name, "rb");
  if (grid->lon_file == nullptr) {
    FormatErrorText(error, size, kOpenLonFailure, grid->lon_name);
    CloseBoth(grid);
    return -1;
  }
  // A short or hostile header is refused like a file that does not open.
  if (!ReadGridHeader(grid->lat_file, &grid->lat)) {
    FormatErrorText(error, size, kOpenLatFailure, grid->lat_name);
    CloseBoth(grid);
    return -1;
  }
  if (!ReadGridHeader(grid->lon_file, &grid->lon)) {
    FormatErrorText(error, size, kOpenLonFailure, grid->lon_name);
    CloseBoth(grid);
    return -1;
  }
  // Both files are addressed with the latitude grid's counts, so they must
  // have the same shape as well as the same range.
  if (grid->lat.max_lon != grid->lon.max_lon || grid->lat.max_lat != grid->lon.max_lat ||
      grid->lat.columns != grid->lon.columns || grid->lat.rows != grid->lon.rows) {
    FormatErrorText(error, size, "%s", kRangeMismatch);
    CloseBoth(grid);
    return -1;
  }
  // Must follow the same layout rule as the size check in ReadGridHeader, or the reads would go
  // past the length checked there.
  grid->record_bytes = (static_cast<std::int64_t>(grid->lat.columns) + 1) * 4;
  grid->data_offset =
      (kHeaderBytes + grid->record_bytes - 1) / grid->record_bytes * grid->record_bytes;
  return 0;
}

// Tries both files even when the first fails to close. The pointers are cleared in either case,
// because a stream may not be used after fclose even if that reported an error; a second call
// therefore does nothing and returns 0.
std::int32_t CloseNadconGridFiles(NadconGrid* grid, char* error, std::size_t size) {
  std::int32_t result = 0;
  if (grid->lat_file != nullptr && std::fclose(grid->lat_file) != 0) {
    FormatErrorText(error, size, kCloseFailure, grid->lat_name);
    result = -1;
  }
  grid->lat_file = nullptr;
  if (grid->lon_file != nullptr && std::fclose(grid->lon_file) != 0) {
    FormatErrorText(error, size, kCloseFailure, grid->lon_name);
    result = -1;
  }
  grid->lon_file = nullptr;
  return result;
}

// Splits a position into a cell and a fraction. With a minimum latitude of 20 and a spacing of
// 0.25, latitude 20.6 gives fractional row 2.4, so row 2 and, in the caller, t = 0.4. The
// fractional values themselves are not clamped.
void GridCellIndex(const NadconGridHeader& header, double latitude, double longitude,
                   double* fractional_row, double* fractional_column, std::int32_t* row,
                   std::int32_t* column) {
  *fractional_row = (latitude - header.min_lat) / header.lat_spacing;
  *fractional_column = (longitude - header.min_lon) / header.lon_spacing;
  // A point just inside the f32 maximum can still round onto the last grid
  // line; the cell then stays the last one (fraction 1).
  double r = std::trunc(*fractional_row);
  double c = std::trunc(*fractional_column);
  // The last cell starts at rows - 2, since interpolation also reads the row after it; columns
  // work alike.
  if (r > header.rows - 2) r = header.rows - 2;
  if (c > header.columns - 2) c = header.columns - 2;
  if (r < 0.0) r = 0.0;
  if (c < 0.0) c = 0.0;
  *row = static_cast<std::int32_t>(r);
  *column = static_cast<std::int32_t>(c);
}

// The limits are exclusive, so a point on the border is refused. NaN fails the comparisons as well
// and so never reaches the integer casts in GridCellIndex.
std::int32_t CheckGridRegion(const NadconGridHeader& header, double latitude, double longitude,
                             char* error, std::size_t size) {
  if (header.min_lon < longitude && longitude < header.max_lon && header.min_lat < latitude &&
      latitude < header.max_lat)
    return 0;
  FormatErrorText(error, size, kOutsideRegion, static_cast<double>(header.min_lat),
                  static_cast<double>(header.max_lat), static_cast<double>(header.max_lon),
                  static_cast<double>(header.min_lon));
  return -1;
}

// Both files are checked against the latitude grid's counts, which opening has found equal. With
// 10 columns, row 2 and column 3 lie at 132 + 2 * 44 + 4 * 4 = 236.
bool ReadNadconGridValue(const NadconGrid& grid, std::FILE* file, std::int32_t row,
                         std::int32_t column, double* value) {
  if (file == nullptr || row < 0 || column < 0 || row >= grid.lat.rows ||
      column >= grid.lat.columns)
    return false;
  // Each row record starts with one word before the row's values.
  const std::int64_t offset =
      grid.data_offset + row * grid.record_bytes + (static_cast<std::int64_t>(column) + 1) * 4;
  unsigned char raw[4];
  if (!ReadBytesAt(file, offset, raw, sizeof raw)) return false;
  *value = WordToFloat(LittleEndianWord(raw));
  return true;
}

// Takes degrees and reports the shifts in arc-seconds; either shift pointer may be null. Outputs
// are written only after both interpolations succeed, so a failure leaves them untouched.
std::int32_t NadconGridForward(const NadconGrid& grid, double latitude, double longitude,
                               double* latitude_out, double* longitude_out, double* lon_shift,
                               double* lat_shift, char* error, std::size_t size) {
  if (CheckGridRegion(grid.lat, latitude, longitude, error, size) != 0) return -1;
  double fractional_row, fractional_column;
  std::int32_t row, column;
  GridCellIndex(grid.lat, latitude, longitude, &fractional_row, &fractional_column, &row, &column);
  // Between 0 and 1 for a point that passed the region check, with 1 reached only on the last grid
  // line.
  const double t = fractional_row - row;
  const double u = fractional_column - column;
  double dlat, dlon;
  if (!InterpolateCell(grid, grid.lat_file, row, column, t, u, &dlat)) {
    FormatErrorText(error, size, kOpenLatFailure, grid.lat_name);
    return -1;
  }
  if (!InterpolateCell(grid, grid.lon_file, row, column, t, u, &dlon)) {
    FormatErrorText(error, size, kOpenLonFailure, grid.lon_name);
    return -1;
  }
  *latitude_out = latitude + dlat * kArcSecondsToDegrees;
  *longitude_out = longitude - dlon * kArcSecondsToDegrees;  // shifts are positive west
  if (lon_shift != nullptr) *lon_shift = dlon;
  if (lat_shift != nullptr) *lat_shift = dlat;
  return 0;
}

// Solves for the point whose forward conversion gives the input, as the grids are indexed by
// position before the shift. Outputs are written only on convergence.
std::int32_t NadconGridInverse(const NadconGrid& grid, double latitude, double longitude,
                               double* latitude_out, double* longitude_out, double* lon_shift,
                               double* lat_shift, char* error, std::size_t size) {
  if (CheckGridRegion(grid.lat, latitude, longitude, error, size) != 0) return -1;
  double guess_lat = latitude;
  double guess_lon = longitude;
  bool converged = false;
  for (int step = 0; step < kInverseSteps && !converged; ++step) {
    double fwd_lat, fwd_lon, dlon, dlat;
    // A guess near the border can be moved out of the region; the forward call then fails and so
    // does the inverse, although the given point lies inside.
    if (NadconGridForward(grid, guess_lat, guess_lon, &fwd_lat, &fwd_lon, &dlon, &dlat, error,
                          size) != 0)
      return -1;
    const double res_lat = fwd_lat - latitude;
    const double res_lon = fwd_lon - longitude;
    // Each axis is corrected only while its own residual exceeds the tolerance.
    const bool lat_off = std::fabs(res_lat) > kInverseTolerance;
    const bool lon_off = std::fabs(res_lon) > kInverseTolerance;
    if (!lat_off && !lon_off) {
      converged = true;
      break;
    }
    // For latitude 40 and a shift of 0.36 arc-seconds, the first guess is 39.9999. If the shift
    // there is 0.3601, the residual of about 2.8e-8 degrees is still too large and is subtracted
    // in the next step.
    if (step == 0) {
      // First step: undo the shift found at the given point.
      if (lat_off) guess_lat = latitude - dlat * kArcSecondsToDegrees;
      if (lon_off) guess_lon = longitude + dlon * kArcSecondsToDegrees;
    } else {
      // Later steps: the shift varies slowly, so the residual is a good
      // correction of the guess (fixed-point iteration).
      if (lat_off) guess_lat -= res_lat;
      if (lon_off) guess_lon -= res_lon;
    }
  }
  // A guess corrected in the last step has not been tested, so it counts as not converged.
  if (!converged) {
    FormatErrorText(error, size, "%s", kNoConvergence);
    return -1;
  }
  *latitude_out = guess_lat;
  *longitude_out = guess_lon;
  // Both shifts here are result minus input, so the longitude shift is positive east, while the
  // forward conversion reports it positive west.
  if (lon_shift != nullptr) *lon_shift = (guess_lon - longitude) / kArcSecondsToDegrees;
  if (lat_shift != nullptr) *lat_shift = (guess_lat - latitude) / kArcSecondsToDegrees;
  return 0;
}

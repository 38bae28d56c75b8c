// CDatumLibrary: converting coordinates along a conversion (parameter sets,
// combined conversions, NADCON grid shifts) and keeping the open grid pair.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "gnss/core/error_text.h"
#include "gnss/datum/convert_params.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/datum/datum_library.h"
#include "gnss/text/path_text.h"
#include "platform/path.h"

namespace {

constexpr char kLatExtension[] = ".las";
constexpr char kLonExtension[] = ".los";
constexpr char kOpenLatFailure[] = "Error opening file %s";

// A conversion that a combined conversion or a NADCON height may call: one
// that calls further conversions itself could chain without end.
bool ChainsFurther(const ConvertRecord& c) {
  return c.type == kConvertComb || (c.type == kConvertNadcon && c.NadconFlag != 0);
}

// The grid file of the path with the extension, found without regard to
// the case of its file name. false when the name does not fit.
bool GridFileName(const char* base, const char* extension, char* out, std::size_t size) {
  char path[kNadconPathSize];
  std::snprintf(path, sizeof path, "%s", base);
  if (ChangeExtension(path, sizeof path, extension) != 0) return false;
  const std::string found =
      platform::FindFileNoCase(platform::FolderPart(path), platform::FilePart(path));
  // snprintf returns the length it needed, so a result equal to the size already means a cut name:
  // 10 characters need 11 bytes.
  const int written = std::snprintf(out, size, "%s", found.c_str());
  return written >= 0 && static_cast<std::size_t>(written) < size;
}

}  // namespace

// Gives the datums in the sense the conversion is run: a record from A to B with its direction set
// yields source B and target A. Both must have an ellipsoid, and the outputs are left alone on
// failure.
bool CDatumLibrary::ConversionDatums(const ConvertRecord* conversion, const DatumRecord** source,
                                     const DatumRecord** target) {
  const DatumRecord* from = FindDatum(conversion->From);
  const DatumRecord* to = FindDatum(conversion->To);
  if (conversion->direction != 0) std::swap(from, to);
  if (from == nullptr || to == nullptr || from->ellipse == nullptr || to->ellipse == nullptr)
    return false;
  *source = from;
  *target = to;
  return true;
}

// Works together with ConvertGeodetic: this one hands NADCON conversions over to it, and it hands
// the other types back here. Each type must have its own working path in exactly one of the two,
// or they would call each other without end.
std::int32_t CDatumLibrary::ConvertEcef(const double in[3], double out[3], std::int32_t week,
                                        const ConvertRecord* conversion) {
  if (conversion == nullptr) return 1;
  switch (conversion->type) {
    case kConvert3Param:
    case kConvert7Param:
    case kConvert10Param: {
      ConvertParams params = conversion->params;
      // Works on a copy, so the library's record keeps its forward parameters. Passing the same
      // object as input and output is allowed by InvertConvertParams.
      if (conversion->direction != 0) InvertConvertParams(params, &params);
      ApplyConvertParams(params, in, out, week);
      return 0;
    }
    case kConvertComb:
      return ConvertCombined(in, out, week, conversion);
    case kConvertNadcon: {
      const DatumRecord* source;
      const DatumRecord* target;
      if (!ConversionDatums(conversion, &source, &target)) return 1;
      GeodeticPoint point{};
      GeodeticPoint converted{};
      // The grids shift latitude and longitude, so the point goes to geodetic on the source datum
      // and comes back to earth-centred coordinates on the target datum.
      DatumEcefToGeodetic(in[0], in[1], in[2], &point, source);
      if (ConvertGeodetic(point, &converted, week, conversion, nullptr) != 0) return 1;
      DatumGeodeticToEcef(converted, &out[0], &out[1], &out[2], target);
      return 0;
    }
    default:
      return 1;
  }
}

// The lookup returns the sense in which the name was found separately from the record, so it is
// stored in the copy. Refusing legs that call further conversions keeps a combined conversion one
// level deep.
bool CDatumLibrary::ChainedConversion(const char* name, ConvertRecord* copy) const {
  std::int32_t direction = 0;
  const ConvertRecord* found = LookupConversion(name, &direction);
  if (found == nullptr || ChainsFurther(*found)) return false;
  *copy = *found;
  copy->direction = direction;
  return true;
}

// Forward, the first leg takes A to B and the second B to C. In reverse, the second leg runs
// first, from C to B, and then the first from B to A, each with its direction turned round.
std::int32_t CDatumLibrary::ConvertCombined(const double in[3], double out[3], std::int32_t week,
                                            const ConvertRecord* conversion) {
  // Copies of the legs, so that neither the lookups nor running the chain
  // in reverse change the library's records (and callers holding them).
  ConvertRecord first, second;
  if (!ChainedConversion(conversion->CombFrom, &first) ||
      !ChainedConversion(conversion->CombTo, &second))
    return 1;

  double middle[3];
  if (conversion->direction == 0) {
    if (ConvertEcef(in, middle, week, &first) != 0) return 1;
    return ConvertEcef(middle, out, week, &second);
  }
  // The direction is toggled, not set: a leg that was already found in reverse must run forward
  // when the whole chain is reversed.
  first.direction = first.direction != 0 ? 0 : 1;
  second.direction = second.direction != 0 ? 0 : 1;
  if (ConvertEcef(in, middle, week, &second) != 0) return 1;
  return ConvertEcef(middle, out, week, &first);
}

std::int32_t CDatumLibrary::ConvertGeodetic(const GeodeticPoint& in, GeodeticPoint* out,
                                            std::int32_t week, const ConvertRecord* conversion,
                                            double* shift) {
  const DatumRecord* source;
  const DatumRecord* target;
  if (conversion == nullptr || !ConversionDatums(conversion, &source, &target)) {
    *out = GeodeticPoint{};
    return 1;
  }
  // Must come before the earth-centred path, because ConvertEcef sends NADCON conversions back to
  // this method.
  if (conversion->type == kConvertNadcon)
    return ConvertNadconGeodetic(in, out, week, conversion, source, shift);

  double before[3] = {0.0, 0.0, 0.0};
  double after[3];
  DatumGeodeticToEcef(in, &before[0], &before[1], &before[2], source);
  if (ConvertEcef(before, after, week, conversion) != 0) {
    *out = GeodeticPoint{};
    return 1;
  }
  DatumEcefToGeodetic(after[0], after[1], after[2], out, target);
  // The shift is the difference of the earth-centred coordinates, converted minus original, in
  // metres.
  if (shift != nullptr)
    for (int i = 0; i < 3; ++i) shift[i] = after[i] - before[i];
  return 0;
}

std::int32_t CDatumLibrary::ConvertNadconGeodetic(const GeodeticPoint& in, GeodeticPoint* out,
                                                  std::int32_t week,
                                                  const ConvertRecord* conversion,
                                                  const DatumRecord* source, double* shift) {
  // Reuses the open grid pair when the path is the same. Failures up to the grid shift clear the
  // output point.
  if (OpenNadconGrids(*conversion) != 0) {
    *out = GeodeticPoint{};
    return 1;
  }
  double latitude, longitude;
  // A set direction runs the grids backwards, from the shifted position to the original one.
  const std::int32_t moved =
      conversion->direction != 0
          ? NadconInverse(grid_, in.latitude, in.longitude, &latitude, &longitude, nullptr, nullptr)
          : NadconForward(grid_, in.latitude, in.longitude, &latitude, &longitude, nullptr,
                          nullptr);
  if (moved != 0) {
    *out = GeodeticPoint{};
    return 1;
  }
  // Without a height conversion the input height passes through unchanged.
  GeodeticPoint result{latitude, longitude, in.height};
  if (conversion->NadconFlag != 0) {
    // The grids shift only latitude and longitude; the height comes from
    // a conversion of the point along the named one. That one may be a
    // combined conversion (its legs call no further conversions) but not
    // a NADCON conversion with a height conversion of its own, which could
    // name this one again.
    std::int32_t direction = 0;
    const ConvertRecord* named = LookupConversion(conversion->NadconConvert, &direction);
    // From here on a failure returns 1 but still hands out the shifted latitude and longitude with
    // the input height, unlike the cleared point of the failures above.
    if (named == nullptr || (named->type == kConvertNadcon && named->NadconFlag != 0)) {
      *out = result;
      return 1;
    }
    ConvertRecord height_conversion = *named;
    height_conversion.direction = direction;
    GeodeticPoint height_point{};
    // Converts the original point, not the shifted one, and only the height is used. It has to
    // follow the grid shift, since a named NADCON conversion may replace the open grid pair. The
    // recursion ends because the named conversion has no height conversion of its own.
    if (ConvertGeodetic(in, &height_point, week, &height_conversion, nullptr) != 0) {
      *out = result;
      return 1;
    }
    result.height = height_point.height;
  }
  *out = result;
  if (shift != nullptr) {
    double before[3] = {0.0, 0.0, 0.0};
    double after[3] = {0.0, 0.0, 0.0};
    // Both points are placed on the source datum, so this shift shows only the change of the
    // geodetic values; in ConvertGeodetic the second point belongs to the target datum. The input
    // is still read after the output was written, so the two must be different objects when a
    // shift is wanted.
    DatumGeodeticToEcef(in, &before[0], &before[1], &before[2], source);
    DatumGeodeticToEcef(result, &after[0], &after[1], &after[2], source);
    for (int i = 0; i < 3; ++i) shift[i] = after[i] - before[i];
  }
  return 0;
}

std::int32_t CDatumLibrary::ConvertGeodeticByName(const GeodeticPoint& in, GeodeticPoint* out,
                                                  std::int32_t week, const char* name,
                                                  double* shift) {
  std::int32_t direction = 0;
  const ConvertRecord* found = LookupConversion(name, &direction);
  // An unknown name leaves the output untouched, whereas a null conversion given to
  // ConvertGeodetic clears it.
  if (found == nullptr) return 1;
  ConvertRecord conversion = *found;
  conversion.direction = direction;
  return ConvertGeodetic(in, out, week, &conversion, shift);
}

// Keeps one grid pair open between calls, so repeated points along the same conversion do not
// reopen the files, while alternating between two paths reopens them each time.
std::int32_t CDatumLibrary::OpenNadconGrids(const ConvertRecord& conversion) {
  // The grids depend on the file path alone.
  if (grid_open_ != 0 && std::strcmp(grid_conversion_.NadconFile, conversion.NadconFile) == 0)
    return 0;
  CloseGrids();
  // Stored before the files are open, but a failure below leaves the open flag at 0, so the next
  // call with the same path tries again.
  grid_conversion_ = conversion;
  grid_ = NadconGrid{};
  if (!GridFileName(conversion.NadconFile, kLatExtension, grid_.lat_name, sizeof grid_.lat_name) ||
      !GridFileName(conversion.NadconFile, kLonExtension, grid_.lon_name, sizeof grid_.lon_name)) {
    // One message serves both extensions and names the path as the conversion gives it, without
    // the changed extension.
    FormatErrorText(error_text_, kOpenLatFailure, conversion.NadconFile);
    return 1;
  }
  if (OpenGridFiles(&grid_) != 0) return 1;
  grid_open_ = 1;
  return 0;
}

// May be called with nothing open; the flag keeps the files from being closed twice.
void CDatumLibrary::CloseGrids() {
  if (grid_open_ != 0) CloseGridFiles(&grid_);
  grid_open_ = 0;
}

std::int32_t CDatumLibrary::OpenGridFiles(NadconGrid* grid) {
  return OpenNadconGridFiles(grid, error_text_, sizeof error_text_);
}

std::int32_t CDatumLibrary::CloseGridFiles(NadconGrid* grid) {
  return CloseNadconGridFiles(grid, error_text_, sizeof error_text_);
}

std::int32_t CDatumLibrary::CheckGridRegion(const NadconGrid& grid, double latitude,
                                            double longitude) {
  // The leading :: is needed: the member hides the free function of the same name.
  return ::CheckGridRegion(grid.lat, latitude, longitude, error_text_, sizeof error_text_);
}

// The results come latitude first but the shifts longitude first. Either shift pointer is passed
// as null by ConvertNadconGeodetic, which needs only the position.
std::int32_t CDatumLibrary::NadconForward(const NadconGrid& grid, double latitude, double longitude,
                                          double* latitude_out, double* longitude_out,
                                          double* lon_shift, double* lat_shift) {
  return NadconGridForward(grid, latitude, longitude, latitude_out, longitude_out, lon_shift,
                           lat_shift, error_text_, sizeof error_text_);
}

std::int32_t CDatumLibrary::NadconInverse(const NadconGrid& grid, double latitude, double longitude,
                                          double* latitude_out, double* longitude_out,
                                          double* lon_shift, double* lat_shift) {
  return NadconGridInverse(grid, latitude, longitude, latitude_out, longitude_out, lon_shift,
                           lat_shift, error_text_, sizeof error_text_);
}

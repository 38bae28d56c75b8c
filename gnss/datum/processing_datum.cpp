/*
 * Resolves a run's processing datum through a fixed chain of library lookups, each stopping the
 * set-up with its own DatumSetup code when it fails. FormatDatumInUse then words a successful
 * choice from the datum name and the chosen conversion.
 */
#include "gnss/datum/processing_datum.h"

#include <cstdio>

#include "gnss/core/last_error.h"
#include "gnss/datum/datum_library.h"
#include "gnss/text/name_text.h"

namespace {

constexpr const char* kNoDatum = "Unable to locate processing datum '%s' in datum files";
constexpr const char* kNoEllipse = "Missing ellipse parameters for processing datum '%s'";
constexpr const char* kNoConversion = "Unable to locate datum conversion between 'WGS84' and '%s'";
constexpr const char* kNadconRefused =
    "Cannot use NADCON datum conversions to convert satellite coordinates";
constexpr const char* kDatumInUse = "Processing in datum '%s' using %s conversion '%s'";

constexpr const char* kWgs84 = "WGS84";
constexpr const char* kAutoConversion = "AUTO";
constexpr std::int32_t kAutoConversionMask = 0x77;  // types searched by AUTO, NADCON included

}  // namespace

// The output is cleared first, so after a failure the fields not yet reached stay null or zero
// while those already found remain filled. A refused NADCON conversion, for example, leaves datum
// and conversion set but not_wgs84 at 0, which would read as WGS84, so the return code must be
// checked before the fields are used.
DatumSetup SetUpProcessingDatum(CDatumLibrary& library, const char* datum_name,
                                const char* conversion_name, DatumChoice* out) {
  *out = DatumChoice{};
  out->datum = library.FindDatum(datum_name);
  if (out->datum == nullptr) {
    SetLastError(kNoDatum, datum_name);
    return DatumSetup::kNoDatum;
  }
  if (out->datum->ellipse == nullptr) {
    SetLastError(kNoEllipse, datum_name);
    return DatumSetup::kNoEllipse;
  }
  if (EqualNoCase(conversion_name, kAutoConversion) != 0) {
    out->conversion = library.FindBestConversion(kWgs84, datum_name, kAutoConversionMask);
  } else {
    out->conversion = library.FindConversionByName(conversion_name);
  }
  if (out->conversion == nullptr) {
    SetLastError(kNoConversion, datum_name);
    return DatumSetup::kNoConversion;
  }
  // The type is known only once a record is found, so this test covers a conversion asked for by
  // name as well as one picked by AUTO.
  if (out->conversion->type == kConvertNadcon) {
    SetLastErrorText(kNadconRefused);
    return DatumSetup::kNadcon;
  }
  if (library.GetEllipsoid(datum_name, &out->ellipsoid) != 0) return DatumSetup::kNoEllipsoid;
  out->not_wgs84 = EqualNoCase(datum_name, kWgs84) != 0 ? 0 : 1;
  return DatumSetup::kOk;
}

void FormatDatumInUse(char* text, std::size_t size, const char* datum_name,
                      const ConvertRecord& conversion) {
  std::snprintf(text, size, kDatumInUse, datum_name, GetConversionTypeName(conversion.type),
                conversion.direction != 0 ? conversion.reverse_name : conversion.forward_name);
}

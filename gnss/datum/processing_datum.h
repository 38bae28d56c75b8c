// The processing datum of a run, chosen from the datum library at start-up:
// the datum of the configured name, its conversion from WGS84 and its
// ellipsoid constants. Both engines choose it the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gnss/datum/datum_records.h"

class CDatumLibrary;

struct DatumChoice {
  const DatumRecord* datum;         // in the library; null when not found
  const ConvertRecord* conversion;  // from WGS84 to the datum, direction set
  EllipsoidParams ellipsoid;        // of the datum's ellipse
  std::int32_t not_wgs84;           // 1 when the datum name is not WGS84 (any case)
};

enum class DatumSetup : std::int32_t {
  kOk = 0,
  kNoDatum,       // no datum of the name
  kNoEllipse,     // the datum has no ellipse
  kNoConversion,  // no conversion from WGS84
  kNadcon,        // the conversion is a NADCON grid shift
  kNoEllipsoid,   // the ellipsoid constants could not be taken (no text set)
};

// Chooses the processing datum in the loaded library: the datum of
// datum_name; with conversion_name "AUTO" (any case) the best-ranked
// conversion from WGS84 to it among the types of mask 0x77, else the
// conversion of that display name. A NADCON conversion is refused, since
// satellite coordinates cannot be shifted along a grid. Fills `out` as far
// as it gets (datum, then conversion, then ellipsoid and not_wgs84).
// Returns kOk, or the failure with the library's last-error text set to its
// message (all but kNoEllipsoid, whose text each caller words itself).
DatumSetup SetUpProcessingDatum(CDatumLibrary& library, const char* datum_name,
                                const char* conversion_name, DatumChoice* out);

// "Processing in datum '%s' using %s conversion '%s'": the datum name, the
// conversion type's name and the conversion's name in its direction (the
// reverse name when it runs in reverse), bounded into text (size bytes).
void FormatDatumInUse(char* text, std::size_t size, const char* datum_name,
                      const ConvertRecord& conversion);

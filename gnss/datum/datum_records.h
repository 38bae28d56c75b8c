// Records of the datum library: ellipses, datums, datum conversions with
// their parameter sets, geodetic points and the ellipsoid constants of a
// datum; and the small free functions that name and match conversions.
#pragma once

#include <cstddef>
#include <cstdint>

// Text sizes of the records (characters, terminating zero included).
constexpr std::size_t kDatumNameSize = 32;    // Name, EllName, From, To, Info
constexpr std::size_t kConvertNameSize = 64;  // display names, NadconConvert, CombFrom, CombTo
constexpr std::size_t kNadconPathSize = 256;  // NadconFile

// Conversion type codes; each is the sum of the parameter components it needs.
constexpr std::int32_t kConvertNadcon = 1;
constexpr std::int32_t kConvertComb = 2;
constexpr std::int32_t kConvert3Param = 4;     // offsets
constexpr std::int32_t kConvert7Param = 100;   // offsets + scale + angles
constexpr std::int32_t kConvert10Param = 116;  // 7 parameters + rotation rates

// Component flags of ConvertParams.
constexpr std::uint32_t kParamOffsets = 4;
constexpr std::uint32_t kParamRates = 16;  // rotation rates and reference year
constexpr std::uint32_t kParamScale = 32;
constexpr std::uint32_t kParamAngles = 64;

// Rank bits added to the type code.
constexpr std::int32_t kRankDefault = 0x10000;
constexpr std::int32_t kRankMean = 8;

struct EllipseRecord {
  char Name[kDatumNameSize];
  double a;                 // semi-major axis, m
  double b;                 // semi-minor axis, m
  double f;                 // inverse flattening as read (0 when not given)
  std::int32_t user_count;  // 1 when read from User.dtm
};

struct DatumRecord {
  char Name[kDatumNameSize];
  char EllName[kDatumNameSize];
  std::int32_t user_flag;  // 1 when read from User.dtm
  std::int32_t Enable;     // as read (0 when not given)
  EllipseRecord* ellipse;  // set by linking; null when the ellipse is missing
};

struct ConvertParams {
  std::uint32_t flags;            // kParam* components present
  std::int32_t rotation_sign;     // non-zero: rotations and rates act in the opposite sense
  double scale;                   // ppm
  double dx, dy, dz;              // m
  double rx, ry, rz;              // arc-seconds
  double ref_year;                // decimal year of the rates' reference epoch
  double rate_x, rate_y, rate_z;  // arc-seconds per year
};

struct ConvertRecord {
  char From[kDatumNameSize];
  char To[kDatumNameSize];
  char Info[kDatumNameSize];
  char forward_name[kConvertNameSize];  // "From to To (Info)"
  char reverse_name[kConvertNameSize];  // "To to From (Info)"
  DatumRecord* from_datum;              // set by linking
  DatumRecord* to_datum;
  std::int32_t rank;       // type + kRankDefault when Default + kRankMean when Info is "mean"
  std::int32_t direction;  // 0 forward, 1 reverse; set by the lookups
  std::int32_t index;      // position in the library's array
  std::int32_t settled;    // set while defaults are settled
  std::int32_t type;       // kConvert*
  ConvertParams params;
  char NadconFile[kNadconPathSize];  // grid pair path without extension
  std::int32_t NadconFlag;           // take the height from NadconConvert
  char NadconConvert[kConvertNameSize];
  char CombFrom[kConvertNameSize];  // display names of the two chained legs
  char CombTo[kConvertNameSize];
  std::int32_t change_count;  // 1 for User.dtm records, +1 per Default change
  std::int32_t Default;
};

struct GeodeticPoint {
  double latitude;   // degrees
  double longitude;  // degrees
  float height;      // m
};

struct EllipsoidParams {
  double flattening;  // (a - b) / a
  double e2;          // first eccentricity squared, 2f - f^2
  double ep2;         // second eccentricity squared, (a^2 - b^2) / b^2
  double a, b;        // m
  double a2, b2;      // m^2
};

// The datum settings that fixed-static sessions hand on.
struct DatumCfgRecord {
  char datum_name[kDatumNameSize];         // processing datum
  std::int32_t conversion_auto;            // 1: best conversion chosen automatically
  char conversion_name[kConvertNameSize];  // processing conversion
  std::int32_t input_is_processing;        // 1: the input datum is the processing datum
  char input_datum_name[kDatumNameSize];
  std::int32_t input_conversion_auto;
  char input_conversion_name[kConvertNameSize];
};

// The type's text: 1 "NADCON", 2 "COMBINED", 4 "3PARAM", 100 "7PARAM",
// 116 "7PRM+ROTVEL", any other "UNKNOWN".
const char* GetConversionTypeName(std::int32_t type);
// The same copied bounded into `text` (size bytes).
void GetConversionTypeName(std::int32_t type, char* text, std::size_t size);

// Writes the forward name "From to To (Info)" and the reverse name
// "To to From (Info)". Returns 0, or 1 when either would not fit in 63
// characters (both names are then left empty).
std::int32_t MakeConversionNames(ConvertRecord* conversion);

// 1 when name1 is the conversion's From and name2 its To, 2 when they stand
// in the opposite order, else 0 (names compared without regard to case). A
// null name matches either end; two nulls give 1.
std::int32_t MatchConversion(const ConvertRecord* conversion, const char* name1, const char* name2);

// Equality of two names without regard to ASCII letter case; a backquote
// (a stored quoted blank) equals a blank.
bool DatumNamesEqual(const char* a, const char* b);
// Ordering of two names by the same rule: < 0, 0, > 0.
int CompareDatumNames(const char* a, const char* b);

// CDatumLibrary: reading the Ellipse, Datum and Convert blocks of a datum file.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gnss/datum/datum_library.h"
#include "gnss/text/block_record.h"
#include "gnss/text/name_text.h"

namespace {

constexpr char kEllipseBlock[] = "Ellipse";
constexpr char kDatumBlock[] = "Datum";
constexpr char kConvertBlock[] = "Convert";

constexpr char kMissingEllipseValue[] = "Missing %s for Ellipse index %d";
constexpr char kMissingBOrF[] = "Missing b: or f: for Ellipse index %d";
constexpr char kMissingDatumValue[] = "Missing %s for Datum index %d";
constexpr char kInvalidType[] = "Invalid Type: for Datum index %d";
constexpr char kMissingComponents[] = "Missing Components for Type %s for Datum index %d";
constexpr char kValueTooLong[] = "Value of %s too long for %s index %d";
constexpr char kNameTooLong[] = "Conversion name too long for Datum index %d";

// Inverse flattenings that are read as such (any earth ellipsoid lies in
// between); other f: values leave b as given.
constexpr double kMinInverseFlattening = 250.0;
constexpr double kMaxInverseFlattening = 350.0;

struct TypeName {
  const char* text;
  std::int32_t code;
};
// No entry may carry code 0, because TypeCode returns 0 for a text that matches none of these
// names and ParseConvert rejects the block on that value.
constexpr TypeName kTypeNames[] = {{"3PARAM", kConvert3Param},
                                   {"7PARAM", kConvert7Param},
                                   {"10PARAM", kConvert10Param},
                                   {"NADCON", kConvertNadcon},
                                   {"COMB", kConvertComb}};

std::int32_t TypeCode(const char* text) {
  for (const TypeName& t : kTypeNames)
    if (DatumNamesEqual(text, t.text)) return t.code;
  return 0;
}

bool BlockIs(const BlockRecord& block, const char* name) {
  return EqualNoCase(block.name, name) != 0;
}

// The parameter values of a Convert block; the component flags say which
// were given in full.
ConvertParams ReadConvertParams(BlockRecord* block) {
  // Values go straight into p, so a line with too few numbers can leave some of them filled in
  // without its flag. Readers must go by flags, not by a value being nonzero.
  ConvertParams p{};
  if (GetBlockValue("Offset:", block, "%lf %lf %lf", &p.dx, &p.dy, &p.dz) == 3)
    p.flags |= kParamOffsets;
  std::int32_t sign = 0;
  // The fourth number, the rotation sign, may be left out: three angles are enough for the flag,
  // and rotation_sign is then 0.
  if (GetBlockValue("Angle:", block, "%lf %lf %lf %d", &p.rx, &p.ry, &p.rz, &sign) >= 3) {
    p.flags |= kParamAngles;
    p.rotation_sign = sign;
  }
  if (GetBlockValue("Scale:", block, "%lf", &p.scale) == 1) p.flags |= kParamScale;
  double rates[3] = {0.0, 0.0, 0.0};
  double ref_year = 0.0;
  const bool have_rates =
      GetBlockValue("RotVel:", block, "%lf %lf %lf", &rates[0], &rates[1], &rates[2]) == 3;
  const bool have_year = GetBlockValue("RefYear:", block, "%lf", &ref_year) == 1;
  // Rates count only together with the year they refer to; if either is missing, both stay zero in
  // p and the flag stays clear. A RotVel: value of 5 is stored as 0.005 arc-seconds per year.
  if (have_rates && have_year) {
    // RotVel: is in milliarc-seconds per year.
    p.rate_x = rates[0] * 0.001;
    p.rate_y = rates[1] * 0.001;
    p.rate_z = rates[2] * 0.001;
    p.ref_year = ref_year;
    p.flags |= kParamRates;
  }
  return p;
}

}  // namespace

// First of two passes over the files. The totals include blocks that ParseRecords may later reject
// or merge by name, so they are upper limits for the array sizes, not the final record counts.
void CDatumLibrary::CountRecords(std::FILE* const files[2], BlockRecord* block,
                                 std::int32_t* ellipses, std::int32_t* datums,
                                 std::int32_t* conversions) {
  *ellipses = *datums = *conversions = 0;
  for (int i = 0; i < 2; ++i) {
    if (files[i] == nullptr) continue;
    std::rewind(files[i]);
    int result;
    // A negative result ends the file. A positive one yields no usable block and is passed over,
    // here and in ParseRecords alike, so both passes see the same blocks.
    while ((result = ReadBlockRecord(files[i], block)) >= 0) {
      if (result != 0) continue;
      if (BlockIs(*block, kEllipseBlock))
        ++*ellipses;
      else if (BlockIs(*block, kDatumBlock))
        ++*datums;
      else if (BlockIs(*block, kConvertBlock))
        ++*conversions;
    }
  }
}

// Second pass, which needs the arrays already allocated. A block that fails its checks makes its
// parser return without storing anything, and the loop goes on with the next one.
void CDatumLibrary::ParseRecords(std::FILE* file, std::int32_t user_flag, BlockRecord* block) {
  std::rewind(file);
  int result;
  while ((result = ReadBlockRecord(file, block)) >= 0) {
    if (result != 0) continue;
    if (BlockIs(*block, kEllipseBlock))
      ParseEllipse(block, user_flag);
    else if (BlockIs(*block, kDatumBlock))
      ParseDatum(block, user_flag);
    else if (BlockIs(*block, kConvertBlock))
      ParseConvert(block, user_flag);
  }
}

bool CDatumLibrary::ReadName(BlockRecord* block, const char* keyword, const char* block_name,
                             std::int32_t index, char* field, std::size_t size, bool required) {
  char value[kBlockValueSize];
  // Cleared first, so an absent optional value leaves an empty string and still counts as success.
  field[0] = '\0';
  if (GetBlockValue(keyword, block, "%s", value) != 1) {
    if (!required) return true;
    // The block name is compared by its text to choose the message, so callers pass one of the
    // block constants above.
    if (std::strcmp(block_name, kEllipseBlock) == 0)
      Report(kMissingEllipseValue, keyword, index);
    else
      Report(kMissingDatumValue, keyword, index);
    return false;
  }
  // A cut name could collide with another one: refuse the block instead.
  if (std::strlen(value) >= size) {
    Report(kValueTooLong, keyword, block_name, index);
    return false;
  }
  // The length check leaves room for the terminating zero copied here: a field of 32 bytes takes
  // at most 31 characters.
  std::memcpy(field, value, std::strlen(value) + 1);
  return true;
}

void CDatumLibrary::ParseEllipse(BlockRecord* block, std::int32_t user_flag) {
  // Number used in messages: the slot a new name would take. Rejected blocks do not advance it, so
  // two faulty blocks in a row report the same index.
  const std::int32_t index = ellipse_count_;
  EllipseRecord e{};
  if (!ReadName(block, "Name:", kEllipseBlock, index, e.Name, sizeof e.Name, true)) return;
  if (GetBlockValue("a:", block, "%lf", &e.a) != 1 || !std::isfinite(e.a) || !(e.a > 0.0)) {
    Report(kMissingEllipseValue, "a:", index);
    return;
  }
  if (GetBlockValue("b:", block, "%lf", &e.b) != 1) e.b = 0.0;
  if (GetBlockValue("f:", block, "%lf", &e.f) != 1) e.f = 0.0;
  // An f: inside the limits, both exclusive, wins over a given b:. With a = 6378137 and f =
  // 298.257223563, b becomes about 6356752.314. With f outside the limits and no b:, b stays 0 and
  // the check below rejects the block.
  if (e.f > kMinInverseFlattening && e.f < kMaxInverseFlattening) e.b = e.a * (1.0 - 1.0 / e.f);
  // A semi-minor axis that is missing or cannot belong to this ellipse.
  if (!std::isfinite(e.b) || !(e.b > 0.0) || e.b > e.a) {
    Report(kMissingBOrF, index);
    return;
  }
  // Set before the copy into the array, because a replacement overwrites the whole record, marks
  // included.
  if (user_flag != 0) e.user_count = 1;

  // A known name is overwritten in place, so it keeps its position and uses no further capacity;
  // this is how a later file replaces an earlier record.
  EllipseRecord* slot = FindEllipse(e.Name);
  if (slot == nullptr) {
    if (ellipse_count_ >= ellipse_capacity_) return;
    slot = &ellipses_[ellipse_count_++];
  }
  *slot = e;
}

void CDatumLibrary::ParseDatum(BlockRecord* block, std::int32_t user_flag) {
  const std::int32_t index = datum_count_;
  DatumRecord d{};
  if (!ReadName(block, "Name:", kDatumBlock, index, d.Name, sizeof d.Name, true)) return;
  // The ellipse is kept by name here and not looked up, so a datum may come before its ellipse in
  // the files. LinkRecords resolves the name once everything is read.
  if (!ReadName(block, "EllName:", kDatumBlock, index, d.EllName, sizeof d.EllName, true)) return;
  if (GetBlockValue("Enable:", block, "%d", &d.Enable) != 1) d.Enable = 0;
  if (user_flag != 0) d.user_flag = 1;

  DatumRecord* slot = FindDatum(d.Name);
  if (slot == nullptr) {
    if (datum_count_ >= datum_capacity_) return;
    slot = &datums_[datum_count_++];
  }
  *slot = d;
}

void CDatumLibrary::ParseConvert(BlockRecord* block, std::int32_t user_flag) {
  const std::int32_t index = datum_count_;
  ConvertRecord c{};
  if (!ReadName(block, "From:", kDatumBlock, index, c.From, sizeof c.From, true)) return;
  if (!ReadName(block, "To:", kDatumBlock, index, c.To, sizeof c.To, true)) return;
  if (!ReadName(block, "Info:", kDatumBlock, index, c.Info, sizeof c.Info, false)) return;
  if (GetBlockValue("Default:", block, "%d", &c.Default) != 1) c.Default = 0;
  if (user_flag != 0) c.change_count = 1;
  // Any text that is not a type name, however long, is an invalid type.
  char type_text[kBlockValueSize];
  if (!ReadName(block, "Type:", kDatumBlock, index, type_text, sizeof type_text, true)) return;
  // From here on the type is known to be one of kTypeNames, which the switch below relies on.
  c.type = TypeCode(type_text);
  if (c.type == 0) {
    Report(kInvalidType, index);
    return;
  }
  // Without an Info: value the type text stands in for it, for example "7PARAM". This comes before
  // MakeConversionNames so that the record is complete when its names are built.
  if (c.Info[0] == '\0') std::snprintf(c.Info, sizeof c.Info, "%.31s", type_text);

  c.params = ReadConvertParams(block);
  switch (c.type) {
    case kConvert3Param:
    case kConvert7Param:
    case kConvert10Param:
      // For the parameter types the code itself is the mask of component flags that must be
      // present. A single missing bit rejects the block, while extra components do no harm.
      if ((c.params.flags & static_cast<std::uint32_t>(c.type)) !=
          static_cast<std::uint32_t>(c.type)) {
        Report(kMissingComponents, type_text, index);
        return;
      }
      break;
    case kConvertNadcon:
      if (!ReadName(block, "NadconFile:", kDatumBlock, index, c.NadconFile, sizeof c.NadconFile,
                    true))
        return;
      // Backquotes in the file stand for spaces in the stored text. The length was checked before,
      // on the text as read.
      BackquotesToSpaces(c.NadconFile);
      if (GetBlockValue("NadconFlag:", block, "%d", &c.NadconFlag) != 1) c.NadconFlag = 0;
      if (c.NadconFlag != 0) {
        char value[kBlockValueSize];
        // A nonzero flag without a conversion name to go with it is dropped and the record is
        // kept, whereas a name that is too long rejects the whole block.
        if (GetBlockValue("NadconConvert:", block, "%s", value) != 1) {
          c.NadconFlag = 0;
        } else {
          if (std::strlen(value) >= sizeof c.NadconConvert) {
            Report(kValueTooLong, "NadconConvert:", kDatumBlock, index);
            return;
          }
          std::memcpy(c.NadconConvert, value, std::strlen(value) + 1);
          BackquotesToSpaces(c.NadconConvert);
        }
      }
      break;
    case kConvertComb:
      if (!ReadName(block, "CombFrom:", kDatumBlock, index, c.CombFrom, sizeof c.CombFrom, true))
        return;
      if (!ReadName(block, "CombTo:", kDatumBlock, index, c.CombTo, sizeof c.CombTo, true)) return;
      BackquotesToSpaces(c.CombFrom);
      BackquotesToSpaces(c.CombTo);
      break;
    default:
      break;
  }
  // The names must exist before the search below, which identifies a conversion by its forward
  // name.
  if (MakeConversionNames(&c) != 0) {
    Report(kNameTooLong, index);
    return;
  }

  ConvertRecord* slot = nullptr;
  // Only forward names are compared, so two conversions between the same datums stay separate
  // records if those names differ.
  for (std::int32_t i = 0; i < conversion_count_ && slot == nullptr; ++i)
    if (DatumNamesEqual(conversions_[i].forward_name, c.forward_name)) slot = &conversions_[i];
  if (slot == nullptr) {
    if (conversion_count_ >= conversion_capacity_) return;
    slot = &conversions_[conversion_count_++];
  }
  *slot = c;
}

// CDatumLibrary: identity conversions, sorting, linking by name, ranking and
// the settling of default conversions.
#include <algorithm>
#include <cstdio>

#include "gnss/core/error_text.h"
#include "gnss/datum/datum_library.h"

namespace {

constexpr char kSameInfo[] = "Same";
constexpr char kMissingEllipse[] = "Missing Ellipse '%s' for datum '%s'";
constexpr char kMissingDatum[] = "Missing Datum '%s' for Conversion '%s'";

}  // namespace

// Gives datums a zero-offset conversion to themselves, so that asking for equal From and To names
// finds a record. The display name takes twice the datum name plus 11 characters: 26 letters give
// 63 and still fit, 27 give 65 and the datum is skipped. The new records have null datum pointers
// and no rank until LinkRecords runs.
void CDatumLibrary::AddIdentityConversions() {
  for (std::int32_t d = 0; d < datum_count_; ++d) {
    ConvertRecord c{};
    std::snprintf(c.From, sizeof c.From, "%s", datums_[d].Name);
    std::snprintf(c.To, sizeof c.To, "%s", datums_[d].Name);
    std::snprintf(c.Info, sizeof c.Info, "%s", kSameInfo);
    if (MakeConversionNames(&c) != 0) continue;  // a name too long for "X to X (Same)"
    // An identity that is already present is kept, so a repeated call adds nothing.
    if (FindConversionByName(c.forward_name) != nullptr) continue;
    if (conversion_count_ >= conversion_capacity_) return;
    c.type = kConvert3Param;
    c.params.flags = kParamOffsets;  // zero offsets
    c.Default = 1;
    conversions_[conversion_count_++] = c;
  }
}

// Sorting moves the records in place, so a DatumRecord::ellipse pointer set earlier may then
// address another ellipse. LinkRecords has to run afterwards.
void CDatumLibrary::SortEllipses() {
  std::sort(ellipses_, ellipses_ + ellipse_count_,
            [](const EllipseRecord& a, const EllipseRecord& b) {
              return CompareDatumNames(a.Name, b.Name) < 0;
            });
}

// The same holds here for the from_datum and to_datum pointers of the conversions.
void CDatumLibrary::SortDatums() {
  std::sort(datums_, datums_ + datum_count_, [](const DatumRecord& a, const DatumRecord& b) {
    return CompareDatumNames(a.Name, b.Name) < 0;
  });
}

// Resolves names to pointers. A missing name is reported and leaves a null pointer, but linking
// goes on. A non-zero only_unlinked spares just the datums whose link still holds; conversions are
// linked anew on each call.
void CDatumLibrary::LinkRecords(std::int32_t only_unlinked) {
  for (std::int32_t d = 0; d < datum_count_; ++d) {
    DatumRecord& datum = datums_[d];
    // A non-null pointer is not enough: after a sort it may address an ellipse of another name.
    if (only_unlinked != 0 && datum.ellipse != nullptr &&
        DatumNamesEqual(datum.ellipse->Name, datum.EllName))
      continue;
    datum.ellipse = FindEllipse(datum.EllName);
    if (datum.ellipse == nullptr)
      FormatErrorText(error_text_, kMissingEllipse, datum.EllName, datum.Name);
  }
  for (std::int32_t i = 0; i < conversion_count_; ++i) {
    ConvertRecord& c = conversions_[i];
    c.from_datum = FindDatum(c.From);
    if (c.from_datum == nullptr) Report(kMissingDatum, c.From, c.forward_name);
    c.to_datum = FindDatum(c.To);
    if (c.to_datum == nullptr) Report(kMissingDatum, c.To, c.forward_name);
  }
  RankConversions();
}

// The type codes leave bit 8 free, so the sums never carry into one another: a default 7-parameter
// conversion with Info "mean" ranks 100 + 65536 + 8 = 65644. Default outweighs every type.
// Directions left by earlier lookups are cleared too.
void CDatumLibrary::RankConversions() {
  for (std::int32_t i = 0; i < conversion_count_; ++i) {
    ConvertRecord& c = conversions_[i];
    c.rank = c.type;
    if (c.Default != 0) c.rank += kRankDefault;
    if (DatumNamesEqual(c.Info, "mean")) c.rank += kRankMean;
    c.index = i;
    c.direction = 0;
    c.settled = 0;
  }
}

// Reduces each datum pair with several defaults to one; pairs with one or none stay as they are.
// Ranking must come first, since it clears settled and supplies the ranks MarkDefault compares.
void CDatumLibrary::SetDefaultConversions() {
  RankConversions();
  for (std::int32_t i = 0; i < conversion_count_; ++i) {
    const ConvertRecord& c = conversions_[i];
    if (c.settled != 0) continue;
    // MarkDefault mode 1 gives 1 + the number of Default conversions.
    if (MarkDefault(c.From, c.To, 1) > 1) MarkDefault(c.From, c.To, 4);
  }
}

// Works on the conversions that join the two datums in either direction. Mode 1 only counts, mode
// 2 clears Default, mode 3 then marks the best record, and mode 4 also sets settled. With ranks
// 65540 and 65636, modes 3 and 4 keep the second; on a tie the earlier record wins.
std::int32_t CDatumLibrary::MarkDefault(const char* from, const char* to, std::int32_t mode) {
  std::int32_t defaults = 0;
  ConvertRecord* best = nullptr;
  for (std::int32_t i = 0; i < conversion_count_; ++i) {
    ConvertRecord& c = conversions_[i];
    if (MatchConversion(&c, from, to) == 0) continue;
    if (c.Default != 0) ++defaults;
    // The ranks are those of the last ranking: a conversion that carried
    // Default keeps that weight while the pair is settled.
    if (best == nullptr || c.rank > best->rank) best = &c;
    if (mode >= 2) {
      c.Default = 0;
      ++c.change_count;
      ++default_change_count_;
    }
    if (mode == 4) c.settled = 1;
  }
  if (mode == 1) return 1 + defaults;
  if (best == nullptr) return mode;
  if (mode >= 3) {
    best->Default = 1;
    ++best->change_count;
    ++default_change_count_;
  }
  return 1;
}

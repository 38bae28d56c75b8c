// CDatumLibrary: lookups of ellipses, datums and conversions, and the
// ellipsoid constants of a datum.
#include <algorithm>

#include "gnss/datum/datum_library.h"

namespace {

// Negative selectors of ListConversions; a selector of 0 or more picks the match at that position
// in array order.
constexpr std::int32_t kSelectBest = -1;
constexpr std::int32_t kSelectAll = -2;
constexpr std::int32_t kSelectAllNoDefault = -3;

}  // namespace

// The result points into the library's array, so it holds only until the ellipses are reordered.
// With duplicate names the first one wins.
EllipseRecord* CDatumLibrary::FindEllipse(const char* name) {
  if (name == nullptr) return nullptr;
  for (std::int32_t i = 0; i < ellipse_count_; ++i)
    if (DatumNamesEqual(ellipses_[i].Name, name)) return &ellipses_[i];
  return nullptr;
}

DatumRecord* CDatumLibrary::FindDatum(const char* name) {
  if (name == nullptr) return nullptr;
  for (std::int32_t i = 0; i < datum_count_; ++i)
    if (DatumNamesEqual(datums_[i].Name, name)) return &datums_[i];
  return nullptr;
}

// Forward names are all tried before any reverse name, so a record stored in the wanted sense wins
// over an earlier one that runs the other way. The empty name is refused because
// MakeConversionNames leaves both names empty when they do not fit, and such records would match
// it. Without a match, direction is not written.
const ConvertRecord* CDatumLibrary::LookupConversion(const char* name,
                                                     std::int32_t* direction) const {
  if (name == nullptr || name[0] == '\0') return nullptr;
  for (std::int32_t i = 0; i < conversion_count_; ++i) {
    if (DatumNamesEqual(conversions_[i].forward_name, name)) {
      *direction = 0;
      return &conversions_[i];
    }
  }
  for (std::int32_t i = 0; i < conversion_count_; ++i) {
    if (DatumNamesEqual(conversions_[i].reverse_name, name)) {
      *direction = 1;
      return &conversions_[i];
    }
  }
  return nullptr;
}

// Stores the direction in the shared record itself, where the next lookup of that record or the
// next ranking overwrites it.
ConvertRecord* CDatumLibrary::FindConversionByName(const char* name) {
  std::int32_t direction = 0;
  const ConvertRecord* found = LookupConversion(name, &direction);
  if (found == nullptr) return nullptr;
  // The position found through the const pointer gives a writable one without a cast.
  ConvertRecord* record = &conversions_[found - conversions_];
  record->direction = direction;
  return record;
}

// Filters by datum pair and mask, then copies what the selector asks for. The copies carry the
// rank and direction of this call.
std::int32_t CDatumLibrary::ListConversions(std::int32_t selector, const char* from, const char* to,
                                            std::int32_t mask, ConvertRecord* output,
                                            std::int32_t capacity) {
  if (datum_count_ == 0 || conversion_count_ == 0) return 0;
  RankConversions();
  const bool copying = output != nullptr && capacity > 0;
  std::int32_t matches = 0;
  std::int32_t copies = 0;
  const ConvertRecord* best = nullptr;
  for (std::int32_t i = 0; i < conversion_count_; ++i) {
    ConvertRecord& c = conversions_[i];
    const std::int32_t match = MatchConversion(&c, from, to);
    // The mask tests rank bits, not whole types: mask 4 admits 3-parameter records, but also type
    // 100, which is 64 + 32 + 4. Mask kRankDefault admits defaults only.
    if (match == 0 || (c.rank & mask) == 0) continue;
    c.direction = match == 2 ? 1 : 0;
    if (copying) {
      if (selector >= 0) {
        if (matches == selector) {
          output[0] = c;
          copies = 1;
        }
      } else if (selector == kSelectBest) {
        if (best == nullptr || c.rank > best->rank) {
          best = &c;
          output[0] = c;
          copies = 1;
        }
      } else if ((selector == kSelectAll || selector == kSelectAllNoDefault) && copies < capacity) {
        output[copies] = c;
        // Only the copy loses the bit, so the sort below goes by type: a default 3-parameter
        // record drops from 65540 to 4 and comes after a 7-parameter one at 100.
        if (selector == kSelectAllNoDefault) output[copies].rank &= ~kRankDefault;
        ++copies;
      }
    }
    ++matches;
  }
  // Without an output array the call only counts, whatever the selector.
  if (!copying) return matches;
  std::stable_sort(output, output + copies, [](const ConvertRecord& a, const ConvertRecord& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    return CompareDatumNames(a.forward_name, b.forward_name) < 0;
  });
  return copies;
}

// The listing yields a copy, so the library's own record is fetched again by display name.
// Choosing the name by direction makes the lookup set the same direction: for a stored A to B
// asked as B to A, the reverse name is used and direction becomes 1.
ConvertRecord* CDatumLibrary::FindBestConversion(const char* from, const char* to,
                                                 std::int32_t mask) {
  ConvertRecord best;
  if (ListConversions(kSelectBest, from, to, mask, &best, 1) < 1) return nullptr;
  return FindConversionByName(best.direction != 0 ? best.reverse_name : best.forward_name);
}

// Returns 1 and leaves out unwritten when the datum is unknown or has no linked ellipse.
std::int32_t CDatumLibrary::GetEllipsoid(const char* datum_name, EllipsoidParams* out) {
  const DatumRecord* datum = FindDatum(datum_name);
  if (datum == nullptr || datum->ellipse == nullptr) return 1;
  const double a = datum->ellipse->a;
  const double b = datum->ellipse->b;
  EllipsoidParams p{};
  p.a = a;
  p.b = b;
  // Derived from the axes, because the record's f is an inverse flattening and may be 0. Equal
  // axes give zero here and for both eccentricities.
  p.flattening = (a - b) / a;
  p.e2 = 2.0 * p.flattening - p.flattening * p.flattening;
  p.a2 = a * a;
  p.b2 = b * b;
  p.ep2 = (p.a2 - p.b2) / p.b2;
  *out = p;
  return 0;
}

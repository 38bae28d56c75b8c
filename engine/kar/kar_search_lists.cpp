/*
 * Takes and releases the heap storage behind the search's lists. The arrays come from nothrow new,
 * so a shortage is a return code and leaves members that Free can still release. The allocators
 * overwrite their pointers without deleting, so Free must run before conversions or splits are
 * allocated again.
 */
#include "engine/kar/kar_search_lists.h"

#include <cstddef>
#include <new>

namespace {

template <typename T>
void DeleteArray(T*& p) {
  delete[] p;
  // Null makes a repeated Free harmless, as delete[] on null does nothing.
  p = nullptr;
}

}  // namespace

KarConversionStorage KarSearchLists::AllocateConversions(std::int32_t count, std::int32_t limit) {
  conversionCount = count;
  if (count <= 0) return kKarConversionsAllocated;
  const auto limitSize = static_cast<std::size_t>(limit);
  // The trailing () zeroes the records: if record 3 runs short, the pointers of records 4 onward
  // are null and Free can still walk all of them.
  convertEntries = new (std::nothrow) KarConvertEntry[static_cast<std::size_t>(count)]();
  if (convertEntries == nullptr) {
    conversionCount = 0;
    return kKarNoConvertArray;
  }
  for (std::int32_t k = 0; k < count; ++k) {
    KarConvertEntry& e = convertEntries[k];
    e.widelane = new (std::nothrow) std::int32_t[limitSize];
    e.l1Sum = new (std::nothrow) double[limitSize];
    e.l2Sum = new (std::nothrow) double[limitSize];
    if (e.widelane == nullptr || e.l1Sum == nullptr || e.l2Sum == nullptr)
      return kKarNoConversionArrays;
  }
  return kKarConversionsAllocated;
}

std::int32_t KarSearchLists::AllocateSplits(std::int32_t capacity) {
  splitCapacity = capacity;
  if (capacity <= 0) return 0;
  splitRecords = new (std::nothrow) KarSplitRecord[static_cast<std::size_t>(capacity)]();
  if (splitRecords != nullptr) return 0;
  splitCapacity = 0;
  return 1;
}

std::int32_t KarSearchLists::AllocateWeights() {
  for (std::int32_t n = 1; n < kMaxChannels; ++n) {
    KarSatEntry& e = weightCache[n];
    e.computed = 0;
    e.satCount = n;
    if (e.inverse.Resize(n, n) != 0) return 1;
  }
  return workVector.Resize(kMaxChannels) != 0 ? 1 : 0;
}

void KarSearchLists::ClearWeights() {
  // Only the flag drops; the matrices keep their n x n size.
  for (KarSatEntry& e : weightCache) e.computed = 0;
}

void KarSearchLists::Free() {
  if (convertEntries != nullptr) {
    // Needs the allocated count, so conversionCount is zeroed only afterwards.
    for (std::int32_t k = 0; k < conversionCount; ++k) {
      DeleteArray(convertEntries[k].widelane);
      DeleteArray(convertEntries[k].l1Sum);
      DeleteArray(convertEntries[k].l2Sum);
    }
  }
  DeleteArray(convertEntries);
  DeleteArray(splitRecords);
  conversionCount = 0;
  splitCapacity = 0;
  for (KarSatEntry& e : weightCache) {
    e.inverse.Free();
    e.computed = 0;
  }
  workVector.Free();
}

/*
 * Sorts fixed-size records in a caller's array in place, with the key's type and offset known only
 * at run time. Setup must succeed first: it stores the array and key layout and allocates a
 * one-record buffer, and Sort returns at once without them. Sort walks the array with a shrinking
 * gap, compares records that far apart by CompareKeys and exchanges them through SwapRecords or
 * the callback. The array stays the caller's and must outlive the sorting.
 */
#include "gnss/math/record_sort.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// 1/1.3, the shrink factor of the comb sort.
constexpr double kGapShrink = 0.7692307692307692;

// Bytes that must lie inside the record for Setup to accept the key. Text needs just its first
// byte, since CompareString is bounded separately; an unknown type needs none.
std::int32_t KeySize(std::int32_t type) {
  switch (type) {
    case 1:
    case 5:
    case 11:
      return 1;
    case 2:
    case 6:
      return 2;
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
      return 4;
    case 10:
      return 8;
    default:
      return 0;
  }
}

// Copying by memcpy lets the key sit at any byte offset, where a cast pointer could be misaligned.
template <typename T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::int32_t CompareSigned(std::int64_t a, std::int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::int32_t CompareUnsigned(std::uint32_t a, std::uint32_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// A value that is not a number sorts below every number, from either side:
// testing only "a not >= b" would also call every number below a NaN, and
// such a NaN would never move.
std::int32_t CompareDouble(double a, double b) {
  if (std::isnan(a)) return std::isnan(b) ? 0 : -1;
  if (std::isnan(b)) return 1;
  if (a < b) return -1;
  return a == b ? 0 : 1;
}

int FoldCase(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Texts inside the record: never read past the record's end.
std::int32_t CompareString(const unsigned char* a, const unsigned char* b, std::int32_t limit) {
  // Running out of bytes with no difference counts as equal, so a text that fills the record needs
  // no terminator.
  for (std::int32_t i = 0; i < limit; ++i) {
    const int ca = FoldCase(a[i]);
    const int cb = FoldCase(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

void* CRecordSort::Setup(void* data, std::int32_t count, std::int32_t recordSize,
                         const void* sampleRecord, const void* keyField, std::int32_t keyType) {
  // Cleared before the checks, so a failed Setup leaves Sort with nothing to work on rather than
  // the previous array.
  swap_buffer_.reset();
  data_ = nullptr;
  count_ = 0;
  if (data == nullptr || count < 0 || recordSize < 1 || sampleRecord == nullptr ||
      keyField == nullptr) {
    return nullptr;
  }
  const std::ptrdiff_t offset =
      static_cast<const unsigned char*>(keyField) - static_cast<const unsigned char*>(sampleRecord);
  // With 16-byte records a double at offset 8 fits (8 + 8 = 16), at offset 12 it does not (20).
  if (offset < 0 || offset + KeySize(keyType) > recordSize) return nullptr;
  swap_buffer_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(recordSize)]);
  if (swap_buffer_ == nullptr) return nullptr;
  data_ = static_cast<unsigned char*>(data);
  count_ = count;
  record_size_ = recordSize;
  key_offset_ = static_cast<std::int32_t>(offset);
  key_type_ = keyType;
  return swap_buffer_.get();
}

std::int32_t CRecordSort::CompareKeys(const void* a, const void* b) const {
  const unsigned char* ka = static_cast<const unsigned char*>(a) + key_offset_;
  const unsigned char* kb = static_cast<const unsigned char*>(b) + key_offset_;
  switch (key_type_) {
    // 8- and 16-bit fields are widened with their sign; the unsigned types
    // then compare the widened words unsigned, which gives the field's
    // unsigned order.
    case 1:
      // Bytes 0x7F and 0x80 become 127 and 0xFFFFFF80, so 127 still sorts below 128.
      return CompareUnsigned(
          static_cast<std::uint32_t>(static_cast<std::int32_t>(Load<std::int8_t>(ka))),
          static_cast<std::uint32_t>(static_cast<std::int32_t>(Load<std::int8_t>(kb))));
    case 2:
      return CompareUnsigned(
          static_cast<std::uint32_t>(static_cast<std::int32_t>(Load<std::int16_t>(ka))),
          static_cast<std::uint32_t>(static_cast<std::int32_t>(Load<std::int16_t>(kb))));
    case 3:
    case 4:
      return CompareUnsigned(Load<std::uint32_t>(ka), Load<std::uint32_t>(kb));
    case 5:
      return CompareSigned(Load<std::int8_t>(ka), Load<std::int8_t>(kb));
    case 6:
      return CompareSigned(Load<std::int16_t>(ka), Load<std::int16_t>(kb));
    case 7:
    case 8:
      return CompareSigned(Load<std::int32_t>(ka), Load<std::int32_t>(kb));
    case 9:
      return CompareDouble(static_cast<double>(Load<float>(ka)),
                           static_cast<double>(Load<float>(kb)));
    case 10:
      return CompareDouble(Load<double>(ka), Load<double>(kb));
    case 11:
      return CompareString(ka, kb, record_size_ - key_offset_);
    default:
      return 0;
  }
}

void CRecordSort::SwapRecords(void* a, void* b) {
  if (swap_buffer_ == nullptr || a == b) return;
  const std::size_t size = static_cast<std::size_t>(record_size_);
  std::memcpy(swap_buffer_.get(), a, size);
  std::memcpy(a, b, size);
  std::memcpy(b, swap_buffer_.get(), size);
}

void CRecordSort::Sort(std::int32_t ascending, std::int32_t first, std::int32_t last) {
  if (count_ == 0 || data_ == nullptr || swap_buffer_ == nullptr) return;
  if (first < 0) first = 0;
  if (first >= count_) first = count_ - 1;
  if (last < 0 || last >= count_) last = count_ - 1;
  const std::int32_t n = last - first + 1;
  if (n < 2) return;

  // Equal keys give 0, which never matches, so ties cause no swap and the gap 1 passes can end.
  const std::int32_t wanted = ascending != 0 ? 1 : -1;  // compare result that calls for a swap
  std::int32_t gap = n;
  bool swapped = true;
  while (gap > 1 || swapped) {
    if (gap >= 2) {
      gap = static_cast<std::int32_t>(gap * kGapShrink);
      if (gap == 0) gap = 1;
      // Twelve records give the gaps 11 (raised from 9), 8, 6, 4, 3, 2 and 1.
      if (gap == 9 || gap == 10) gap = 11;
    }
    swapped = false;
    for (std::int32_t i = 0; i < n - gap; ++i) {
      const std::int32_t ia = first + i;
      const std::int32_t ib = ia + gap;
      // The index is widened before the multiplication, so a 64-bit ptrdiff_t can hold offsets
      // past 2^31 - 1 bytes.
      unsigned char* a = data_ + static_cast<std::ptrdiff_t>(ia) * record_size_;
      unsigned char* b = data_ + static_cast<std::ptrdiff_t>(ib) * record_size_;
      if (CompareKeys(a, b) != wanted) continue;
      if (swap_callback_ != nullptr) {
        swap_callback_(a, b, ia, ib, user_word_);
      } else {
        SwapRecords(a, b);
      }
      // Set without checking the callback's work: a callback that left the pair in place would
      // make the gap 1 passes repeat forever.
      swapped = true;
    }
  }
}

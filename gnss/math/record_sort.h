// Comb sort of an array of fixed-size records by one key field whose type is
// chosen at run time.
//
// Key types: 1 u8, 2 u16, 3 and 4 u32, 5 i8, 6 i16, 7 and 8 i32 (8- and
// 16-bit fields are widened with their sign and compared signed or unsigned
// by the type), 9 float (compared as double), 10 double (a value that is not
// a number sorts below every other), 11 zero-terminated text inside the
// record, compared with 'A'-'Z' folded to lower case. Any other type makes
// every pair equal, so nothing moves.
#pragma once

#include <cstdint>
#include <memory>

// Exchanges records a and b (indices ia, ib in the array); user is the
// object's user word.
using RecordSwapFunc = void (*)(void* a, void* b, std::int32_t ia, std::int32_t ib,
                                std::uint32_t user);

class CRecordSort {
 public:
  CRecordSort() = default;
  CRecordSort(const CRecordSort&) = delete;
  CRecordSort& operator=(const CRecordSort&) = delete;

  // Stores the array and the key (key offset = keyField - sampleRecord) and
  // allocates the swap buffer of one record, which the object owns (freed by
  // the destructor or the next Setup). Returns the buffer, or null when the
  // allocation fails or the arguments are unusable (null data, negative
  // count, record size below 1, a key field that does not fit inside the
  // record); Sort then does nothing. Callback and user word are left as set.
  void* Setup(void* data, std::int32_t count, std::int32_t recordSize, const void* sampleRecord,
              const void* keyField, std::int32_t keyType);
  // Sorts records first .. last in place, ascending when the flag is
  // non-zero, else descending. A negative first becomes 0, one at or past the
  // count count - 1; a negative last or one at or past the count becomes
  // count - 1; fewer than two records do nothing. The gap starts at n and
  // shrinks by 1/1.3 (truncated) before every pass while it is at least 2;
  // a gap of 0 becomes 1, of 9 or 10 becomes 11; the sort ends after a pass
  // of gap 1 without a swap.
  void Sort(std::int32_t ascending, std::int32_t first, std::int32_t last);
  // -1, 0 or 1 for the keys of records a and b.
  std::int32_t CompareKeys(const void* a, const void* b) const;
  // Exchanges two records through the swap buffer.
  void SwapRecords(void* a, void* b);

  // When set, the callback replaces SwapRecords and must exchange the records.
  void SetSwapCallback(RecordSwapFunc callback, std::uint32_t user) {
    swap_callback_ = callback;
    user_word_ = user;
  }

 private:
  std::int32_t count_ = 0;
  unsigned char* data_ = nullptr;
  std::int32_t record_size_ = 0;
  std::int32_t key_offset_ = 0;
  std::int32_t key_type_ = 0;
  std::unique_ptr<unsigned char[]> swap_buffer_;
  RecordSwapFunc swap_callback_ = nullptr;
  std::uint32_t user_word_ = 0;
};

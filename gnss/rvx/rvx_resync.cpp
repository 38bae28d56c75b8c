// RvxClass: stream positioning and finding the next sound record after a
// refused one, so that one bad record does not spoil the rest of the file.
//
// New format: the record start plus its length word when a record header that
// passes the header checks stands there (or the data end there); else the
// first sync word 0xC33C after the record start whose header passes them.
// Old format (no sync word): the first position record after the record
// start with size word 68, a channel count of 0..24 and measurement records
// that all carry size word 44.
#include <sys/types.h>

#include <cstdio>

#include "gnss/rvx/rvx_class.h"
#include "gnss/rvx/rvx_decode.h"

namespace {

constexpr std::uint8_t kOldPositionSizeLow = static_cast<std::uint8_t>(kRvxOldPositionSize);
constexpr std::uint8_t kSyncLow = static_cast<std::uint8_t>(kRvxSyncWord & 0xFF);
constexpr std::uint8_t kSyncHigh = static_cast<std::uint8_t>(kRvxSyncWord >> 8);

}  // namespace

bool RvxClass::SeekTo(std::int64_t offset) {
  return stream != nullptr && offset >= 0 &&
         fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t RvxClass::Tell() {
  return stream != nullptr ? static_cast<std::int64_t>(ftello(stream)) : -1;
}

std::int64_t RvxClass::FileEnd() {
  const std::int64_t here = Tell();
  std::int64_t end = -1;
  if (stream != nullptr && fseeko(stream, 0, SEEK_END) == 0) end = Tell();
  SeekTo(here);
  return end;
}

bool RvxClass::ReadAt(std::int64_t offset, std::uint8_t* bytes, std::size_t n) {
  return SeekTo(offset) && std::fread(bytes, 1, n, stream) == n;
}

bool RvxClass::NewHeaderAt(std::int64_t offset) {
  std::uint8_t h[kRvxRecordHeaderSize];
  return ReadAt(offset, h, sizeof h) &&
         rvx_detail::RecordHeaderValid(rvx_detail::DecodeRecordHeader(h));
}

bool RvxClass::OldRecordAt(std::int64_t offset) {
  std::uint8_t pos[kRvxOldPositionSize];
  if (!ReadAt(offset, pos, sizeof pos) || rvx_detail::GetU16(pos) != kRvxOldPositionSize) {
    return false;
  }
  const int count = rvx_detail::GetI8(pos + 2);
  if (count < 0 || count > kMaxChannels) return false;
  const std::size_t n = static_cast<std::size_t>(count) * kRvxOldMeasSize;
  if (n > 0 && std::fread(blocks_, 1, n, stream) != n) return false;
  for (int i = 0; i < count; ++i) {
    if (rvx_detail::GetU16(blocks_ + i * kRvxOldMeasSize) != kRvxOldMeasSize) return false;
  }
  return true;
}

bool RvxClass::ResyncNew(std::int64_t start, std::uint16_t length) {
  const std::int64_t end = FileEnd();
  if (length >= kRvxRecordFixedSize) {
    const std::int64_t next = start + length;
    if (next == end || (next < end && NewHeaderAt(next))) return SeekTo(next);
  }
  // Window by window; windows overlap by one byte so that a sync word across
  // two windows is seen.
  for (std::int64_t at = start + 1; at + 1 < end;) {
    std::size_t n = 0;
    if (SeekTo(at)) n = std::fread(search_, 1, sizeof search_, stream);
    if (n < 2) break;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (search_[i] == kSyncLow && search_[i + 1] == kSyncHigh) {
        const std::int64_t candidate = at + static_cast<std::int64_t>(i);
        if (NewHeaderAt(candidate)) return SeekTo(candidate);
      }
    }
    at += static_cast<std::int64_t>(n) - 1;
  }
  SeekTo(end);
  return false;
}

bool RvxClass::ResyncOld(std::int64_t start) {
  const std::int64_t end = FileEnd();
  for (std::int64_t at = start + 1; at + 2 < end;) {
    std::size_t n = 0;
    if (SeekTo(at)) n = std::fread(search_, 1, sizeof search_, stream);
    if (n < 3) break;
    for (std::size_t i = 0; i + 2 < n; ++i) {
      // Size word 68 and a channel count byte of 0..24.
      if (search_[i] == kOldPositionSizeLow && search_[i + 1] == 0 &&
          search_[i + 2] <= kMaxChannels) {
        const std::int64_t candidate = at + static_cast<std::int64_t>(i);
        if (OldRecordAt(candidate)) return SeekTo(candidate);
      }
    }
    at += static_cast<std::int64_t>(n) - 2;
  }
  SeekTo(end);
  return false;
}

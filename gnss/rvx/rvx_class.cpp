// RvxClass: reset, opening, reading one epoch of either generation, and the
// channel lookup.
#include "gnss/rvx/rvx_class.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

#include "gnss/core/error_text.h"
#include "gnss/rvx/rvx_decode.h"
#include "gnss/time/gps_time.h"

namespace {

// Messages of this file.
constexpr char kMsgCannotOpenForTest[] = "Unable to open RVX file %s for reading";
constexpr char kMsgNoFile[] = "RVX file '%s' does not exits or cannot be opened";
constexpr char kMsgBadType[] = "Invalid RVX file type for '%s'--neither new or old format";
constexpr char kMsgInUse[] = "Cannot create file--class already using a file %s";
constexpr char kMsgAppendScan[] =
    "In order to use ScanFile with RFM_APPEND, then PtrAllocSize must be specified";
constexpr char kMsgBadMode[] = "Invalid FileMode";
constexpr char kMsgOpenRead[] = "Unable to open RVX file %s for reading--file may not exist";
constexpr char kMsgOpenReadWrite[] =
    "Unable to open RVX file %s for read/write--May not exist or is read-only";
constexpr char kMsgBuffer[] = "Unable to create file buffer for '%s'";
constexpr char kMsgHeaderRead[] = "Failure to read header for '%s'";
constexpr char kMsgHeaderBad[] = "File '%s' is not a RVX file--Invalid header";
constexpr char kMsgSetup[] = "Invalid RVX class setup";
constexpr char kMsgEnd[] = "Reached end of file";
constexpr char kMsgPositionSize[] =
    "Corruption detected in RVX file '%s'--invalid position record size";
constexpr char kMsgTooMany[] =
    "Too many channels in data. Possible corruption detected in RVX file '%s'";
constexpr char kMsgMeasSize[] =
    "Corruption detected in RVX file '%s'--invalid measurement record size";
constexpr char kMsgRecordHeader[] = "Corruption detected in RVX file '%s'--invalid record header";
constexpr char kMsgTiming[] =
    "Timing error in %s (RawRcvTime %.3lf too distant from RcvTime %.3lf)";
constexpr char kMsgChecksum[] = "Invalid Record Checksum in %s--file may have been corrupted";
constexpr char kMsgLength[] = "Invalid Record Data Length in %s--possibly file corruption";

// Seven characters, matching kMagicSize; the terminating zero of the array is not part of the
// comparison.
constexpr char kNewMagic[] = "$NEWRVX";
constexpr int kMagicSize = 7;                   // bytes of the format test
constexpr std::uint8_t kOldMagicByte = 202;     // first byte of an old header (its size)
constexpr double kMaxTimeTagSpread = 30.0;      // s, |RawRcvTime - RcvTime| accepted
constexpr double kIonoCutoffDefault = 180.0;    // s, low-pass period of the arc smoothing
constexpr double kIonoRawLimitDefault = 200.0;  // m, largest raw code ionosphere kept

}  // namespace

// stream has to be null before Reset runs, because Release tests it and would otherwise close an
// indeterminate pointer. Reset gives the plain members their values.
RvxClass::RvxClass() : stream(nullptr) { Reset(); }

RvxClass::~RvxClass() { Close(); }

// The constant result 1 lets a caller report and fail in one statement, as in return
// SetError(...). Where -1 is due, the caller ignores the result and returns its own.
int RvxClass::SetError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VFormatErrorText(error_text, sizeof error_text, fmt, args);
  va_end(args);
  return 1;
}

// The text is formatted before the stream moves. The resync result is dropped: the caller gets 1
// even when no further record was found, and the next read then reports the end.
int RvxClass::RefuseOld(std::int64_t start, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VFormatErrorText(error_text, sizeof error_text, fmt, args);
  va_end(args);
  ResyncOld(start);
  return 1;
}

// length is the value taken from the refused record's own header, so it may itself be corrupt; it
// is passed on to ResyncNew as read.
int RvxClass::RefuseNew(std::int64_t start, std::uint16_t length, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VFormatErrorText(error_text, sizeof error_text, fmt, args);
  va_end(args);
  ResyncNew(start, length);
  return 1;
}

// Frees the resources only. status, in_memory and the counters keep their values, so callers that
// go on using the object must set them.
void RvxClass::Release() {
  if (stream != nullptr) std::fclose(stream);
  stream = nullptr;
  stream_buffer_.reset();  // only after the stream that used it is closed
  index.reset();
  slots.reset();
  iono_table.Free();
}

// Also the way to close: resources go first, then each state member gets its start value.
// current_index becomes -1, which ReadSlotEpoch refuses, and status 0 makes Ready false.
void RvxClass::Reset() {
  Release();
  status = 0;
  error_text[0] = '\0';
  for (auto& w : header_words) w = 0;
  own_buffer = 0;
  record = RvxPositionRecord{};
  for (auto& c : channels) c = RvxChannel{};
  format = 0;
  old_header = RvxOldHeader{};
  new_header = RvxNewHeader{};
  receiver_type = 0;
  receiver_name[0] = '\0';
  file_name[0] = '\0';
  file_mode = 0;
  scanned = 0;
  current_index = -1;
  epoch_count = 0;
  first_time = 0.0;
  // Together with first_time 0.0 this spans the whole week until other values are set.
  last_time = kSecondsPerWeek;
  data_interval = 0.0;
  index_present = 0;
  for (auto& n : prn_counts) n = 0;
  in_memory = 0;
  slot_count = 0;
  slots_loaded = 0;
  buffer_use_all = 0;
  buffer_start_ms = 0;
  buffer_end_ms = 0;
  buffer_interval_ms = 0;
  iono_state = 0;
  iono_cutoff_period = kIonoCutoffDefault;
  iono_raw_limit = kIonoRawLimitDefault;
  iono_last_hit = 0;
  use_p1 = 0;
  for (auto& f : l1_freq) f = kGpsL1Freq;
  for (auto& f : l2_freq) f = kGpsL2Freq;
  levelling_mode = 0;
  carrier_jump_tolerance = 0.0;
  debug_file = 0;
  bad_records = 0;
  stats = RvxScanStats{};
  mean_present = 0;
  mean_latitude = 0.0;
  mean_longitude = 0.0;
  mean_height = 0.0f;
  look_record_ = RvxPositionRecord{};
}

// Since this is a full reset, the last error text, the statistics and the epoch count are gone
// afterwards; read them before closing.
void RvxClass::Close() { Reset(); }

// Works on a stream of its own, so the object's open file and cursor stay untouched. Only a failed
// open writes error_text; an unknown format is reported by the result alone.
int RvxClass::DetectFormat(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) {
    SetError(kMsgCannotOpenForTest, name);
    return -2;
  }
  std::uint8_t magic[kMagicSize];
  const std::size_t n = std::fread(magic, 1, sizeof magic, f);
  std::fclose(f);
  if (n < sizeof magic) return -1;
  // The two tests cannot both match: the new header starts with '$' (36), the old one with 202.
  if (std::memcmp(magic, kNewMagic, kMagicSize) == 0) return 1;
  if (magic[0] == kOldMagicByte) return 0;
  return -1;
}

// When detection fails, OpenFormat is not reached, so status and a file that is already open stay
// as they were; only error_text changes.
int RvxClass::Open(const char* name, int scan_file, int buffer_size, int file_mode_in,
                   int ptr_alloc_size) {
  switch (DetectFormat(name)) {
    case 0:
      return OpenOld(name, scan_file, buffer_size, file_mode_in, ptr_alloc_size);
    case 1:
      return OpenNew(name, scan_file, buffer_size, file_mode_in, ptr_alloc_size);
    case -2:
      return SetError(kMsgNoFile, name);
    default:
      return SetError(kMsgBadType, name);
  }
}

int RvxClass::OpenOld(const char* name, int scan_file, int buffer_size, int file_mode_in,
                      int ptr_alloc_size) {
  return OpenFormat(0, name, scan_file, buffer_size, file_mode_in, ptr_alloc_size);
}

int RvxClass::OpenNew(const char* name, int scan_file, int buffer_size, int file_mode_in,
                      int ptr_alloc_size) {
  return OpenFormat(1, name, scan_file, buffer_size, file_mode_in, ptr_alloc_size);
}

// Common path of both generations: refuse if in use, release leftovers, open, set the buffer,
// check the header, publish the state, then scan if asked. From the in-use test on, each failure
// leaves status at -1.
int RvxClass::OpenFormat(int new_format, const char* name, int scan_file, int buffer_size,
                         int file_mode_in, int ptr_alloc_size) {
  // The refusal itself turns status to -1, so Ready is false from here on. The earlier stream
  // stays open until the next open call, which passes this test and releases it.
  if (status > 0) {
    status = -1;
    return SetError(kMsgInUse, name);
  }
  // What a refused earlier open may have left (its stream) goes first.
  Release();
  // Release has freed the slots; with in_memory still set, ReadEpoch would keep going to the empty
  // slots and answer -1 instead of reading the file.
  in_memory = 0;
  slot_count = 0;
  slots_loaded = 0;

  const char* mode = nullptr;
  if (file_mode_in == kRvxModeRead) {
    mode = "rb";
  } else if (file_mode_in == kRvxModeReadWrite) {
    mode = "r+b";
  } else if (file_mode_in == RFM_APPEND) {
    // Tested before fopen, because "a+b" creates a file that does not exist.
    if (scan_file != 0 && ptr_alloc_size == 0) {
      status = -1;
      return SetError(kMsgAppendScan);
    }
    mode = "a+b";
  } else {
    status = -1;
    return SetError(kMsgBadMode);
  }

  stream = std::fopen(name, mode);
  if (stream == nullptr) {
    status = -1;
    return SetError(file_mode_in == kRvxModeRead ? kMsgOpenRead : kMsgOpenReadWrite, name);
  }
  // Starts as failure, so that a buffer that could not be allocated ends in the same branch as a
  // refused setvbuf.
  int vbuf = 1;
  if (buffer_size > 0) {
    stream_buffer_.reset(new (std::nothrow) char[static_cast<std::size_t>(buffer_size)]);
    if (stream_buffer_) {
      // setvbuf is allowed only before the first read, hence its place ahead of the header. The
      // stream keeps using this memory, so stream_buffer_ must live until fclose.
      vbuf =
          std::setvbuf(stream, stream_buffer_.get(), _IOFBF, static_cast<std::size_t>(buffer_size));
    }
  } else {
    vbuf = std::setvbuf(stream, nullptr, _IOFBF, BUFSIZ);
  }
  if (vbuf != 0) {
    Release();
    status = -1;
    return SetError(kMsgBuffer, name);
  }

  format = new_format;
  // Sized for the larger, new header; an old file fills only its first kRvxOldHeaderSize bytes.
  std::uint8_t bytes[kRvxNewHeaderSize];
  const std::size_t size = new_format ? kRvxNewHeaderSize : kRvxOldHeaderSize;
  const bool got = std::fread(bytes, 1, size, stream) == size;
  bool valid = false;
  if (got && new_format) {
    // Clearing the other generation's header keeps values of a previously opened file from
    // surviving beside the new ones.
    old_header = RvxOldHeader{};
    rvx_detail::DecodeNewHeader(bytes, &new_header);
    valid = new_header.header_size == kRvxNewHeaderSize;
  } else if (got) {
    new_header = RvxNewHeader{};
    rvx_detail::DecodeOldHeader(bytes, &old_header);
    valid = old_header.header_size == kRvxOldHeaderSize;
  }
  // Covers two cases, told apart by got: too few bytes for a header, or a full header whose size
  // field does not equal the size of its generation.
  if (!valid) {
    Release();
    status = -1;
    return SetError(got ? kMsgHeaderBad : kMsgHeaderRead, name);
  }

  // Copies what both headers share into common members, so later code need not ask for the format.
  // An old header supplies no receiver name, so that text becomes empty.
  if (new_format) {
    receiver_type = static_cast<std::int32_t>(new_header.receiver_type);
    for (int i = 0; i < 3; ++i) header_words[i] = new_header.words[i];
    std::snprintf(receiver_name, sizeof receiver_name, "%s", new_header.receiver_name);
  } else {
    receiver_type = old_header.receiver_type;
    for (int i = 0; i < 3; ++i) header_words[i] = old_header.words[i];
    receiver_name[0] = '\0';
  }
  file_mode = file_mode_in;
  std::snprintf(file_name, sizeof file_name, "%s", name);
  error_text[0] = '\0';
  // The stream now stands right behind the header, at the first record, which is epoch 0.
  current_index = 0;
  scanned = 0;
  index_present = 0;
  epoch_count = 0;
  // Must precede the scan: the epoch readers refuse to work while Ready is false.
  status = 1;

  // A failed scan undoes the open. No SetError here, so that a text left by the scan is not
  // overwritten.
  if (scan_file != 0 && ScanRvxFile(ptr_alloc_size, -1) != 0) {
    Release();
    status = -1;
    return 1;
  }
  return 0;
}

int RvxClass::IsKinematic(const RvxPositionRecord* rec) const {
  const RvxPositionRecord& r = rec != nullptr ? *rec : record;
  return r.flags & kRvxFlagKinematic;
}

int RvxClass::IsPositionValid(const RvxPositionRecord* rec) const {
  const RvxPositionRecord& r = rec != nullptr ? *rec : record;
  return (r.flags & kRvxFlagPositionValid) != 0 && r.latitude != 0.0 && r.longitude != 0.0 ? 1 : 0;
}

// ReadOldEpoch passes the answer to the position decoder; ReadNewEpoch does not need it.
int RvxClass::IsClockFromTimeTags() const {
  switch (receiver_type) {
    case 6:
    case 8:
    case 15:
    case 20:
    case 24:
    case 28:
    case 31:
    case 35:
      return 0;
    default:
      return 1;
  }
}

// Passing &record or channels explicitly counts the same as passing null. One foreign buffer is
// enough for false, since the object's own pair then no longer belongs to a single epoch.
bool RvxClass::IsOwn(const RvxPositionRecord* rec, const RvxChannel* chans) const {
  return (rec == nullptr || rec == &record) && (chans == nullptr || chans == channels);
}

// Slots take precedence over the file: in in-memory mode the stream is not touched.
int RvxClass::ReadEpoch(RvxPositionRecord* rec, RvxChannel* chans) {
  return in_memory != 0 ? ReadSlotEpoch(rec, chans) : ReadFileEpoch(rec, chans);
}

int RvxClass::ReadFileEpoch(RvxPositionRecord* rec, RvxChannel* chans) {
  return format == 1 ? ReadNewEpoch(rec, chans) : ReadOldEpoch(rec, chans);
}

int RvxClass::ReadSlotEpoch(RvxPositionRecord* rec, RvxChannel* chans) {
  own_buffer = 0;
  // With 100 slots loaded, cursors 0 to 99 deliver an epoch and 100 is the end. No error text is
  // written for it.
  if (!slots || slots_loaded <= 0 || current_index < 0 || current_index >= slots_loaded) return -1;
  const RvxEpochSlot& slot = slots[static_cast<std::size_t>(current_index)];
  ++current_index;
  RvxPositionRecord* r = rec != nullptr ? rec : &record;
  RvxChannel* c = chans != nullptr ? chans : channels;
  *r = slot.record;
  // The cap protects both channel arrays; a count below 1 copies no channels. The record keeps its
  // count uncapped, which is why ChannelByPrn applies the same cap.
  int n = slot.record.channel_count;
  if (n > kMaxChannels) n = kMaxChannels;
  for (int i = 0; i < n; ++i) c[i] = slot.channels[i];
  return 0;
}

// An old epoch is one position record followed by as many measurement records as it announces.
// Each starts with its own size, which serves as the check here, there being no checksum.
int RvxClass::ReadOldEpoch(RvxPositionRecord* rec, RvxChannel* chans) {
  // Cleared before anything is read, because a record refused later may already have overwritten
  // the position in record.
  own_buffer = 0;
  if (!Ready()) return SetError(kMsgSetup);
  RvxPositionRecord* r = rec != nullptr ? rec : &record;
  RvxChannel* c = chans != nullptr ? chans : channels;

  // Kept so that a refusal can start its search from this record's beginning, however much has
  // been read by then.
  const std::int64_t start = Tell();
  std::uint8_t pos[kRvxOldPositionSize];
  // A partial position record at the tail also counts as the end, not as a refusal.
  if (std::fread(pos, 1, sizeof pos, stream) != sizeof pos) {
    SetError(kMsgEnd);
    return -1;
  }
  if (rvx_detail::GetU16(pos) != kRvxOldPositionSize) {
    return RefuseOld(start, kMsgPositionSize, file_name);
  }
  // Read as a signed byte, so a negative count is possible and must be refused before it becomes
  // an unsigned size. The upper limit keeps the read below within blocks_.
  const int count = rvx_detail::GetI8(pos + 2);
  if (count < 0 || count > kMaxChannels) {
    return RefuseOld(start, kMsgTooMany, file_name);
  }
  rvx_detail::DecodeOldPosition(pos, IsClockFromTimeTags(), r);

  const std::size_t n = static_cast<std::size_t>(count) * kRvxOldMeasSize;
  if (n > 0 && std::fread(blocks_, 1, n, stream) != n) {
    // Too few bytes for the announced records: the end of the file, unless a
    // sound record follows (then the count was wrong).
    if (ResyncOld(start)) return SetError(kMsgMeasSize, file_name);
    SetError(kMsgEnd);
    return -1;
  }
  // All sizes are checked before the first channel is decoded, so a refused record leaves the
  // channel array unchanged.
  for (int i = 0; i < count; ++i) {
    if (rvx_detail::GetU16(blocks_ + i * kRvxOldMeasSize) != kRvxOldMeasSize) {
      return RefuseOld(start, kMsgMeasSize, file_name);
    }
  }
  for (int i = 0; i < count; ++i) {
    rvx_detail::DecodeOldMeasurement(blocks_ + i * kRvxOldMeasSize, &c[i]);
  }
  // Reached only by a complete, accepted record, which keeps the cursor equal to the number of
  // epochs passed.
  ++current_index;
  if (IsOwn(rec, chans)) own_buffer = 1;
  return 0;
}

// Checks run from cheap to complete: header, channel count, times, data present, checksum, length.
// Channels are decoded only after all have passed, the position already before the channel data is
// read.
int RvxClass::ReadNewEpoch(RvxPositionRecord* rec, RvxChannel* chans) {
  own_buffer = 0;
  if (!Ready()) return SetError(kMsgSetup);
  RvxPositionRecord* r = rec != nullptr ? rec : &record;
  RvxChannel* c = chans != nullptr ? chans : channels;

  const std::int64_t start = Tell();
  std::uint8_t head[kRvxRecordFixedSize];
  if (std::fread(head, 1, sizeof head, stream) != sizeof head) {
    SetError(kMsgEnd);
    return -1;
  }
  const RvxRecordHeader h = rvx_detail::DecodeRecordHeader(head);
  // The checksum is built in two steps, here over the fixed part and later over the channel
  // blocks.
  std::uint32_t sum = RvxRecordChecksum(head, kRvxRecordFixedSize, 8);
  int length = kRvxRecordFixedSize;
  // block_size is used as factor and divisor below, so the header has to be accepted first.
  if (!rvx_detail::RecordHeaderValid(h)) {
    return RefuseNew(start, h.length, kMsgRecordHeader, file_name);
  }
  const std::uint8_t* block = head + kRvxRecordHeaderSize;
  const int count = rvx_detail::GetI16(block + 2);
  if (count < 0 || count > kMaxChannels) {
    return RefuseNew(start, h.length, kMsgTooMany, file_name);
  }
  // The limit is inclusive and works in both directions: 100.0 against 130.0 passes, 100.0 against
  // 130.5 is refused. Both times go into the refusal text.
  const double raw = rvx_detail::GetF64(block + 24);
  const double tag = rvx_detail::GetF64(block + 32);
  // Written as a negated test so that a time that is not a number is refused too.
  if (!(std::fabs(TimeDiffWeekWrap(raw, tag)) <= kMaxTimeTagSpread)) {
    return RefuseNew(start, h.length, kMsgTiming, file_name, raw, tag);
  }
  // Overwrites the target before the checksum is known; after a result of 1 or -1 its content must
  // not be used as an epoch.
  rvx_detail::DecodeNewPosition(block, r);

  // For example, a block_size of 56 gives 2 blocks per channel, and 10 channels then take 560
  // bytes.
  const int per_channel = h.block_size / kRvxChannelBlockSize;  // 1 or 2 blocks
  const std::size_t n = static_cast<std::size_t>(count * h.block_size);
  if (n > 0 && std::fread(blocks_, 1, n, stream) != n) {
    // As in the old format, a sound record further on means this one was damaged (1); without one
    // the data has ended (-1).
    if (ResyncNew(start, h.length)) return SetError(kMsgLength, file_name);
    SetError(kMsgEnd);
    return -1;
  }
  sum += RvxRecordChecksum(blocks_, static_cast<int>(n), 0);
  length += static_cast<int>(n);
  // Only the low 16 bits count: a sum of 0x1234A matches a stored 0x234A.
  if ((sum & 0xFFFFu) != h.checksum) {
    return RefuseNew(start, h.length, kMsgChecksum, file_name);
  }
  // Compares the bytes consumed, fixed part plus count times block_size, with the length the
  // header announced.
  if (length != h.length) {
    return RefuseNew(start, h.length, kMsgLength, file_name);
  }
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* first = blocks_ + i * h.block_size;
    // The second pointer is null for one-block channels, which tells the decoder that there is no
    // second block.
    rvx_detail::DecodeNewChannel(first, per_channel == 2 ? first + kRvxChannelBlockSize : nullptr,
                                 &c[i]);
  }
  ++current_index;
  if (IsOwn(rec, chans)) own_buffer = 1;
  return 0;
}

int RvxClass::FindChannel(int prn, const RvxPositionRecord* rec, RvxChannel* chans) {
  if (!Ready()) {
    SetError(kMsgSetup);
    return -1;
  }
  const RvxChannel* found = ChannelByPrn(prn, rec, chans);
  // Must be the same array ChannelByPrn searched, or the pointer difference would be meaningless.
  const RvxChannel* base = chans != nullptr ? chans : channels;
  return found != nullptr ? static_cast<int>(found - base) : -1;
}

RvxChannel* RvxClass::GetChannel(int prn, const RvxPositionRecord* rec, RvxChannel* chans) {
  if (!Ready()) {
    SetError(kMsgSetup);
    return nullptr;
  }
  return ChannelByPrn(prn, rec, chans);
}

// Linear search over the epoch's channels; if a PRN occurs twice, the first one is returned. rec
// supplies the count and chans the data, so both should come from the same epoch.
RvxChannel* RvxClass::ChannelByPrn(int prn, const RvxPositionRecord* rec, RvxChannel* chans) {
  const RvxPositionRecord& r = rec != nullptr ? *rec : record;
  RvxChannel* c = chans != nullptr ? chans : channels;
  int n = r.channel_count;
  if (n < 1) return nullptr;
  if (n > kMaxChannels) n = kMaxChannels;
  for (int i = 0; i < n; ++i) {
    if (c[i].prn == static_cast<std::uint32_t>(prn)) return &c[i];
  }
  return nullptr;
}

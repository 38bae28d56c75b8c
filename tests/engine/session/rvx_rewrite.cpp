/*
 * Reads a raw observation file through RvxClass and copies its header and epochs into the writer's
 * structs. ReadRvxContent opens the file, takes the header and loops over ReadEpoch; ChannelOf
 * then converts each channel, with FileBits mapping the reader's one flag word onto two flag bytes
 * through the tables. One reader serves the whole loop, so each epoch is copied out before the
 * next is read.
 */
#include "tests/engine/session/rvx_rewrite.h"

#include <memory>

#include "gnss/rvx/rvx_class.h"

namespace rvx_rewrite {

namespace {

// The first-block and second-block presence bits of the file for the
// reader's flags.
struct BitPair {
  std::uint32_t read;
  std::uint8_t file;
};
constexpr BitPair kFirstBlock[] = {
    {kRvxHasCode, kRvxL1Code},     {kRvxCodeMark, kRvxL1CodeMark},
    {kRvxHasPhase, kRvxL1Phase},   {kRvxHasDoppler, kRvxL1Doppler},
    {kRvxHasLockTime, kRvxL1Lock}, {kRvxHasStrength, kRvxL1Strength},
};
constexpr BitPair kSecondBlock[] = {
    {kRvxHasP1, kRvxL2P1Code},           {kRvxHasP2, kRvxL2P2Code},
    {kRvxHasL2Phase, kRvxL2Phase},       {kRvxHasL2LockTime, kRvxL2Lock},
    {kRvxHasL2Strength, kRvxL2Strength},
};

// Flags without a pair in the table are dropped. For example, kRvxHasCode with kRvxHasPhase gives
// kRvxL1Code | kRvxL1Phase from the first table and 0 from the second.
template <std::size_t N>
std::uint8_t FileBits(std::uint32_t flags, const BitPair (&pairs)[N]) {
  std::uint8_t bits = 0;
  for (const BitPair& p : pairs)
    if ((flags & p.read) != 0) bits = static_cast<std::uint8_t>(bits | p.file);
  return bits;
}

RvxWriterChannel ChannelOf(const RvxChannel& c) {
  RvxWriterChannel w;
  w.prn = static_cast<std::int32_t>(c.prn);
  w.code = c.code;
  w.phase = c.phase;
  w.doppler = c.doppler;
  w.p1 = c.p1_code;
  w.p2 = c.p2_code;
  w.l2Phase = c.l2_phase;
  w.flags = FileBits(c.flags, kFirstBlock);
  w.strength = RvxStrengthByte(c.strength);
  w.lockWord = RvxLockWord(c.lock_time);
  w.l2Flags = FileBits(c.flags, kSecondBlock);
  w.l2Strength = RvxStrengthByte(c.l2_strength);
  w.l2LockWord = RvxLockWord(c.l2_lock_time);
  return w;
}

}  // namespace

bool ReadRvxContent(const std::string& path, RvxContent* content, std::string* error) {
  auto reader = std::make_unique<RvxClass>();
  if (reader->Open(path.c_str(), 0, 1 << 16, kRvxModeRead, 0) != 0) {
    *error = reader->error_text;
    return false;
  }
  if (reader->format != 1) {
    *error = "not a new-format file: " + path;
    return false;
  }
  // The content is replaced only from here on: a failed open or a wrong format leaves it
  // untouched, while a later read error leaves the epochs read so far.
  content->header = RvxWriterHeader{};
  content->header.receiverType = reader->receiver_type;
  for (int i = 0; i < 3; ++i) content->header.headerWords[i] = reader->header_words[i];
  content->header.receiverName = reader->receiver_name;
  content->epochs.clear();
  for (;;) {
    // Negative ends the loop and counts as success, positive is an error with its text in the
    // reader, and 0 delivers an epoch.
    const int r = reader->ReadEpoch();
    if (r < 0) break;
    if (r > 0) {
      *error = reader->error_text;
      return false;
    }
    const RvxPositionRecord& rec = reader->record;
    RvxWriterEpoch e;
    e.flags = rec.flags;
    e.latitude = rec.latitude;
    e.longitude = rec.longitude;
    e.height = rec.height;
    e.rawRcvTime = rec.RawRcvTime;
    e.rcvTime = rec.RcvTime;
    e.correctedTime = rec.corrected_time;
    e.clockOffset = rec.clock_offset;
    e.recordValue = rec.value;
    e.recordWord = rec.word1;
    e.recordWord2 = rec.word2;
    e.secondBlocks = true;
    for (int k = 0; k < rec.channel_count && k < kMaxChannels; ++k)
      e.channels.push_back(ChannelOf(reader->channels[k]));
    content->epochs.push_back(e);
  }
  error->clear();
  return true;
}

}  // namespace rvx_rewrite

// Saved and restored read positions of the stations' raw files.
#include <cstdio>

#include "engine/epoch/epoch_lineup.h"
#include "engine/kar/kar_tuning.h"
#include "gnss/core/last_error.h"

namespace {

constexpr const char kMoveLocationFailed[] = "Failure to move file location for RVX file '%s'";
constexpr const char kMovePositionFailed[] = "Failure to move file position for RVX file '%s'";

// Sequentially read files (forward, no epoch index) are placed by byte
// offset; indexed or reverse reading places them by the epoch cursor.
bool ByOffset(const CDataSet& data, std::uint32_t reverse) {
  return reverse == 0 && data.scanCount == 0;
}

const RvxClass& ReaderOf(const StationData& s) { return s.reader ? *s.reader : s.rvx; }
RvxClass& ReaderOf(StationData& s) { return s.reader ? *s.reader : s.rvx; }

// A station holding an epoch read and not yet consumed is saved at that
// epoch, so that after the restore (which clears the held flags) the epoch
// is read again instead of being lost.
std::int64_t PositionOf(const StationData& s, bool byOffset, bool reverse) {
  const RvxClass& rvx = ReaderOf(s);
  const bool held = s.epochRead != 0;
  if (!byOffset) {
    // A forward read of epoch k leaves the cursor at k + 1, a backward one
    // at k.
    if (!held) return rvx.current_index;
    return reverse ? rvx.current_index + 1 : rvx.current_index - 1;
  }
  return held ? s.epochOffset : StationFileOffset(s);
}

int MoveTo(StationData& s, bool byOffset, std::int64_t position) {
  RvxClass& rvx = ReaderOf(s);
  s.epochRead = 0;
  s.epochPresent = 0;
  s.fileEnded = 0;
  if (byOffset) {
    if (rvx.SeekOffset(position) == 0) return 0;
    SetLastError(kMoveLocationFailed, s.rawFile);
    return 1;
  }
  if (position >= INT32_MIN && position <= INT32_MAX &&
      rvx.GoToEpoch(static_cast<int>(position), 0) == 0)
    return 0;
  SetLastError(kMovePositionFailed, s.rawFile);
  return 1;
}

}  // namespace

std::int64_t StationFileOffset(const StationData& station) {
  const RvxClass& rvx = ReaderOf(station);
  if (rvx.stream == nullptr) return 0;
  const off_t offset = ftello(rvx.stream);
  return offset < 0 ? 0 : static_cast<std::int64_t>(offset);
}

void SaveDataSetFilePositions(const CDataSet& data, std::uint32_t reverse,
                              std::int64_t (&positions)[kFilePositionSlots]) {
  const bool byOffset = ByOffset(data, reverse);
  const bool backward = reverse != 0;
  for (std::int32_t i = 0; i < data.masterCount && i < kFirstRemoteSlot; ++i)
    positions[i] = PositionOf(data.masters[i], byOffset, backward);
  for (std::int32_t i = 0; i < data.remoteCount && kFirstRemoteSlot + i < kFilePositionSlots; ++i)
    positions[kFirstRemoteSlot + i] = PositionOf(data.remotes[i], byOffset, backward);
}

int RestoreDataSetFilePositions(CDataSet& data, std::uint32_t reverse,
                                const std::int64_t (&positions)[kFilePositionSlots]) {
  const bool byOffset = ByOffset(data, reverse);
  data.lineUpCount = 0;
  for (std::int32_t i = 0; i < data.masterCount && i < kFirstRemoteSlot; ++i)
    if (MoveTo(data.masters[i], byOffset, positions[i]) != 0) return 1;
  for (std::int32_t i = 0; i < data.remoteCount && kFirstRemoteSlot + i < kFilePositionSlots; ++i)
    if (MoveTo(data.remotes[i], byOffset, positions[kFirstRemoteSlot + i]) != 0) return 1;
  return 0;
}

void SaveFilePositions(const EngineContext& ctx, std::int64_t (&positions)[kFilePositionSlots]) {
  SaveDataSetFilePositions(ctx.dataSet, ctx.settings.direction, positions);
}

int RestoreFilePositions(EngineContext& ctx, const std::int64_t (&positions)[kFilePositionSlots]) {
  return RestoreDataSetFilePositions(ctx.dataSet, ctx.settings.direction, positions);
}

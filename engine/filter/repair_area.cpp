/*
 * Copies an epoch's starting state out of the data set and back, so the update can be run
 * repeatedly from the same point. Allocate has to succeed before Save and Restore do their work.
 * Save sets a flag for each record, slot block or covariance it copies, and Restore puts back only
 * what is flagged. Restoring leaves the area unchanged, so one save serves many trials.
 */
#include "engine/filter/repair_area.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/dataset/data_set.h"

std::int32_t RepairArea::Allocate(std::int32_t remoteTotal, std::int32_t baselineTotal,
                                  std::int32_t states) {
  Free();
  ClearTimer();
  remotes = new (std::nothrow) StationPosRecord[static_cast<std::size_t>(remoteTotal)]();
  const auto remoteFlags = static_cast<std::size_t>(remoteTotal);
  remoteSaved = new (std::nothrow) std::uint8_t[remoteFlags];
  if (remoteSaved != nullptr) std::memset(remoteSaved, 0, remoteFlags);
  slots = new (std::nothrow) DDSlot[static_cast<std::size_t>(baselineTotal) * kPrnSlots]();
  if (remotes == nullptr || remoteSaved == nullptr || slots == nullptr ||
      cov.Resize(states, states) != 0)
    return 1;
  // The counts are set only once every allocation has succeeded, so after a partial one the copy
  // loops run zero times.
  remoteCount = remoteTotal;
  baselineCount = std::min(baselineTotal, static_cast<std::int32_t>(kMaxBaselines));
  return 0;
}

// The repair timer is left as it is, so a skip period can outlast a clear.
void RepairArea::Clear() {
  timeOffset = 0.0;
  lastResetTime = kNoResetYet;
  if (remoteSaved != nullptr) std::memset(remoteSaved, 0, static_cast<std::size_t>(remoteCount));
  std::memset(baselineSaved, 0, sizeof baselineSaved);
  covSaved = 0;
  trialRan = 0;
  fromReset = 0;
}

void RepairArea::Free() {
  delete[] remotes;
  delete[] remoteSaved;
  delete[] slots;
  remotes = nullptr;
  remoteSaved = nullptr;
  slots = nullptr;
  remoteCount = 0;
  baselineCount = 0;
  std::memset(baselineSaved, 0, sizeof baselineSaved);
  covSaved = 0;
  cov.Free();
}

void RepairArea::Save(const CDataSet& data, double offset, const CMatrix* start) {
  if (!HasStorage()) return;
  trialRan = 0;
  fromReset = 0;
  for (std::int32_t i = 0; i < remoteCount; ++i) {
    // The flag drops before the test, so a remote absent now cannot get an older epoch's record
    // back.
    remoteSaved[i] = 0;
    if (i >= data.remoteCount || data.remotes[i].epochPresent == 0) continue;
    remotes[i] = *data.remotes[i].pos;
    remoteSaved[i] = 1;
  }
  timeOffset = offset;
  for (std::int32_t b = 0; b < baselineCount; ++b) {
    baselineSaved[b] = 0;
    if (b >= data.baselineCount || data.baselines[b].valid == 0) continue;
    // Baseline b owns the block starting at b * kPrnSlots; with 72 slots each, baseline 2 starts
    // at 144.
    std::copy_n(data.baselines[b].dd, kPrnSlots, slots + b * kPrnSlots);
    baselineSaved[b] = 1;
  }
  covSaved = 0;
  if (start == nullptr) return;
  // Within the capacity sized at allocation: no storage is taken here.
  cov.Assign(*start);
  covSaved = 1;
}

bool RepairArea::Restore(CDataSet& data, double& offset, CMatrix& start) const {
  if (!HasStorage()) return false;
  for (std::int32_t i = 0; i < remoteCount && i < data.remoteCount; ++i)
    if (remoteSaved[i] != 0) *data.remotes[i].pos = remotes[i];
  offset = timeOffset;
  for (std::int32_t b = 0; b < baselineCount && b < data.baselineCount; ++b)
    if (baselineSaved[b] != 0) std::copy_n(slots + b * kPrnSlots, kPrnSlots, data.baselines[b].dd);
  // False here still means the records, offset and slots were put back; only start is untouched.
  if (covSaved == 0) return false;
  start.Assign(cov);
  return true;
}

const StationPosRecord* RepairArea::SavedRemote(std::int32_t index) const {
  if (remoteSaved == nullptr || index < 0 || index >= remoteCount || remoteSaved[index] == 0)
    return nullptr;
  return &remotes[index];
}

void RepairArea::ClearTimer() {
  timerKind = kRepairTimerNone;
  timerStart = 0.0;
}

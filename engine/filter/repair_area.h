// The filter's repair save area: the state an epoch's update starts from
// (the remotes' position records, the valid baselines' DD slots, the start
// covariance and the time-offset estimate), kept so that the repair can run
// the epoch again from it, with the marks of the repair's trials, the
// repair timer and the time of the last filter reset. The arrays are taken
// at start-up; saving and restoring copy within them.
#pragma once

#include <cstdint>

#include "engine/dataset/dd_slot.h"
#include "engine/dataset/sat_blocks.h"
#include "gnss/core/constants.h"
#include "gnss/math/matrix.h"

struct CDataSet;

// Kinds of the repair timer: none running, started by a C/A code failure,
// started by a carrier failure.
constexpr std::int32_t kRepairTimerNone = 0;
constexpr std::int32_t kRepairTimerCode = 1;
constexpr std::int32_t kRepairTimerPhase = 2;

constexpr double kNoResetYet = -1000.0;  // s: before any reset, far from every epoch time

struct RepairArea {
  // Arrays for `remotes` position records and the slots of `baselines`
  // baselines (at most kMaxBaselines are kept), the covariance copy
  // `states` squared; the timer cleared first. 0, or 1 when storage is
  // short (what was taken stays for Free; the counts stay 0).
  std::int32_t Allocate(std::int32_t remotes, std::int32_t baselines, std::int32_t states);
  // The links to a saved state dropped, nothing freed: no record, slot or
  // covariance saved, no trial ran, no reset saved, saved time offset 0.0,
  // last reset time kNoResetYet.
  void Clear();
  void Free();
  // The arrays exist (Allocate succeeded).
  bool HasStorage() const { return remotes != nullptr && slots != nullptr; }
  // Saves the records of the remotes that hold the epoch, `offset` (m) and
  // the DD slots of the valid baselines; `start` (null: none) into the
  // covariance copy. The trial and reset marks are cleared. Nothing without
  // storage.
  void Save(const CDataSet& data, double offset, const CMatrix* start);
  // Puts the saved records and slots back, the saved time offset into
  // `offset` and, when one was kept, the covariance into `start`: true
  // then, else false (also without storage, nothing changed).
  bool Restore(CDataSet& data, double& offset, CMatrix& start) const;
  // The saved record of remote `index`, null when it was not saved.
  const StationPosRecord* SavedRemote(std::int32_t index) const;
  // No timer running.
  void ClearTimer();

  StationPosRecord* remotes = nullptr;  // one per remote
  DDSlot* slots = nullptr;              // 72 per baseline
  std::int32_t remoteCount = 0;
  std::int32_t baselineCount = 0;
  CMatrix cov;  // copy of the start covariance
  double timeOffset = 0.0;
  std::int32_t timerKind = kRepairTimerNone;    // kRepairTimer...
  double timerStart = 0.0;                      // s
  double lastResetTime = kNoResetYet;           // s
  std::uint8_t* remoteSaved = nullptr;          // per remote: its record was saved
  std::uint8_t baselineSaved[kMaxBaselines]{};  // the baseline's slots were saved
  std::uint32_t covSaved = 0;                   // the start covariance was saved
  std::uint32_t trialRan = 0;                   // a repair trial left the filter in its own state
  std::uint32_t fromReset = 0;                  // the save holds this epoch's reset: no prediction
};

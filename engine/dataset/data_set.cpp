/*
 * Builds, initialises and frees the station and baseline arrays of a run. AllocDataArrays releases
 * any earlier arrays, allocates new ones, initialises the stations and then links each baseline to
 * its two stations through the pairing words. Baselines hold plain pointers into the station
 * arrays and into the first baseline's covariance store, so the three arrays are built and freed
 * together. A failed set-up returns 1 and leaves its partial arrays to FreeDataArrays, which the
 * destructor and the next set-up both call.
 */
#include "engine/dataset/data_set.h"

#include <cstring>
#include <new>

#include "gnss/core/last_error.h"
#include "gnss/tropo/tropo_record.h"

namespace {

// Refusals of the array set-up.
constexpr const char* kZeroCount = "ZERO number of stations or baselines";
constexpr const char* kNoMemory = "Failure to allocate data arrays--not enough memory";
constexpr const char* kBaselineName = "BL%d";

// For example, the word 0x00020001 pairs remote 2 with master 1.
constexpr std::uint32_t kPairingShift = 16;  // remote index in the upper 16 bits
constexpr std::uint32_t kPairingMask = 0xFFFFu;

}  // namespace

CDataSet::CDataSet(FailureRecord& record)
    : writeOutput(0),
      scanCount(0),
      outputBase{},
      solutionName{},
      logName{},
      summaryName{},
      atmosName{},
      altFiles{},
      solutionFile(nullptr),
      messageLog(nullptr),
      summaryFile(nullptr),
      atmosFile(nullptr),
      lineUpCount(0),
      outsideLibrary(0),
      ionex(nullptr),
      singlePoint(record),
      epochTime(0.0),
      correctedTime(0.0),
      week(-1),
      prevEpochTime(-1.0),
      masterCount(0),
      masters(nullptr),
      remoteCount(0),
      remotes(nullptr),
      baselineCount(0),
      baselines(nullptr),
      activeStates(0),
      resetPending(0),
      epochsProcessed(0),
      restartCount(1),
      lossOfLockEpochs(0),
      shortEpochs(0),
      startTick(0),
      dopCount(0),
      dops{},
      ddDop(0.0),
      prevDdDop(0.0) {
  // The log reads both values through these addresses at each message, so it follows the current
  // epoch without being told. The addresses hold because the set cannot be copied.
  log.epochTime = &epochTime;
  log.epochsProcessed = &epochsProcessed;
}

CDataSet::~CDataSet() {
  FreeDataArrays(*this);
  // Not part of the arrays: FreeDataArrays leaves it alone, so it outlives a repeated set-up.
  delete ionex;
}

int InitStation(StationData& s, std::uint32_t kind, std::int32_t index) {
  s.kind = kind;
  s.index = index;
  s.epochPresent = 0;
  s.epochRead = 0;
  s.readRequest = 0;
  s.fileEnded = 0;
  s.epochOffset = 0;
  std::memset(s.prnList, 0, sizeof s.prnList);
  std::memset(s.obs, 0, sizeof s.obs);
  std::memset(s.obsPrev, 0, sizeof s.obsPrev);
  std::memset(s.comp, 0, sizeof s.comp);
  std::memset(s.compPrev, 0, sizeof s.compPrev);
  std::memset(&s.posRecord, 0, sizeof s.posRecord);
  // Points into the station itself, so a bytewise copy of the station would still refer to the
  // original's record.
  s.pos = &s.posRecord;
  s.tropoCount = 0;
  // The pointer is overwritten without a delete, so the station must own no troposphere records at
  // this call.
  s.tropo = nullptr;
  s.tropoMessages = 0;
  s.kinematic = 0;
  s.kinematicPrev = 0;
  s.kinematicCount = 0;
  std::memset(s.screenRejects, 0, sizeof s.screenRejects);
  std::memset(&s.arcs, 0, sizeof s.arcs);
  return 0;
}

// The station arrays must exist and both indices must be in range: they are used unchecked here,
// and AllocDataArrays tests them beforehand.
int InitBaseline(CDataSet& data, BaselineData& b, std::int32_t index, std::int32_t master,
                 std::int32_t remote) {
  b.valid = 0;
  b.master = &data.masters[master];
  b.remote = &data.remotes[remote];
  b.index = index;
  std::snprintf(b.name, sizeof b.name, kBaselineName, index + 1);
  b.largeDiffCount = 0;
  std::memset(b.dd, 0, sizeof b.dd);
  std::memset(b.ddLast, 0, sizeof b.ddLast);
  // Seven states per remote in remote order: remote 2 starts at state 14. Baselines that share a
  // remote share these states.
  b.remoteFirstState = remote * kStatesPerRemote;
  b.remoteStateCount = kStatesPerRemote;
  b.firstAmbState = index == 0 ? kStatesPerRemote : -1;
  b.spareState = -1;
  b.satCount = 0;
  std::memset(b.prns, 0, sizeof b.prns);
  b.prevValid = 0;
  b.prevTime = 0.0;
  b.prevSatCount = 0;
  std::memset(b.prevPrns, 0, sizeof b.prevPrns);
  b.keptStatus = 0;
  b.usedCount = 0;
  std::memset(b.usedPrns, 0, sizeof b.usedPrns);
  b.measSd = kInitialMeasurementSd;
  std::memset(b.lockRejects, 0, sizeof b.lockRejects);
  b.resid.SetLog(&data.log);

  // Sized once for the run's state capacity, so that keeping the filter's
  // state at the end of an epoch never allocates.
  const std::int32_t states =
      kStatesPerRemote * data.remoteCount + kAmbiguitiesPerBaseline * data.baselineCount;
  // The pointer must be null or owned here, which the value-initialised array ensures on the first
  // call. With 1 remote and 2 baselines the capacity is 7 + 48 = 55 states, hence a 55 x 55
  // covariance.
  delete[] b.keptStateInfo;
  b.keptStateInfo = new (std::nothrow) StateInfo[static_cast<std::size_t>(states)]();
  if (b.keptStateInfo == nullptr) return 1;
  // Only the first store is written here: every baseline reads zeros from
  // it until it keeps a copy of its own; the others are touched when a
  // copy is first kept in them.
  BaselineData& first = data.baselines != nullptr ? data.baselines[0] : b;
  b.keptCov = &first.keptCovStore;
  if (b.keptCovStore.Reserve(states, states) != 0) return 1;
  // Has to follow Reserve, which leaves the elements unwritten and sets the dimensions that Zero
  // works on.
  if (&b == &first) b.keptCovStore.Zero();
  return 0;
}

int AllocDataArrays(CDataSet& data, std::int32_t masters, std::int32_t remotes,
                    std::int32_t baselines, const std::uint32_t* pairing) {
  data.epochTime = 0.0;
  data.correctedTime = 0.0;
  data.week = -1;
  data.weekTime = 0.0;
  data.prevEpochTime = -1.0;
  data.activeStates = 0;
  data.resetPending = 0;
  data.epochsProcessed = 0;
  data.restartCount = 1;
  data.lossOfLockEpochs = 0;

  // Refused before anything is freed: arrays of an earlier set-up stay in place, though the epoch
  // fields above are already reset.
  if (masters <= 0 || remotes <= 0 || baselines <= 0 || pairing == nullptr) {
    SetLastErrorText(kZeroCount);
    return 1;
  }
  // Arrays of an earlier set-up are released first. The arrays are
  // value-initialised, so that a failure part-way leaves nothing for
  // FreeDataArrays to misread.
  FreeDataArrays(data);
  // Pairing words beyond the limit are never read.
  if (baselines > kMaxBaselines) baselines = kMaxBaselines;

  data.masters = new (std::nothrow) StationData[static_cast<std::size_t>(masters)]();
  // A count is set only once its array exists, so the loops in FreeDataArrays never walk a null
  // array after a partial failure.
  if (data.masters != nullptr) data.masterCount = masters;
  data.remotes = new (std::nothrow) StationData[static_cast<std::size_t>(remotes)]();
  if (data.remotes != nullptr) data.remoteCount = remotes;
  data.baselines = new (std::nothrow) BaselineData[static_cast<std::size_t>(baselines)]();
  if (data.baselines != nullptr) data.baselineCount = baselines;
  if (data.masters == nullptr || data.remotes == nullptr || data.baselines == nullptr) {
    SetLastErrorText(kNoMemory);
    return 1;
  }

  for (std::int32_t i = 0; i < masters; ++i) InitStation(data.masters[i], kStationMaster, i);
  for (std::int32_t i = 0; i < remotes; ++i) InitStation(data.remotes[i], kStationRemote, i);
  for (std::int32_t i = 0; i < baselines; ++i) {
    // Both halves are at most 65535 and cannot be negative, so the test below needs upper bounds
    // only.
    const std::int32_t master = static_cast<std::int32_t>(pairing[i] & kPairingMask);
    const std::int32_t remote = static_cast<std::int32_t>(pairing[i] >> kPairingShift);
    // A word naming a station that does not exist would point outside the
    // arrays; it is refused like a missing station.
    if (master >= masters || remote >= remotes) {
      SetLastErrorText(kZeroCount);
      return 1;
    }
    if (InitBaseline(data, data.baselines[i], i, master, remote) != 0) {
      SetLastErrorText(kNoMemory);
      return 1;
    }
  }

  // Reached only when every baseline was set up; after an earlier return these fields keep their
  // previous values.
  data.writeOutput = 0;
  data.scanCount = 0;
  data.outputBase[0] = '\0';
  data.solutionName[0] = '\0';
  data.logName[0] = '\0';
  data.summaryName[0] = '\0';
  data.atmosName[0] = '\0';
  ClearAltFiles(&data.altFiles);
  data.solutionFile = nullptr;
  data.messageLog = nullptr;
  data.summaryFile = nullptr;
  data.atmosFile = nullptr;
  data.lineUpCount = 0;
  data.outsideLibrary = 0;
  return 0;
}

void FreeDataArrays(CDataSet& data) {
  // Must run while the station arrays and their counts are still valid, since deleting a station
  // does not release its raw tropo pointer.
  ForEachStation(data, [](StationData& s) {
    delete[] s.tropo;
    s.tropo = nullptr;
    s.tropoCount = 0;
  });
  delete[] data.masters;
  delete[] data.remotes;
  if (data.baselines != nullptr) {
    for (std::int32_t i = 0; i < data.baselineCount; ++i) {
      delete[] data.baselines[i].keptStateInfo;
      data.baselines[i].keptStateInfo = nullptr;
    }
  }
  // The baselines' destructors release their kept covariance and close their
  // residual files.
  delete[] data.baselines;
  // Null pointers and zero counts make a second call do nothing, as when the destructor runs after
  // an explicit release.
  data.masters = nullptr;
  data.remotes = nullptr;
  data.baselines = nullptr;
  data.masterCount = 0;
  data.remoteCount = 0;
  data.baselineCount = 0;
}

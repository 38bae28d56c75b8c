#include "engine/dataset/end_epoch.h"

#include <cstring>

namespace {

void EndStationEpoch(StationData& s, std::int32_t mode) {
  if (s.epochPresent != 0) {
    if (mode < kEpochProcessed) {
      for (int prn = 1; prn < kPrnSlots; ++prn) {
        s.obsPrev[prn].lockFlags = s.obs[prn].lockFlags;
        s.obsPrev[prn].l1LockTime = s.obs[prn].l1LockTime;
        s.obsPrev[prn].l2LockTime = s.obs[prn].l2LockTime;
      }
    } else {
      std::memcpy(s.obsPrev, s.obs, sizeof s.obs);
      std::memcpy(s.compPrev, s.comp, sizeof s.comp);
    }
  }
}

// Storage for this epoch's copy: a baseline's store that no baseline left
// out of the epoch (which keeps its older copy) points at. With one valid
// baseline at least, one of the stores is free: the left-out baselines hold
// at most all stores but one.
KeptCovStore* FreeStore(CDataSet& data) {
  for (std::int32_t j = 0; j < data.baselineCount; ++j) {
    KeptCovStore* store = &data.baselines[j].keptCovStore;
    bool held = false;
    for (std::int32_t i = 0; i < data.baselineCount && !held; ++i)
      held = data.baselines[i].valid == 0 && data.baselines[i].keptCov == store;
    if (!held) return store;
  }
  return nullptr;
}

// One copy of the kept covariance for all valid baselines, in place of one
// each: they all keep the same matrix at the same epoch.
void KeepCovariance(CDataSet& data, const CMatrix* source) {
  bool anyValid = false;
  for (std::int32_t i = 0; i < data.baselineCount; ++i) anyValid |= data.baselines[i].valid != 0;
  if (source == nullptr || !source->HasStorage() || !anyValid) return;
  KeptCovStore* store = FreeStore(data);
  if (store == nullptr) return;
  store->Assign(*source);
  for (std::int32_t i = 0; i < data.baselineCount; ++i) {
    BaselineData& b = data.baselines[i];
    if (b.valid == 0) continue;
    b.keptCov = store;
  }
}

}  // namespace

void EndEpoch(CDataSet& data, const KeptFilterState& filter, std::int32_t mode) {
  if (mode >= kEpochStartup) data.prevEpochTime = data.epochTime;
  if (mode >= kEpochProcessed) data.prevDdDop = data.ddDop;

  ForEachStation(data, [mode](StationData& s) { EndStationEpoch(s, mode); });
  ForEachStation(data, [mode](StationData& s) {
    if (s.kinematic == 0 && mode >= kEpochProcessed) s.kinematicCount = 0;
    s.kinematicPrev = s.kinematic;
  });

  for (std::int32_t i = 0; i < data.baselineCount; ++i) {
    BaselineData& b = data.baselines[i];
    if (b.valid == 0) continue;
    if (mode >= kEpochStartup) {
      b.prevValid = 1;
      b.prevTime = data.epochTime;
      b.prevSatCount = b.satCount;
      std::memcpy(b.prevPrns, b.prns, sizeof b.prns);
    }
    if (mode >= kEpochProcessed) {
      std::memcpy(b.ddLast, b.dd, sizeof b.dd);
      std::int32_t states = data.activeStates;
      if (states > filter.stateCapacity) states = filter.stateCapacity;
      if (states > 0 && filter.stateInfo != nullptr && b.keptStateInfo != nullptr)
        std::memcpy(b.keptStateInfo, filter.stateInfo,
                    static_cast<std::size_t>(states) * sizeof(StateInfo));
    }
    if (mode == kEpochProcessed) b.keptStatus = filter.validity;
  }
  KeepCovariance(data, filter.covariance);
  ++data.epochsProcessed;
}

void ResetEpochBuffers(CDataSet& data) {
  ForEachStation(data, [](StationData& s) {
    s.kinematic = 0;
    s.kinematicPrev = 0;
    s.kinematicCount = 0;
    std::memset(s.obs, 0, sizeof s.obs);
    std::memset(s.obsPrev, 0, sizeof s.obsPrev);
  });
  for (std::int32_t i = 0; i < data.baselineCount; ++i) {
    BaselineData& b = data.baselines[i];
    b.prevValid = 0;
    b.satCount = 0;
    b.prns[0] = 0;
    b.prevSatCount = 0;
    b.prevPrns[0] = 0;
    b.largeDiffCount = 0;
    std::memset(b.dd, 0, sizeof b.dd);
    std::memset(b.ddLast, 0, sizeof b.ddLast);
  }
  data.epochsProcessed = 0;
  data.resetPending = 0;
  data.restartCount = 1;
  data.shortEpochs = 0;
  data.prevDdDop = 0.0;
}

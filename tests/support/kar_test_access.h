// Test-only access to the KAR objects' private state, for the cases that no
// public member builds: an attempt's blocks in a chosen state, capacities
// and intervals of chosen sizes, single epoch-library services, and the
// links and sizes the set-up leaves, read back.
#pragma once

#include <cstdint>

#include "engine/kar/kar.h"
#include "engine/kar/kar_fix.h"

struct KarTestAccess {
  using Blocks = KarBaseline[kMaxBaselines];
  static Blocks& Baselines(CKar& k) { return k.baselines; }
  static const Blocks& Baselines(const CKar& k) { return k.baselines; }
  static std::int32_t Allocated(const CKar& k) { return k.allocated; }
  static std::int32_t& IntersectionLimit(CKar& k) { return k.intersectionLimit; }
  static std::int32_t IntersectionLimit(const CKar& k) { return k.intersectionLimit; }
  static std::int32_t EpochCapacity(const CKar& k) { return k.epochCapacity; }
  static std::int32_t& DriverCapacity(CKar& k) { return k.driverCapacity; }
  static std::int32_t DriverCapacity(const CKar& k) { return k.driverCapacity; }
  static double& SearchInterval(CKar& k) { return k.searchInterval; }
  static double SearchInterval(const CKar& k) { return k.searchInterval; }
  static double& CubeCycles(CKar& k) { return k.cubeCycles; }
  static double CubeCycles(const CKar& k) { return k.cubeCycles; }
  static KarSearchLists& Lists(CKar& k) { return k.lists; }
  static const KarSearchLists& Lists(const CKar& k) { return k.lists; }
  static KarEpochServices& EpochServices(CKar& k) { return k.epochServices; }
  static MessageHookType& MessageFunc(CKar& k) { return k.m_MessageFunc; }
  static MessageHookType MessageFunc(const CKar& k) { return k.m_MessageFunc; }
  static CDataSet*& Data(CKar& k) { return k.data; }
  static const CDataSet* Data(const CKar& k) { return k.data; }
  static CKalmanFilter*& Filter(CKar& k) { return k.filter; }
  static const CKalmanFilter* Filter(const CKar& k) { return k.filter; }
  static const talvo_config_struct* HostConfig(const CKarFix& k) { return k.hostConfig; }
  static OtfEpoch& FixEpoch(CKarFix& k) { return k.fixEpoch; }
};

#include "engine/kar/kar.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/dataset/data_set.h"
#include "engine/kar/kar_tuning.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"

namespace {

// Failure texts of the allocation.
constexpr const char* kNoData = "Data pointer not set! (or OTF arrays not set)--%x %x";
constexpr const char* kZeroFilter = "KAR kar_epoch_filter cannot be zero!";
constexpr const char* kNoConvertArray = "Not enough memory to allocate KAR convert array";
constexpr const char* kNoConversionArrays =
    "Not enough memory to allocate dual frequency conversion arrays";
constexpr const char* kNoSplitArrays = "Not enough memory to allocate kar refine split arrays";
constexpr const char* kNoIntersections = "Not enough memory to allocate KAR intersections";
constexpr const char* kNoEpochs = "Not enough memory to allocate KAR data epochs";
constexpr const char* kNoMatrices = "Not enough memory to allocate KAR matrices";

constexpr std::int32_t kPositionAxes = 3;  // H and A carry one row or column per axis

// The text shows the low 32 bits of a pointer.
unsigned int LowBits(const void* p) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(p));
}

// Slots of one baseline's epoch buffer: 1 + floor((maxTime + 1) x 60 /
// spacing), at least kKarMinEpochCapacity. The spacing is the epoch filter,
// or the checked data interval when that is larger: the line-up never
// delivers closer epochs, so a larger buffer would never fill. -1 when the
// count exceeds kKarMaxEpochCapacity or is not a number.
std::int32_t EpochCapacity(const ProcSettings& s) {
  double spacing = s.karEpochFilter;
  if (s.dataIntervalMs > 0) {
    const double interval = s.dataIntervalMs * kSecondsPerMillisecond;
    if (interval > spacing) spacing = interval;
  }
  double slots = 1.0 + std::floor((s.karMaxTime + 1.0) * kSecondsPerMinute / spacing);
  if (slots < kKarMinEpochCapacity) slots = kKarMinEpochCapacity;
  if (!(slots <= kKarMaxEpochCapacity)) return -1;
  return static_cast<std::int32_t>(slots);
}

template <typename T>
void DeleteArray(T*& p) {
  delete[] p;
  p = nullptr;
}

}  // namespace

CKar::CKar(ProcSettings& runSettings, FailureRecord& record)
    : failure(record),
      allocated(0),
      data(nullptr),
      m_MessageFunc(nullptr),
      filter(nullptr),
      forwardFile(nullptr),
      summaryFile(nullptr),
      intersectionLimit(0),
      epochCapacity(0),
      driverCapacity(0),
      conversionCount(0),
      splitCapacity(0),
      searchInterval(kKarDefaultSearchInterval),
      cubeCycles(1.0),
      convertEntries(nullptr),
      splitRecords(nullptr),
      settings(runSettings),
      userRequests(runSettings.userKar),
      positionFixes(runSettings.initex) {
  for (KarSatEntry& e : weightCache) {
    e.computed = 0;
    e.satCount = 0;
  }
  Reset();
}

CKar::~CKar() { Free(); }

void CKar::Reset() {
  Free();
  data = nullptr;
  m_MessageFunc = nullptr;
  filter = nullptr;
  forwardFile = nullptr;
  summaryFile = nullptr;
  showTextFunc = nullptr;
  resultFunc = nullptr;
  intersectionLimit = 0;
  epochCapacity = 0;
  driverCapacity = 0;
  conversionCount = 0;
  splitCapacity = 0;
  searchInterval = kKarDefaultSearchInterval;
  cubeCycles = 1.0;
  for (KarSatEntry& e : weightCache) e.computed = 0;
  for (KarBaseline& b : baselines) {
    b.baseline = nullptr;
    b.intersectionCount = 0;
    b.epochsBuffered = 0;
    b.levelCount = 0;
    b.lastLevel = 0;
    b.prnCount = 0;
    b.restorePrnCount = 0;
    b.lastBuffered = 0.0;
    b.lastSearch = 0.0;
    b.engageTime = 0.0;
    b.engageWeek = 0;
    b.tested = 0;
    b.restored = 0;
    b.state = kKarIdle;
    b.seen = 0;
    b.distanceWait = 0;
    b.residualWait = 0;
    for (KarSearchInfo& level : b.levels) level = KarSearchInfo{};
  }
}

std::int32_t CKar::BaselineBlocks() const {
  if (data == nullptr || data->baselines == nullptr || data->baselineCount <= 0) return 0;
  return data->baselineCount < kMaxBaselines ? data->baselineCount : kMaxBaselines;
}

KarStatus CKar::Allocate(std::int32_t mode, std::int32_t conversionFlag, std::int32_t dualFlag,
                         std::int32_t limit) {
  // Arrays of an earlier allocation would otherwise be lost.
  Free();
  allocated = 0;
  const std::int32_t blocks = BaselineBlocks();
  if (filter == nullptr || blocks == 0) {
    failure.Format(kNoData, LowBits(data), LowBits(filter));
    return kKarError;
  }

  intersectionLimit = limit > 0 ? limit : 0;
  epochCapacity = 0;
  if (mode == kKarModeBuffered) {
    searchInterval = static_cast<double>(settings.karEpochSize[dualFlag != 0 ? 1 : 0]);
    if (settings.karEpochFilter == 0.0) {
      failure.SetText(kZeroFilter);
      return kKarError;
    }
    const std::int32_t capacity = EpochCapacity(settings);
    if (capacity < 0) {
      failure.SetText(kNoEpochs);
      return kKarError;
    }
    epochCapacity = capacity;
  }
  driverCapacity = epochCapacity;

  conversionCount = 0;
  splitCapacity = 0;
  if (conversionFlag != 0 && dualFlag != 0) {
    conversionCount = kKarConversionEntries;
    if (settings.karRefine != 0) splitCapacity = kKarSplitRecords;
  }

  const auto limitSize = static_cast<std::size_t>(intersectionLimit);
  if (conversionCount > 0) {
    convertEntries =
        new (std::nothrow) KarConvertEntry[static_cast<std::size_t>(conversionCount)]();
    if (convertEntries == nullptr) {
      conversionCount = 0;
      failure.SetText(kNoConvertArray);
      return kKarError;
    }
    for (std::int32_t k = 0; k < conversionCount; ++k) {
      KarConvertEntry& e = convertEntries[k];
      e.widelane = new (std::nothrow) std::int32_t[limitSize];
      e.l1Sum = new (std::nothrow) double[limitSize];
      e.l2Sum = new (std::nothrow) double[limitSize];
      if (e.widelane == nullptr || e.l1Sum == nullptr || e.l2Sum == nullptr) {
        failure.SetText(kNoConversionArrays);
        return kKarError;
      }
    }
  }
  if (splitCapacity > 0) {
    splitRecords = new (std::nothrow) KarSplitRecord[static_cast<std::size_t>(splitCapacity)]();
    if (splitRecords == nullptr) {
      splitCapacity = 0;
      failure.SetText(kNoSplitArrays);
      return kKarError;
    }
  }

  if (AllocateBlocks(blocks) != 0) return kKarError;
  allocated = 1;
  return kKarOk;
}

KarStatus CKar::AllocateBlocks(std::int32_t blocks) {
  const auto limitSize = static_cast<std::size_t>(intersectionLimit);
  const auto capacitySize = static_cast<std::size_t>(epochCapacity);
  // Only the run's baselines get a block's arrays: the others are never
  // engaged.
  for (std::int32_t i = 0; i < blocks; ++i) {
    KarBaseline& b = baselines[i];
    b.baseline = &data->baselines[i];
    b.intersections = new (std::nothrow) KarIntersection[limitSize];
    if (b.intersections == nullptr) {
      failure.SetText(kNoIntersections);
      return kKarError;
    }
    if (capacitySize > 0) {
      b.epochs = new (std::nothrow) OtfEpoch[capacitySize];
      if (b.epochs == nullptr) {
        failure.SetText(kNoEpochs);
        return kKarError;
      }
    }
    if (b.H.Resize(kPositionAxes, kMaxChannels) != 0 ||
        b.A.Resize(kMaxChannels, kPositionAxes) != 0 || b.ddPhase.Resize(kMaxChannels) != 0 ||
        b.ddRange.Resize(kMaxChannels) != 0 || b.misclosure.Resize(kMaxChannels) != 0) {
      failure.SetText(kNoMatrices);
      return kKarError;
    }
  }
  // The search's inverse weight matrices and its product vector, sized now
  // so that the search allocates nothing.
  for (std::int32_t n = 1; n < kMaxChannels; ++n) {
    KarSatEntry& e = weightCache[n];
    e.computed = 0;
    e.satCount = n;
    if (e.inverse.Resize(n, n) != 0) {
      failure.SetText(kNoMatrices);
      return kKarError;
    }
  }
  if (workVector.Resize(kMaxChannels) != 0 || AllocateSearchWork() != 0) {
    failure.SetText(kNoMatrices);
    return kKarError;
  }
  return kKarOk;
}

void CKar::Free() {
  if (convertEntries != nullptr) {
    for (std::int32_t k = 0; k < conversionCount; ++k) {
      DeleteArray(convertEntries[k].widelane);
      DeleteArray(convertEntries[k].l1Sum);
      DeleteArray(convertEntries[k].l2Sum);
    }
  }
  DeleteArray(convertEntries);
  DeleteArray(splitRecords);
  conversionCount = 0;
  splitCapacity = 0;
  for (KarBaseline& b : baselines) {
    DeleteArray(b.intersections);
    DeleteArray(b.epochs);
    b.intersectionCount = 0;
    b.epochsBuffered = 0;
    b.H.Free();
    b.A.Free();
    b.ddPhase.Free();
    b.ddRange.Free();
    b.misclosure.Free();
  }
  epochCapacity = 0;
  driverCapacity = 0;
  intersectionLimit = 0;
  for (KarSatEntry& e : weightCache) {
    e.inverse.Free();
    e.computed = 0;
  }
  workVector.Free();
  searchT.Free();
  searchN.Free();
  allocated = 0;
}

std::int32_t CKar::IsActive(const KarBaseline* block) const {
  if (block != nullptr) return block->state > 0 ? 1 : 0;
  const std::int32_t blocks = BaselineBlocks();
  for (std::int32_t i = 0; i < blocks; ++i)
    if (baselines[i].state > 0) return 1;
  return 0;
}

std::int32_t CKar::IsActiveAt(std::int32_t baseline) const {
  if (baseline == -1) return IsActive(nullptr);
  if (baseline < 0 || baseline >= BaselineBlocks()) return 0;
  return IsActive(&baselines[baseline]);
}

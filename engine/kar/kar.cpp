#include "engine/kar/kar.h"

#include <cmath>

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

}  // namespace

CKar::CKar(ProcSettings& runSettings, FailureRecord& record)
    : settings(runSettings),
      userRequests(runSettings.userKar),
      positionFixes(runSettings.initex),
      failure(record),
      data(nullptr),
      m_MessageFunc(nullptr),
      filter(nullptr),
      intersectionLimit(0),
      allocated(0),
      forwardFile(nullptr),
      summaryFile(nullptr),
      epochCapacity(0),
      driverCapacity(0),
      searchInterval(kKarDefaultSearchInterval),
      cubeCycles(1.0) {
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
  searchInterval = kKarDefaultSearchInterval;
  cubeCycles = 1.0;
  lists.ClearWeights();
  for (KarBaseline& b : baselines) b.Clear();
}

void CKar::Link(MessageHookType sink, CDataSet* dataSet, CKalmanFilter* kalman, std::FILE* forward,
                std::FILE* summary) {
  m_MessageFunc = sink;
  data = dataSet;
  filter = kalman;
  forwardFile = forward;
  summaryFile = summary;
}

std::int32_t CKar::BaselineBlocks() const {
  if (data == nullptr || data->baselines == nullptr || data->baselineCount <= 0) return 0;
  return data->baselineCount < kMaxBaselines ? data->baselineCount : kMaxBaselines;
}

// Sizes the object for the linked data set and filter (both set before):
//   mode kKarModeBuffered: search interval := KAR_EPOCH_SIZE (the dual
//     value with `dualFlag`); epoch capacity := 1 + floor((KAR_MAX_TIME +
//     1) x 60 / s), at least 5, with s the larger of KAR_EPOCH_FILTER and
//     the data interval when the line-up checks one (epochs never come
//     closer than that); kKarModeSingleEpoch: no buffer;
//   with `conversionFlag` and `dualFlag`: 24 widelane conversion records
//   and, with KAR_REFINE, 64 split records;
//   for each of the data set's baselines: its link, `limit` intersections,
//   the epoch buffer, H, A and the three search vectors;
//   the weight cache and the work vector.
// What an earlier Allocate took is released first. Returns 0, or 1 with
// the reason in the failure record:
//   "Data pointer not set! (or OTF arrays not set)--%x %x" (data set,
//     filter: the low 32 bits of each pointer; also without baselines)
//   "KAR kar_epoch_filter cannot be zero!"
//   "Not enough memory to allocate KAR convert array"
//   "Not enough memory to allocate dual frequency conversion arrays"
//   "Not enough memory to allocate kar refine split arrays"
//   "Not enough memory to allocate KAR intersections"
//   "Not enough memory to allocate KAR data epochs" (also a capacity above
//     kKarMaxEpochCapacity)
//   "Not enough memory to allocate KAR matrices"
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

  lists.conversionCount = 0;
  lists.splitCapacity = 0;
  if (conversionFlag != 0 && dualFlag != 0) {
    lists.conversionCount = kKarConversionEntries;
    if (settings.karRefine != 0) lists.splitCapacity = kKarSplitRecords;
  }
  switch (lists.AllocateConversions(lists.conversionCount, intersectionLimit)) {
    case kKarConversionsAllocated:
      break;
    case kKarNoConvertArray:
      failure.SetText(kNoConvertArray);
      return kKarError;
    case kKarNoConversionArrays:
      failure.SetText(kNoConversionArrays);
      return kKarError;
  }
  if (lists.splitCapacity > 0 && lists.AllocateSplits(lists.splitCapacity) != 0) {
    failure.SetText(kNoSplitArrays);
    return kKarError;
  }

  if (AllocateBlocks(blocks) != 0) return kKarError;
  allocated = 1;
  return kKarOk;
}

KarStatus CKar::AllocateBlocks(std::int32_t blocks) {
  // Only the run's baselines get a block's arrays: the others are never
  // engaged.
  for (std::int32_t i = 0; i < blocks; ++i) {
    switch (baselines[i].Allocate(&data->baselines[i], intersectionLimit, epochCapacity)) {
      case kKarBlockAllocated:
        break;
      case kKarNoIntersections:
        failure.SetText(kNoIntersections);
        return kKarError;
      case kKarNoEpochBuffer:
        failure.SetText(kNoEpochs);
        return kKarError;
      case kKarNoBlockMatrices:
        failure.SetText(kNoMatrices);
        return kKarError;
    }
  }
  // The search's inverse weight matrices, its product vector and its work
  // matrices, sized now so that the search allocates nothing.
  if (lists.AllocateWeights() != 0 || AllocateSearchWork() != 0) {
    failure.SetText(kNoMatrices);
    return kKarError;
  }
  return kKarOk;
}

void CKar::Free() {
  lists.Free();
  for (KarBaseline& b : baselines) b.Free();
  epochCapacity = 0;
  driverCapacity = 0;
  intersectionLimit = 0;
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

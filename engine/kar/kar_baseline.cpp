/*
 * Storage and attempt state are handled apart: Allocate and Free deal with the heap arrays,
 * matrices and vectors, while Clear resets an attempt's fields and keeps the storage for the next
 * one.
 */
#include "engine/kar/kar_baseline.h"

#include <new>

namespace {

constexpr std::int32_t kPositionAxes = 3;  // H and A carry one row or column per axis

template <typename T>
void DeleteArray(T*& p) {
  // Deleting null does nothing, and the reference nulls the member itself, so a repeated release
  // or one after a partial Allocate is harmless.
  delete[] p;
  p = nullptr;
}

}  // namespace

KarBlockStorage KarBaseline::Allocate(BaselineData* record, std::int32_t limit,
                                      std::int32_t capacity) {
  baseline = record;
  // This overwrites the pointer, so an earlier array must be released by Free first.
  intersections = new (std::nothrow) KarIntersection[static_cast<std::size_t>(limit)];
  if (intersections == nullptr) return kKarNoIntersections;
  if (capacity > 0) {
    epochs = new (std::nothrow) OtfEpoch[static_cast<std::size_t>(capacity)];
    if (epochs == nullptr) return kKarNoEpochBuffer;
  }
  if (H.Resize(kPositionAxes, kMaxChannels) != 0 || A.Resize(kMaxChannels, kPositionAxes) != 0 ||
      ddPhase.Resize(kMaxChannels) != 0 || ddRange.Resize(kMaxChannels) != 0 ||
      misclosure.Resize(kMaxChannels) != 0)
    return kKarNoBlockMatrices;
  return kKarBlockAllocated;
}

void KarBaseline::Free() {
  DeleteArray(intersections);
  DeleteArray(epochs);
  intersectionCount = 0;
  epochsBuffered = 0;
  H.Free();
  A.Free();
  ddPhase.Free();
  ddRange.Free();
  misclosure.Free();
}

void KarBaseline::Clear() {
  baseline = nullptr;
  intersectionCount = 0;
  epochsBuffered = 0;
  levelCount = 0;
  lastLevel = 0;
  prnCount = 0;
  restorePrnCount = 0;
  lastBuffered = 0.0;
  lastSearch = 0.0;
  engageTime = 0.0;
  engageWeek = 0;
  tested = 0;
  restored = 0;
  state = kKarIdle;
  seen = 0;
  distanceWait = 0;
  residualWait = 0;
  // This also nulls each level's channel pointer, so none still refers to a past search epoch.
  for (KarSearchInfo& level : levels) level = KarSearchInfo{};
}

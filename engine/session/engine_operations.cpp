#include "engine/session/engine_operations.h"

#include "gnss/core/last_error.h"

namespace {

// Texts of the operations this build does not have yet.
constexpr const char* kNoKar =
    "Ambiguity resolution is not available yet: this build cannot set up KAR";
constexpr const char* kNoStaticScan =
    "Fixed static processing is not available yet: this build cannot scan for static sessions";
constexpr const char* kNoSetupEpoch =
    "Epoch set-up is not available yet: this build cannot choose base satellites";
constexpr const char* kNoLsq =
    "Least-squares start is not available yet: this build cannot initialise the filter";

std::int32_t KarSetupMissing(EngineContext&) {
  SetLastErrorText(kNoKar);
  return kOperationNotAvailable;
}
std::int32_t StaticScanMissing(EngineContext&) {
  SetLastErrorText(kNoStaticScan);
  return kOperationNotAvailable;
}
std::int32_t SetupEpochMissing(EngineContext&, std::int32_t, std::int32_t) {
  SetLastErrorText(kNoSetupEpoch);
  return kOperationNotAvailable;
}
std::int32_t InitializeFromLsqMissing(EngineContext&, double*) {
  SetLastErrorText(kNoLsq);
  return kOperationNotAvailable;
}

}  // namespace

EngineOperations DefaultEngineOperations() {
  return {KarSetupMissing, StaticScanMissing, SetupEpochMissing, InitializeFromLsqMissing};
}

// The engine's recomputation of a satellite's previous-epoch values that
// the filter's static slip check uses (SatRecomputeService), installed by
// the session at start-up.
#pragma once

#include <cstdint>

struct EngineContext;  // the run (engine/context), reached only through the service
struct StationData;

// The filter library sits below the epoch library and cannot call its
// satellite computations itself. When a satellite's ephemeris record
// changed between two epochs, the slip check needs the station's
// previous-epoch values of that satellite computed again with the current
// record, so that the geometry change it compares holds no jump of the
// orbit: `recomputePrevious` does that for one station and PRN of `run`,
// 0, or 1 with the reason in the last-error text. Null: no recomputation,
// and the check fails where it would need one.
struct SatRecomputeService {
  std::int32_t (*recomputePrevious)(EngineContext* run, StationData& station, std::int32_t prn);
  EngineContext* run;  // the run it works on
};

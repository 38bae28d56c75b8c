// The epoch library's services that the KAR objects use (KarEpochServices),
// installed by the session at start-up.
#pragma once

#include <cstdint>

#include "engine/kar/kar_tuning.h"

struct CDataSet;
struct EngineContext;  // the run (engine/context), reached only through KarEpochServices

// The epoch library's services that the KAR buffer and its restore use,
// installed at start-up by the session (this library sits below the epoch
// library and cannot call it): saving the read positions of every station
// file into a buffered epoch (null: they stay 0); moving every station file
// back to saved read positions (0, or 1 with the reason in the last-error
// text); one line-up round of the run with the configured interval
// (`advanceAll` for the first), its kLineUp... result; the satellite
// computations of the run's current epoch; and the summary file's banner of
// the KAR records (kind 2), written before a restored attempt's "Kar {"
// record (null: no banner). A missing rewind or read makes the restore
// fail at its rewind.
struct KarEpochServices {
  void (*saveFilePositions)(const CDataSet& data, std::uint32_t reverse,
                            std::int64_t (&positions)[kFilePositionSlots]);
  int (*restoreFilePositions)(CDataSet& data, std::uint32_t reverse,
                              const std::int64_t (&positions)[kFilePositionSlots]);
  int (*readEpoch)(EngineContext* run, int advanceAll);
  void (*computeSatellites)(EngineContext* run);
  void (*writeSummaryBanner)(EngineContext* run);
  EngineContext* run;  // the run the last three work on
};

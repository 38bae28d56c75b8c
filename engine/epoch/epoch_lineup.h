// The epoch line-up: the stations record their epochs independently and the
// engine processes only common epochs, at which the remote and its masters
// observed at the same instant (same integer millisecond).
//
// Sources: epoch_lineup.cpp (LineUpEpoch), station_epoch.cpp
// (ReadStationEpoch and the screening of a station's satellites, with
// invalid_obs.cpp for values that are not numbers),
// file_positions.cpp (saved and restored read positions).
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"
#include "engine/kar/kar_tuning.h"

// What a round of the line-up answers (LineUpEpoch).
enum LineUpResult : int {
  kLineUpCommon = 1,    // common epoch; its time is the data set's epoch time
  kLineUpNotYet = 0,    // call again
  kLineUpEnd = -1,      // end of data, or past the end time
  kLineUpSkipped = -2,  // an epoch was skipped (screened out or refused)
};

// Interval argument of LineUpEpoch that stands for the configured interval.
constexpr std::int32_t kConfiguredInterval = 999999;

// One round of reads towards a common epoch of the first remote and the
// masters.
//   intervalMs: data interval, integer ms (kConfiguredInterval: the
//     configured one; 0: every common epoch is taken);
//   advanceAll: non-zero reads every station with nothing held.
// The round reads, while the previous round lined up (line-up counter 0),
// every station that holds no epoch read and not yet consumed; otherwise the
// one station that lags (the earliest in the direction of processing, the
// remote first on a tie). A master whose file has ended is left out like one
// without the epoch. Times agree when their integer ms agree; times of
// 300000 s or more apart count as a large difference of the baseline. The
// remote's epoch is taken when every baseline of a present master matched,
// or some matched and no master lags; its ms must be a multiple of the
// interval and it must lie in the time window (see epoch_lineup.cpp).
// Result kLineUp...: -1 ends with the remote's file, the last master's, a
// read error, an unsupported receiver or the end time once an epoch was
// processed. Allocates nothing.
LineUpResult LineUpEpoch(EngineContext& ctx, std::int32_t intervalMs, int advanceAll);

// ReadStationEpoch results.
constexpr int kStationRead = 1;      // read and screened
constexpr int kStationEnd = -1;      // end of the file (either direction), unsupported receiver
constexpr int kStationSkipped = -2;  // epoch screened out, or a refused record passed over

// Reads the station's next epoch (reverse processing: its previous one) and
// screens its satellites into the station's current SatObs block and PRN
// list, counting each rejection in the station's screenRejects. The end of
// the file in the direction of processing sets the station's end-of-file
// mark. A record the reader refuses is logged with the reader's text and
// passed over (in reverse the reader's cursor is left on it, so the next
// backward read gives the epoch before it): -2; so is an epoch whose times
// or clock offset are not finite, logged with "Invalid times in %s--epoch
// skipped" (the file name). A code, carrier or Doppler value that is not
// finite counts as not given (invalid_obs.h), reported once per satellite
// and tracking arc with "Invalid observation on PRN %d ignored" at the
// epoch's time. Messages go to the data set's log. Allocates nothing.
int ReadStationEpoch(EngineContext& ctx, StationData& station);

// Saved read positions: kFilePositionSlots slots, the masters first, the
// remotes from kFirstRemoteSlot (gnss/core/constants.h).

// Saves each station's read position: in forward processing with a scan
// count of 0 its file's byte offset (0 when no file is open), else the
// reader's epoch cursor; a station holding an epoch read and not consumed is
// saved at that epoch, so that it is read again after the restore.
// `reverse` non-zero: reverse processing.
void SaveDataSetFilePositions(const CDataSet& data, std::uint32_t reverse,
                              std::int64_t (&positions)[kFilePositionSlots]);
// Moves each master, then each remote, back to its saved position, the same
// way; clears the stations' held epochs, their end-of-file marks and the
// line-up counter. 0, or 1 at the first failure with "Failure to move file
// location for RVX file '%s'" (byte offset) or "Failure to move file position
// for RVX file '%s'" (epoch cursor) in the last-error text.
int RestoreDataSetFilePositions(CDataSet& data, std::uint32_t reverse,
                                const std::int64_t (&positions)[kFilePositionSlots]);
// The station file's current byte offset (0 when no file is open).
std::int64_t StationFileOffset(const StationData& station);
// The same on the context's data set and direction.
void SaveFilePositions(const EngineContext& ctx, std::int64_t (&positions)[kFilePositionSlots]);
int RestoreFilePositions(EngineContext& ctx, const std::int64_t (&positions)[kFilePositionSlots]);

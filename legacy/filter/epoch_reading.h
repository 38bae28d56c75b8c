// Reading the master and remote raw files epoch by epoch in the processing
// direction: the screens of one station epoch into its measurement table,
// the line-up of the two stations on the processing grid and time window,
// the save and restore of the reading position, and the estimate of the
// remote's starting position.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of read_next_epoch.
constexpr std::int32_t kLineupEpoch = 1;  // a common epoch: the current epoch time is set
constexpr std::int32_t kLineupAgain = 0;  // nothing yet: call again
constexpr std::int32_t kLineupEnd = -1;   // end of the data
// Results of read_station_epoch.
constexpr std::int32_t kStationRead = 1;
constexpr std::int32_t kStationEnd = -1;      // end of the data or a failed read
constexpr std::int32_t kStationSkipped = -2;  // this station epoch is not used
// Stations of read_station_epoch.
constexpr std::int32_t kStationMaster = 1;
constexpr std::int32_t kStationRemote = 0;

// One step of the line-up (start S and interval I in s, direction 0 forward
// or 1 reverse): reads the station that is behind (forward) or ahead
// (reverse), both when they stand level, or, when one has crossed the week
// end (times more than 300000 s apart), the one still in the old week. A
// common time t is taken when it lies on the grid of I (trunc((t + tol) x
// scale) a multiple of n = trunc(|I| x scale + 0.5); scale 1000 and tol
// 0.0005 for |I| < 0.1 s, else 100 and 0.005) and in the window: forward S
// <= t < S + 300000 (or S > 450000 and t < 200000, or S <= 0); reverse S -
// 300000 < t <= S (or S < 200000 and t > 450000, or S >= 604800). A grid step
// n of 0 logs "Zero Interval--Problems may develop" once and takes every
// common time. kLineupEpoch, kLineupAgain or kLineupEnd.
std::int32_t read_next_epoch(LegacyContext& context, double start, double interval,
                             std::int32_t direction);

// The next station epoch (kStationMaster or kStationRemote) in the
// direction, screened channel by channel into the station's measurement
// table and PRN list; *time = its receiver time (s). A code, carrier or
// Doppler value that is not finite counts as not given (gnss/rvx/
// rvx_values.h), reported with "Invalid observation on PRN %d ignored" once
// per station and satellite until the satellite is read with numbers
// again, both only at epochs read for the first time (beyond the latest
// one read in the direction), so a pass over the file again repeats
// nothing; a corrected time that is not finite drops the satellite as a
// zero one does. kStationRead; kStationEnd at the end (or a read failure,
// or a type-9 receiver); kStationSkipped for a refused record, too few
// satellites (SKIP_EPOCH) or a PRN twice (a code that is not a number does
// not count).
std::int32_t read_station_epoch(LegacyContext& context, std::int32_t station, double* time,
                                std::int32_t direction);

// The reading position of both stations: byte offsets when the files are read
// forward without a scan, else epoch indexes. 0.
std::int32_t tell_epoch_pos(const LegacyContext& context, std::int64_t* master,
                            std::int64_t* remote);
// Back to a position of tell_epoch_pos; every lock indicator of the four
// measurement tables then becomes 255 (reverse) or 0 (forward). 0, or 1 with
// the failure logged.
std::int32_t seek_epoch_pos(LegacyContext& context, std::int64_t master, std::int64_t remote);

// The remote's position from two code solutions of common epochs (the first
// one is enough at a kinematic epoch), the reading position restored after.
// 0, or 1 with the text in the last-error text.
std::int32_t estimate_remote_position(LegacyContext& context, std::int32_t direction,
                                      double interval, double start);

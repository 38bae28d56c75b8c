// Values of a raw epoch that are not numbers (NaN or infinite), which a
// damaged or badly converted file can carry: the epoch read screens them out
// before they reach the filter, where each would fail an update.
//
// Source: invalid_obs.cpp. Used by station_epoch.cpp.
#pragma once

#include <cstdint>

#include "engine/dataset/data_set.h"
#include "gnss/rvx/rvx_records.h"

// True when every time word of the position record (receive time, raw
// receiver time, clock-corrected time) and its clock offset is finite. An
// epoch without them cannot be placed in time: it is read as unreadable.
bool EpochTimesFinite(const RvxPositionRecord& record);

// The presence bits (kRvxHas...) of the channel's code, carrier and Doppler
// values (C/A, P1, P2, L1, L2, L1 Doppler) that are not finite, present or
// not (the old format keeps a value it does not count as present). 0: all
// are numbers.
std::uint32_t InvalidValueBits(const RvxChannel& channel);

// The channel with the values of `bits` made absent: value 0.0 and presence
// bit cleared, as the reader leaves an observation the receiver did not
// give, so that the epoch read treats it as missing.
RvxChannel WithoutValues(const RvxChannel& channel, std::uint32_t bits);

// Moves the station's arcs to an epoch just read (time in s of week, its
// channels, `count` of them; reverse non-zero: reverse processing). Only an
// epoch beyond the latest one read in the direction of processing counts:
// it raises the station's arc epoch number, and a PRN in 1..71 starts a new
// arc when it was missing from the epoch before or its L1 lock time dropped
// (shrank; grew in reverse), which clears the arc's report. An epoch read
// again (at or before the latest one) leaves the arcs as they are. True
// when the epoch counted. Allocates nothing.
bool TrackArcs(ObsArcs& arcs, double time, const RvxChannel* channels, int count,
               std::uint32_t reverse);

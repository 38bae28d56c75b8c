// Values of a raw epoch that are not numbers (NaN or infinite), which a
// damaged or badly converted file can carry: both engines' epoch reads
// screen them out before they reach a filter, where each would fail an
// update or turn every estimate into a NaN.
//
// Source: rvx_values.cpp.
#pragma once

#include <cstdint>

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

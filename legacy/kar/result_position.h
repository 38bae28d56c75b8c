// The parts of a result record that every legacy writer fills alike: the
// position block and the week of the base satellite's ephemeris.
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "legacy/context/legacy_context.h"

// Fills the remote's geodetic mark position, its standard deviations east,
// north and up, the earth-centred covariance and the mark-to-mark vector
// from the current station records and filter covariance; ORs 0x18 into
// the valid-field mask.
void fill_result_position(LegacyContext& context, talvo_result_struct* record);

// Week of the base satellite's GPS ephemeris as the measurement table
// `meas` (indexed by PRN) points to it, placed by the epoch time
// (AdjustGpsWeek); 0 without a base, a table or its record.
std::uint32_t result_base_week(const LegacyContext& context, const sat_meas_rec* meas);

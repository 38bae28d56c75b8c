// The result records handed to the host's result callback: the position
// part every legacy writer shares and the fixed-static (type 4) writer.
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "legacy/context/legacy_context.h"

// Fills the remote's geodetic mark position, its standard deviations east,
// north and up, the earth-centred covariance and the mark-to-mark vector
// from the current station records and filter covariance; ORs 0x18 into
// the valid-field mask.
void fill_result_position(LegacyContext& context, talvo_result_struct* record);

// Builds and sends the type-4 record of the chosen solution (dual: the
// dual-frequency solution was computed; start: s of week of the static
// data's first epoch; tracks: the multi-satellite solution's list, or null).
// Nothing is built without a result callback. A multi-satellite solution
// carries one entry per track of the list; the entries are allocated for
// the call and freed when the callback returns (a failed allocation sends
// the record without them), so record and entries are valid only during it.
void send_fixed_result(LegacyContext& context, std::int32_t dual,
                       const fixed_solution_rec* solution, double start, const track_list* tracks);

// The fixed-static (type 4) result record; its position part is shared
// with the KAR record (legacy/kar/result_position.h).
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "legacy/context/legacy_context.h"
#include "legacy/kar/result_position.h"

// Builds and sends the type-4 record of the chosen solution (dual: the
// dual-frequency solution was computed; start: s of week of the static
// data's first epoch; tracks: the multi-satellite solution's list, or null).
// Nothing is built without a result callback. A multi-satellite solution
// carries one entry per track of the list; the entries are allocated for
// the call and freed when the callback returns (a failed allocation sends
// the record without them), so record and entries are valid only during it.
void send_fixed_result(LegacyContext& context, std::int32_t dual,
                       const fixed_solution_rec* solution, double start, const track_list* tracks);

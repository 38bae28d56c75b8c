// Station and satellite position records.
#pragma once

#include "legacy/context/legacy_context.h"

// Marks `record` valid and stamps it with the current epoch time (not with
// t); the saved position comes from `position` when one is given and t >= 0,
// else from the record's own position; the saved velocity likewise.
void set_pos_record(LegacyContext& context, pos_rec& record, double t, const double* position,
                    const double* velocity);

// The processing set-up of the legacy start-up: the options from their
// defaults and the .cfg file or text, the message log, the processing
// datum, the settings block with its derived values, the search fields, the
// two stations, the float filter's start values and the announcements of
// the chosen options (logged; before the first epoch they pass the log's
// gate only with VERBOSE).
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "legacy/context/legacy_context.h"

// Runs after reset_engine_state and apply_config. 0 ready; 1 at the first
// failure with its text in the last-error text:
//   "Error: Input configuration structure has neither file or buffer defined"
//   the .cfg reader's message
//   "Error: Could not open %s"                                  (the log name)
//   "Unable to locate processing datum '%s' in datum files"
//   "Missing ellipse parameters for processing datum '%s'"
//   "Unable to locate datum conversion between 'WGS84' and '%s'"
//   "Cannot use NADCON datum conversions to convert satellite coordinates"
//   "Failure to compute ellipse parameters for processing datum '%s'"
//   "'L2 Only processing' cannot only be used for dual frequency or glonass processing"
// After a success the last-error text holds the last formatted announcement.
std::int32_t setup_processing(LegacyContext& context, const talvo_config_struct* config);

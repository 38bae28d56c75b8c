// The base satellite's run words.
#pragma once

#include "legacy/context/legacy_context.h"

// Start-up: the first-base message may appear again.
void reset_first_base_message(LegacyContext& context);

// Results of update_base_sat.
constexpr std::int32_t kBaseChosen = 0;
constexpr std::int32_t kBaseSkipPrevious = 1;   // the previous epoch must be skipped
constexpr std::int32_t kBaseNone = 2;           // no base candidate
constexpr std::int32_t kBaseReadError = 3;      // a raw file could not be read
constexpr std::int32_t kBaseNotAvailable = -5;  // this build has no base-satellite choice

// The epoch's base satellite and state list; *slipped_base becomes -1 on
// success. quiet suppresses the messages, margin raises the elevation
// thresholds by 0.1 degree. Not available yet: leaves that text and answers
// kBaseNotAvailable.
std::int32_t update_base_sat(LegacyContext& context, std::int32_t* slipped_base, std::int32_t quiet,
                             std::int32_t margin);

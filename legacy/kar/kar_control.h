// KAR control: the per-epoch switch of the kinematic ambiguity resolution,
// its state word, far flag and time of the last engagement.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

constexpr double kNoKarYet = -1.0e21;  // s: no engagement yet; the first run takes its epoch

// KAR control states (kar_control_state::state).
constexpr std::int32_t kKarIdle = 0;
constexpr std::int32_t kKarEngaged = 1;
constexpr std::int32_t kKarWaiting = -1;  // engaged, Init_rtp_otf has not taken an epoch yet

// Results of kar_control.
constexpr std::int32_t kKarControlOk = 0;
constexpr std::int32_t kKarControlError = -1;  // text in the last-error text

// Start-up: idle, not far, no engagement yet.
void reset_kar_state(LegacyContext& context);

// One epoch's KAR work after the filter's measurement update, with the
// counts of continuous (`ncont`) and slipped (`nslipped`) non-base
// satellites. Decides whether KAR engages (DO_KAR_L1, the start of an
// initial static period, the baseline becoming shorter than KAR_DISTANCE,
// a total loss of lock, poor geometry, elapsed time, USERKAR requests),
// refuses automatic engagements beyond KAR_DISTANCE (the far flag) and on
// high residuals, induces a loss of lock for a manual request with
// KAR_MANUAL_RESET, starts the attempt (Init_rtp_otf) and runs the driver
// while engaged, turning its result into the state and a message.
// kKarControlOk, or kKarControlError when the attempt's start or the driver
// failed (state unchanged).
std::int32_t kar_control(LegacyContext& context, std::int32_t ncont, std::int32_t nslipped);

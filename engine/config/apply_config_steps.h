// The settings steps of ApplyConfig after the stations are placed: the
// options copied into the settings block with their reports in the message
// log, and the filter's variances and dynamics.
#pragma once

struct EngineContext;

// Constellations, dual-frequency choices, troposphere model and omitted
// satellites, with their reports.
void ApplyFrequencySettings(EngineContext& context);
// KAR settings, Doppler use, KAR triggers, poor-epoch suppression, lists of
// omitted spans, KAR requests and position fixes, the RMS method, fast KAR
// and the dynamics, with their reports.
void ApplyKarSettings(EngineContext& context);
// The rest of the settings; the static sessions move into the settings
// block, the atmosphere file name into the data set.
void ApplyRemainingSettings(EngineContext& context);
// Measurement variances (squares of PHASE_SD, RANGE_SD, PCODE_SD,
// PHASE_RATE_SD), spectral densities and the GLONASS offset values.
void ApplyFilterSettings(EngineContext& context);

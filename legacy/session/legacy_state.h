// The legacy engine's module-level run state: its copy of the caller's
// configuration, the words of the epoch exports (counters, last result, own
// solution structure), the start-up counter, the pass word and the run
// counters. One engine per loaded library.
#pragma once

#include <cstdint>

#include "engine/session/export_services.h"
#include "interface/talvo.h"

struct LegacyEngineState {
  talvo_config_struct engine_config;  // the caller's structure, copied whole at start-up
  ExportRunWords exports;             // stop and pause counters, last result, own solution
  std::uint32_t startup_count;        // 1 while a started session is open
  std::uint32_t
      pass_word;  // 1 after start-up; 2 second quick-static pass; 3 kinematic after fixed static
  double nominal_interval;  // s, negative in a reverse run
  double working_start;     // GPS seconds of week
  // Run counters cleared at every start-up.
  std::int32_t no_base_epochs;   // epochs without a base satellite
  std::int32_t few_sat_epochs;   // epochs with fewer than four satellites
  std::uint32_t prev_kinematic;  // previous epoch's kinematic flag
  std::uint32_t qs_started;      // quick static started, finished, skipped
  std::uint32_t qs_finished;
  std::uint32_t qs_skipped;
};

// The library's one state.
LegacyEngineState& legacy_state();

// The stop counter: non-zero when a stop was requested since it was cleared.
std::uint32_t GetStopRequest();

// Progress of a long step through the ProgressFunc of the engine's
// configuration copy (one text shared by the three calls).
// Keeps the text (at most 767 characters) and reports (text, 0, 100).
void SetProgressText(const char* text);
// Reports (text, trunc(percent + 0.5) clamped to 0..100, 100).
void SetProgressPercent(float percent);
// Reports (text, -1, 100) and empties the progress text.
void EndProgress();
const char* GetProgressText();

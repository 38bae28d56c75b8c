// The legacy engine's run context: its copy of the caller's configuration,
// the options record and the settings block, the start-up counter, the pass
// word, the run counters and the progress text; later its tables and open
// files. Library functions receive it by reference; the library keeps one
// (legacy_library.h), tests build their own.
#pragma once

#include <atomic>
#include <cstdint>

#include "interface/talvo.h"
#include "legacy/config/cfg_options.h"
#include "legacy/config/proc_settings.h"
#include "session_common/progress_text.h"

struct LegacyContext {
  // `stopRequest` is the stop counter the caller's thread raises; it belongs
  // to the library's export words and is kept by Reset.
  explicit LegacyContext(const std::atomic<std::uint32_t>* stopRequest);

  // Back to the state of a fresh library: every member cleared but the stop
  // counter's address.
  void Reset();

  // Non-zero when a stop was requested since the counter was last cleared.
  std::uint32_t StopRequest() const;

  talvo_config_struct engine_config{};  // the caller's structure, copied whole at start-up
  cfg_options options{};                // what the .cfg text says, defaults first
  proc_settings settings{};             // what the processing reads, zeroed at every start
  std::uint32_t startup_count = 0;      // 1 while a started session is open
  // 1 after start-up; 2 second quick-static pass; 3 kinematic after fixed static
  std::uint32_t pass_word = 0;
  double nominal_interval = 0.0;  // s, negative in a reverse run
  double working_start = 0.0;     // GPS seconds of week
  // Run counters cleared at every start-up.
  std::int32_t no_base_epochs = 0;   // epochs without a base satellite
  std::int32_t few_sat_epochs = 0;   // epochs with fewer than four satellites
  std::uint32_t prev_kinematic = 0;  // previous epoch's kinematic flag
  std::uint32_t qs_started = 0;      // quick static started, finished, skipped
  std::uint32_t qs_finished = 0;
  std::uint32_t qs_skipped = 0;
  ProgressText progress;  // the text of the current long step

 private:
  const std::atomic<std::uint32_t>* stopRequest_;
};

// Progress of a long step through the ProgressFunc of the context's
// configuration copy (one text shared by the three calls).
// Keeps the text (at most 767 characters) and reports (text, 0, 100).
void SetProgressText(LegacyContext& context, const char* text);
// Reports (text, trunc(percent + 0.5) clamped to 0..100, 100).
void SetProgressPercent(LegacyContext& context, float percent);
// Reports (text, -1, 100) and empties the progress text.
void EndProgress(LegacyContext& context);

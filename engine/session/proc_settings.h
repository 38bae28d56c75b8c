// The settings and run-state block of the current engine (`ProcSettings`) and
// the translation of the host's mode words into it (`SetProcessingMode`).
//
// The block is zeroed at every accepted start. SetProcessingMode sets the
// run-state words from the configuration structure before the .cfg text is
// applied; the configuration step sets the other fields from the .cfg options.
#pragma once

#include <cstdint>

#include "interface/talvo.h"

struct ProcSettings {
  // Words set from the configuration structure (SetProcessingMode).
  std::uint32_t dualFrequency;   // 1: dual-frequency processing (mode 2)
  std::uint32_t usePCode;        // 1: P code used (mode 2; DUAL_FREQUENCY may change it)
  std::uint32_t l2Ambiguity;     // 1: L2 used for ambiguity resolution (mode 2)
  std::uint32_t ionoModel;       // 0 none, 1 relative ionospheric model, 2 ionosphere-free
  std::uint32_t codeOnly;        // 1: code-only processing (mode 0)
  std::uint32_t occupationMode;  // 1: occupation mode (mode 3)
  std::uint32_t useGlonass;      // the configuration's GLONASS word, unchanged
  std::uint32_t karMode;         // 0 off, 2 or 3
  std::uint32_t fixedStatic;     // 1: fixed-static sessions through the legacy engine
  // Fields set from the .cfg options.
  double startTime;           // GPS seconds of week
  double endTime;             // GPS seconds of week
  double dataInterval;        // s; negative in a reverse run
  std::uint32_t direction;    // 0 forward, 1 reverse (PROCESS_DIR)
  std::uint32_t verbose;      // VERBOSE
  std::uint32_t shotgun;      // SHOTGUN
  double ffDopTol;            // FF_DOP_TOL
  std::uint32_t splitSs;      // SPLIT_SS switch
  double splitSsTime;         // SPLIT_SS time, s
  std::int32_t antennaModel;  // APPLY_ANT: 0 off, 1 on, -1 reverse
  std::int32_t sfIonoMode;    // SF_IONO_MODE; at start-up 0 none, 1 broadcast, 2 IONEX
};

// Translates the processing mode (544), static mode (548), KAR word (552) and
// GLONASS word (556) of `config` into `settings`:
//   processing 0 code only; 1 nothing more; 2 dual frequency, P code and L2
//   for ambiguity resolution; 3 occupation mode; 4 and others refused.
//   static 0 clears fixed static; 1 sets it (refused in code-only mode);
//   2 (quick static) and others refused.
//   KAR word 1 -> mode 2, 2 -> mode 3, else 0; code only forces 0.
// Returns 0, or 1 with the refusal in the last-error text.
int SetProcessingMode(const talvo_config_struct& config, ProcSettings& settings);

// What the fixed-static sessions use of the run that lies above them: the
// summary and solution writers, the stop request, the return-code texts
// and the four callbacks handed to the legacy engine. The start-up sets
// them once (engine/session/fixed_setup.cpp); until then every entry is
// null and the sessions write nothing of their own.
#pragma once

#include <cstdint>

#include "engine/static/static_solution.h"
#include "interface/talvo.h"

struct EngineContext;

struct FixedStaticServices {
  // The "Static {" record of a session's result into the summary file.
  void (*writeStatic)(EngineContext* run, const StaticSolutionRec* record);
  // The satellite usage table of a type-4 result into the summary file.
  void (*writeUsageTable)(EngineContext* run, const talvo_result_struct* result);
  // The "Out {" record of a legacy epoch solution into the solution file:
  // 0, or non-zero with the reason in the last-error text.
  std::int32_t (*writeOutRecord)(EngineContext* run, const talvo_solution_struct* solution);
  // Non-zero when the host asked the run to stop.
  std::uint32_t (*stopRequested)(const EngineContext* run);
  // The return-code table's text of `code` (at least 256 bytes).
  void (*returnCodeText)(std::int32_t code, char* text);
  // The callbacks of the legacy engine's configuration structure.
  MessageFuncType message;
  SolutionFuncType solution;
  ResultFuncType result;
  ResidValueFuncType satValue;
  EngineContext* run;  // the run the writers work on
};

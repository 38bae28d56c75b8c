/*
 * Binds the fixed-static sessions to one run by giving them its data set and a table of callbacks,
 * some of which are thin adapters that turn the run pointer into the reference the writers take.
 */
#include "engine/session/fixed_setup.h"

#include "engine/context/fixed_callbacks.h"
#include "engine/output/return_codes.h"
#include "engine/output/solution.h"
#include "engine/output/summary_records.h"

namespace {

void WriteSessionStatic(EngineContext* run, const StaticSolutionRec* record) {
  WriteExternalStatic(*run, record);
}

void WriteSessionUsage(EngineContext* run, const talvo_result_struct* result) {
  WriteSatUsageTable(*run, result);
}

std::int32_t WriteSessionSolution(EngineContext* run, const talvo_solution_struct* solution) {
  return WriteOutRecord(*run, solution, nullptr);
}

std::uint32_t RunStopRequested(const EngineContext* run) { return run->StopRequest(); }

}  // namespace

void SetUpFixedStatic(EngineContext& context) {
  // Stores addresses inside this context, not copies, so the context must stay in place while the
  // sessions use them.
  context.fixed.data = &context.dataSet;
  context.fixed.SetServices({WriteSessionStatic, WriteSessionUsage, WriteSessionSolution,
                             RunStopRequested, GetReturnCodeText, FixedMessageCallback,
                             FixedSolutionCallback, FixedResultCallback, FixedSatValueCallback,
                             &context});
}

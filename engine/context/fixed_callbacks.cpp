/*
 * Passes each callback of the legacy engine on to the fixed-static sessions of the library's own
 * context. The callbacks carry no context argument, so the context is looked up at every call;
 * arguments go through unchanged.
 */
#include "engine/context/fixed_callbacks.h"

#include "engine/context/engine_library.h"

void TALVO_CALL FixedMessageCallback(double time, const char* text) {
  TheEngineLibrary().context.fixed.OnMessage(time, text);
}

void TALVO_CALL FixedSolutionCallback(const talvo_solution_struct* solution) {
  TheEngineLibrary().context.fixed.OnSolution(solution);
}

void TALVO_CALL FixedResultCallback(const talvo_result_struct* result) {
  TheEngineLibrary().context.fixed.OnResult(result);
}

void TALVO_CALL FixedSatValueCallback(std::uint32_t operation, std::int32_t prn, std::uint32_t kind,
                                      double value) {
  TheEngineLibrary().context.fixed.OnSatValue(operation, prn, kind, value);
}

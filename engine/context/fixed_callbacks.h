// The callbacks the legacy engine calls during a fixed-static session. Each
// forwards to the fixed-static sessions of the current engine library's one
// instance (as the message sink WriteMessage reaches it).
#pragma once

#include <cstdint>

#include "interface/talvo.h"

void TALVO_CALL FixedMessageCallback(double time, const char* text);
void TALVO_CALL FixedSolutionCallback(const talvo_solution_struct* solution);
void TALVO_CALL FixedResultCallback(const talvo_result_struct* result);
void TALVO_CALL FixedSatValueCallback(std::uint32_t operation, std::int32_t prn, std::uint32_t kind,
                                      double value);

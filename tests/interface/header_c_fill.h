// Structures filled by code compiled as C, so that the C++ tests can check
// that a C host and the C++ engines see the same bytes.
#pragma once

#include "interface/talvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes distinct values into the fields that stand at offsets 4 mod 8 or
// behind padding, through the C compiler's view of the layout.
void FillConfigFromC(talvo_config_struct* config);
void FillSolutionFromC(talvo_solution_struct* solution);
void FillResultFromC(talvo_result_struct* result, const talvo_result_sat_struct* sats);
void FillResultSatFromC(talvo_result_sat_struct* sat);
// sizeof as the C compiler sees each structure, in the order config,
// solution, solution-sat, result, result-sat, state.
void StructSizesFromC(size_t sizes[6]);

#ifdef __cplusplus
}
#endif

// The solution file's lines of one epoch, from the filled structure: the
// listing of OUTPUT_MODE 0 and the "Out {" record of the other modes.
// Internal to the solution output (solution_output.h).
#pragma once

#include <cstdio>

#include "legacy/context/legacy_context.h"

// The listing's position, baseline, velocity, PRN, ambiguity and quality
// lines. False when the file's error state is set after them.
bool write_solution_listing(const LegacyContext& context, const talvo_solution_struct& sol,
                            std::FILE* file);

// The "Out {" record by OUTPUT_MODE (1 NORMAL, 2 EXTENDED, 3 MIRAVEL), with
// the clock line under COMPUTE_CLOCK (ppm_factor its distance part; a
// refused clock is logged and leaves the line out) and the GLONASS offset
// line while its state is on. False when the file's error state is set
// after the record.
bool write_out_record(LegacyContext& context, const talvo_solution_struct& sol, double ppm_factor,
                      std::FILE* file);

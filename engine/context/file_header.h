// The three header lines that the solution, summary and message-log files
// share (written by the output, the start-up files and the configuration,
// hence here, below all three).
#pragma once

#include <cstdint>
#include <cstdio>

// Writes
//   "<keyword> Ver7.00 TALVO32 <Forward|Reverse> <kind>"
//   "; Processing time and date is: <time>, <date>"
//   a comment line naming the engine
// keywords and kinds: "$OUTREC" Normal/Extended, "$SUMREC" Summary,
// "$MSGLOG" Verbose/Normal. reverse: non-zero in a reverse run.
void WriteFileHeader(std::FILE* file, const char* keyword, const char* kind, std::uint32_t reverse);

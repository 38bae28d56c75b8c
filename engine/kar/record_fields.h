// Lines of the summary's records: any formatted line, and the time line of
// the "Static {" and "Kar {" records (label, seconds and week, then the time
// of day and the date). KAR writes its "Kar {" record with them, the output
// its own records: they live here, below both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::size_t kRecordLineSize = 640;  // the last-error text (512) and a few fields

// Formats printf-style in the "C" locale into a line of kRecordLineSize bytes
// (cut to fit) and writes it. Nothing when `file` is null.
void WriteRecordLine(std::FILE* file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// "\t%-12s %9.2lf %4d  %10s %10s\n": label, seconds of week, week, and the
// time-of-day and date texts (one decimal, FormatGpsTime) of week x 604800 +
// seconds. A week below 500 is an old ten-bit week and counts 1024 more,
// both in the week column and in the texts. Nothing when `file` is null.
void WriteTimeField(std::FILE* file, const char* label, double secondsOfWeek, std::int32_t week);

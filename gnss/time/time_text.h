// Times and dates as text for the output files.
#pragma once

#include <cstddef>

// Today's UTC date from the wall clock (platform/wall_clock.h) as "%d/%d/%d"
// (month, day, four-digit year) into text (size bytes, zero-terminated).
void GetDateText(char* text, std::size_t size);
// The current UTC time from the wall clock as "%d:%02d:%02d".
void GetTimeText(char* text, std::size_t size);

// Full GPS seconds as "hh:mm:ss" with `decimals` decimals of the second
// (clamped to 0-9; zero-padded seconds of width 2, or decimals + 3) and as
// "%02d/%02d/%d" (month, day, year). Either text may be null. The seconds are
// rounded by the print only: 59.96 s with one decimal prints as "60.0".
void FormatGpsTime(double fullSeconds, int decimals, char* timeText, std::size_t timeSize,
                   char* dateText, std::size_t dateSize);

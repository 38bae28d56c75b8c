// The small writers of the summary file's settings lines and banners: one
// line each, label and value, so that every block of the file lines up.
#pragma once

#include <cstdint>
#include <cstdio>

// How a banner begins: the settings report starts its banner with a line
// holding ";", every other block with an empty line.
enum class BannerStart { kEmptyLine, kSemicolonLine };

// Four lines: the first (empty or ";"), "; " and 73 hyphens, ";    <title>",
// the hyphen line again. Nothing when `file` is null.
void WriteBanner(std::FILE* file, const char* title, BannerStart start);

// ";   %-15s: %s\n" with label and text.
void WriteTextLine(std::FILE* file, const char* label, const char* text);

// ";   %-15s: %s\n" with "Yes" for a non-zero value, "No" for zero.
void WriteYesNoLine(std::FILE* file, const char* label, std::int32_t value);

// As WriteYesNoLine, then ", <remark>" before the line end when the remark is
// given and not empty.
void WriteYesNoLine(std::FILE* file, const char* label, std::int32_t value, const char* remark);

// ";   %-15s: %.*lf %s\n": the value with `decimals` decimals, then
// the unit; an empty unit leaves a blank before the line end. A
// single-precision value is widened to double by the call.
void WriteNumberLine(std::FILE* file, const char* label, double value, std::int32_t decimals,
                     const char* unit);

// The field writers of the KAR records and their ambiguity kinds
// (kar_records.cpp); the records themselves are CKar members.
#pragma once

#include <cstdint>
#include <cstdio>

// Ambiguity kinds of the records, printed "L1", "LW" and "L1/L2".
constexpr std::int32_t kKarAmbL1 = 0;
constexpr std::int32_t kKarAmbWidelane = 1;
constexpr std::int32_t kKarAmbL1L2 = 2;

// The kind of an attempt's integers: kKarAmbL1 without L2 (`dual` 0); with
// L2 kKarAmbWidelane before a conversion (`converted` 0) or under the LOW
// model, after one kKarAmbL1L2 under IONO, else kKarAmbL1.
std::int32_t GetAmbFreqCode(std::int32_t dual, std::int32_t noiseModel, std::int32_t converted);
// "\t%-12s " with `label`, the value "%-6.*f" with `decimals` (0..9), then
// " %-3s" with `unit`, or four blanks when there is no unit but a comment;
// then a blank and `comment` (in double quotes with `quote`); the new
// line. Nothing without a file.
void WriteValueField(std::FILE* file, const char* label, double value, std::int32_t decimals,
                     const char* unit, const char* comment, std::int32_t quote);
// "\t%-12s %-6d     " with `label` and n + 1, then in double quotes the
// base PRN and each of the n PRNs after one blank; the new line. n is held
// to 0 .. kMaxChannels - 1. Nothing without a file.
void WriteIntField(std::FILE* file, const char* label, std::int32_t basePrn, std::int32_t n,
                   const std::int32_t* prns);

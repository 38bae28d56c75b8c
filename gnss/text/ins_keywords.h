// The keywords of the GPS/INS processing options: the .cfg parser recognises
// them and skips their lines.
#pragma once

constexpr int kInsKeywordCount = 63;

// The table, in its published order.
extern const char* const kInsKeywords[kInsKeywordCount];

// 1 when `keyword` equals an entry of the table without regard to case, else 0.
int IsInsKeyword(const char* keyword);

// What the passes of the fixed-static solution share beside their steps
// (fixed_solution.h): the guarded epoch read, the searched satellites and
// the search cube.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// read_static_epoch's results, and kPassDataEnd when the call read no epoch
// at all (the epoch time stayed) and answered 1 or -1: the files have
// ended, a further read would answer the same. The last-error text is then
// "Error: Pre-mature end of file".
constexpr std::int32_t kPassDataEnd = -3;
std::int32_t read_pass_epoch(LegacyContext& context, std::int32_t iono, const static_data_set* set);

// The GPS PRNs (1-32) of the state list other than `base`, in its order,
// into prns (24 entries). Their count.
std::int32_t fixed_search_prns(const LegacyContext& context, std::int32_t base, std::int32_t* prns);

// True when PRN `prn` has no L2 phase (below 0.001 cycles) at the master
// or the remote in the current epoch, or is no satellite slot.
bool fixed_lacks_l2(const LegacyContext& context, std::uint32_t prn);

// The search cube (m) of the fixed solution: FIX_CUBE NORMAL or AUTOREDUCE
// 1.25 dual, 0.75 single, USER its single (value 2) or dual (value 3) size;
// AUTOREDUCE halves it for a data set of exactly 4 satellites over more
// than 2700 s or more satellites over more than 3600 s.
double fixed_cube_size(const LegacyContext& context, std::int32_t dual);

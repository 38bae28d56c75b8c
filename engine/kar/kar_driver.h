// The free function of the KAR driver (kar_driver.cpp); the driver itself
// is a CKar member.
#pragma once

#include <cstdint>

struct BaselineData;

// The baseline's satellites a KAR search can use: the GPS PRNs (below 33)
// after the base in list order, with `dualFlag` only those whose L2 phase
// is at least kMinL2Carrier in magnitude at both stations (and none when
// the base's is not). 0 with fewer than 2 satellites. The PRNs go to
// `prns` (24 entries) when it is not null; returns their number.
std::int32_t GetKarPrns(const BaselineData& baseline, std::int32_t* prns, std::int32_t dualFlag);

// The tables of a run context that the epoch reading and the satellite
// computations work on, taken as the start-up takes them.
#pragma once

#include "legacy/filter/sat_tables.h"

namespace legacy_test {

inline void AllocateEpochTables(LegacyContext& c) {
  sat_tables& t = c.tables;
  for (auto* table : {&t.master_meas, &t.remote_meas, &t.prev_master_meas, &t.prev_remote_meas}) {
    alloc_sat_table(c, *table, kSatSlots, "satellite");
  }
  alloc_sat_table(c, t.master_sats, kSatSlots, "satellite");
  alloc_sat_table(c, t.remote_sats, kSatSlots, "satellite");
  alloc_sat_table(c, t.channels, kSatSlots, "satellite");
}

}  // namespace legacy_test

// The tracking arcs of a station's satellites, which the reports of values
// that are not numbers (gnss/rvx/rvx_values.h) follow: the epoch read
// screens such values out before they reach the filter, where each would
// fail an update, and reports them once per satellite and arc.
//
// Source: invalid_obs.cpp. Used by station_epoch.cpp.
#pragma once

#include <cstdint>

#include "engine/dataset/data_set.h"
#include "gnss/rvx/rvx_records.h"
#include "gnss/rvx/rvx_values.h"

// Moves the station's arcs to an epoch just read (time in s of week, its
// channels, `count` of them; reverse non-zero: reverse processing). Only an
// epoch beyond the latest one read in the direction of processing counts:
// it raises the station's arc epoch number, and a PRN in 1..71 starts a new
// arc when it was missing from the epoch before or its L1 lock time dropped
// (shrank; grew in reverse), which clears the arc's report. An epoch read
// again (at or before the latest one) leaves the arcs as they are. True
// when the epoch counted. Allocates nothing.
bool TrackArcs(ObsArcs& arcs, double time, const RvxChannel* channels, int count,
               std::uint32_t reverse);

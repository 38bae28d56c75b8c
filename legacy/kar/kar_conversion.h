// The KAR driver's widelane conversion and its reports to the host: the
// test report (text and type-2 result record) and the restart report.
//
// State: the candidate table (`tables.qs_table`), the KAR buffer words
// (`kar_buffer`: engage time, time since engage, failure-report time,
// buffer interval) and the context's report buffers.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// The conversion's work area (kQsCandidates entries): taken at start-up,
// 0, or 1 with the conversion's no-memory text when refused; freed at
// close.
std::int32_t alloc_kar_conversion(LegacyContext& context);
void free_kar_conversion(LegacyContext& context);

// The split tolerance (cycles) over a baseline of `km`: 0.4 below 5 km,
// 0.3 beyond 20 km, linear between.
double kar_split_tolerance(double km);

// Turns the table's widelane candidates into L1 (and with model 3, IONO,
// L2) integers from the double-difference phases of the buffered records,
// newest first, and adds split candidates near half a cycle (KAR_REFINE).
// model is 2 (HIGH) or 3 (IONO). The number of epochs used (>= 1); 0 when
// the conversion could not be made (warning in the last-error text; the
// driver goes on with the MEDIUM model); -1 on an error (text in the
// last-error text).
std::int32_t convert_widelanes_otf(LegacyContext& context, std::int32_t count,
                                   otf_epoch_rec* buffer, std::int32_t model);

// Sends "KAR Ambiguity Tests" to the report callback (flag: all tests
// passed) and the type-2 record to the result callback. A failing report
// within 30 s of the previous failure report sends nothing. rmsTol, relTol,
// ddDop and timePass are not shown in the text.
void kar_test_report(LegacyContext& context, double bestRms, double rmsTol, std::int32_t rmsPass,
                     double rel, double relTol, std::int32_t relPass, const char* relText,
                     std::int32_t used, double avgSats, double ddDop, std::int32_t timePass,
                     double sep, std::int32_t sepPass, double km);

// Sends the restart text for an attempt of `count` buffered records.
void kar_restart_report(LegacyContext& context, std::int32_t count);

// Quick static: a short static occupation processed twice. The first pass
// runs the float filter over the span and rewinds the raw files; the second
// searches a cube of trial remote positions around the float position for
// points where every double-difference carrier is close to an integer, tests
// the candidates again at the end of the span, re-solves them with integers,
// ranks and tests the best one and moves the filter onto it.
//
// State: the context's `quick` record (times, the search's epoch record and
// per-PRN values), the candidate table (`tables.qs_table`) and the tests'
// values (`qs_tests`); nothing is allocated here.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// The quick-static times of the data from the first common epoch (s of
// week) at the nominal interval (s, negative in a reverse run): the grid
// epoch, the end, the search offset and the span (otf.qs_span). The raw
// files are left where they were. 0, or -1 when the files cannot be
// positioned.
std::int32_t find_quick_static_times(LegacyContext& context, double interval, double first_time);

constexpr std::int32_t kQuickPassRewound = -1;  // files rewound, or the solution applied
constexpr std::int32_t kQuickPassFailed = 2;

// The quick-static work at the end of an epoch on the pass word, the
// started, finished and skipped words and the working start (s of week).
// 0 carry on, kQuickPassRewound, or kQuickPassFailed (kinematic data at the
// end of the first pass). After the final evaluation the filter moves onto
// the best candidate, the summary is written and the type-5 record sent.
std::int32_t quick_static_pass(LegacyContext& context, std::uint32_t* pass, std::uint32_t* started,
                               std::uint32_t* finished, std::uint32_t* skipped, double start);

constexpr std::int32_t kQuickGrid = 1;    // quick_static: the grid search
constexpr std::int32_t kQuickFinal = -1;  // the final evaluation, ranking and tests

// The grid search or the final evaluation at the current epoch around the
// float remote position (x, y, z). 0, or 1 when the epoch is not usable
// (fewer than 5 satellites, L2 missing, the epoch record not filled).
std::int32_t quick_static(LegacyContext& context, double x, double y, double z, std::int32_t mode);

// The tests of the ranked table and the "Quick Static Tests" text; their
// values stay in the context's qs_tests.
void quick_static_tests(LegacyContext& context);

// The type-5 record to the host's ResultFunc (none without one): the test
// bits, RMS and reliability of qs_tests, the remote's position as it stands.
// Sent once the filter has moved onto the best candidate, so that it
// carries the fixed solution the summary reports.
void send_quick_static_result(LegacyContext& context);

// The satellites quick static uses (quick.prns, quick.count): the GPS
// satellites of the state list, the base first; none without a GPS base.
// GLONASS carriers form no integer double differences against a GPS base
// at one wavelength.
void qs_gps_list(LegacyContext& context);
// Master-to-satellite ranges of the state list at the current epoch.
void qs_master_ranges(LegacyContext& context);
// The L2-missing flags (with L2 used for ambiguity resolution). 0, or 1
// when L2 is missing on the base or on more than 19 % of the satellites.
std::int32_t check_l2_phases(LegacyContext& context, std::int32_t quiet);
// The cosines and float ambiguities of the trial point (x, y, z) into the
// context's per-PRN arrays. 1 when, at an evaluation epoch other than 0, a
// satellite's cosine is below 0.5.
std::int32_t qs_eval_point(LegacyContext& context, double x, double y, double z,
                           std::int32_t eval_epoch);
// One trial point of the grid: kept as a candidate when its mean cosine
// reaches the tolerance. 1 when the table is full (999 kept).
std::int32_t qs_grid_point(LegacyContext& context, double x, double y, double z);
// A candidate's statistics at the final epoch after qs_eval_point at its
// position. 1 when no cosine remained (drop the record).
std::int32_t qs_repeat_stats(LegacyContext& context, qs_intersection* q, std::int32_t eval_epoch);
// The final evaluation's merge: every later record whose three coordinates
// each lie within 0.0001 m of an earlier one's is removed, the earlier one
// keeping the larger mean-cosine sum. false with "Internal error: No
// structures after removal" when nothing is left.
bool qs_merge_duplicates(LegacyContext& context);

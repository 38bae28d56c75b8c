// The fixed-static sessions of the remote (CFixed) and their records
// (FixedStaticSession). The legacy engine solves each static session before
// the kinematic processing; a completed session's result is later applied
// to the filter as a position constraint, and KAR engagement asks whether
// such a session covers the current epoch.
//
// This build holds the session list and its look-up (fixed_static.cpp);
// while fixed static is off the list is empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kar/fixed_session_cover.h"
#include "engine/static/static_solution.h"
#include "gnss/core/failure_record.h"
#include "interface/talvo.h"

struct StaticSessRec;

// Session states.
constexpr std::int32_t kFixedSessionFound = 1;      // found by the scan
constexpr std::int32_t kFixedSessionCompleted = 5;  // completed by the legacy engine
constexpr std::int32_t kFixedSessionFailed = -1;

// A completed session's position is applied again after a filter reset at
// most this many times.
constexpr std::int32_t kFixedMaxReapplications = 3;

constexpr std::size_t kFixedSessionNameSize = 65;  // 64 characters and the zero

// One static session of one baseline.
struct FixedStaticSession {
  std::int32_t state;      // kFixedSessionFound, kFixedSessionCompleted, kFixedSessionFailed
  std::uint32_t useFixed;  // 1 the session is run, 0 it is skipped
  std::uint32_t applied;   // 1 once the result has been applied to the filter
  std::int32_t reapplied;  // re-applications after filter resets, at most 3
  std::int32_t baseline;   // baseline index
  std::int32_t master;     // master index (the baseline index: one remote)
  std::int32_t remote;     // remote index
  double latitudeSum;      // degrees, over the raw epochs with a position
  double longitudeSum;     // degrees
  float heightSum;         // m
  std::int32_t positionCount;
  char name[kFixedSessionNameSize];
  double antennaHeight;        // m, the remote's during the session
  double start;                // s of week, from the raw epoch index
  double end;                  // s of week
  std::uint32_t noWrap;        // always 0 as the scan sets it
  double length;               // s
  talvo_config_struct config;  // handed to the legacy engine
  char* cfgText;               // the session's .cfg text, owned
  talvo_result_struct result;  // the last type-4 result of the legacy engine, whole
  StaticSolutionRec solution;  // built from that result
  const StaticSessRec* line;   // the matching STATICSESS line, or null
};

class CFixed {
 public:
  // Its reasons go into `record`, the run's failure record, which
  // outlives it.
  explicit CFixed(FailureRecord& record);
  CFixed(const CFixed&) = delete;
  CFixed& operator=(const CFixed&) = delete;

  // Forgets the session list (count 0, no array, current session -1); it
  // frees nothing. The failure record is the run context's to clear.
  void Reset();

  // The first session whose start..end range holds `time` (s of week;
  // IsTimeInRange with start and end not swapped and the given no-wrap
  // flag); with `completedOnly` only sessions in state
  // kFixedSessionCompleted whose result is of type 4 without failed-test
  // bits. Null when there is none.
  FixedStaticSession* FindSession(double time, std::uint32_t noWrap,
                                  std::int32_t completedOnly) const;

  // What KAR's engagement test reads of the sessions at `time` (s of week):
  // whether FindSession(time, 0, 1) finds a completed session, and whether
  // that session has been applied again fewer than kFixedMaxReapplications
  // times.
  FixedSessionCover CoverAt(double time) const;

  FailureRecord& failure;  // the run's, not owned
  std::int32_t sessionCount;
  std::int32_t currentSession;  // -1 when none
  FixedStaticSession* sessions;
};

// The fixed-static sessions of the remote (CFixed) and their records
// (FixedStaticSession). The legacy engine solves each static session before
// the kinematic processing; a completed session's result is later applied
// to the filter as a position constraint, and KAR engagement asks whether
// such a session covers the current epoch.
//
// Which source holds what: fixed_static.cpp the session list, its look-up,
// the loading of the legacy library, its stop and the close; fixed_scan.cpp
// the scan of the remote's raw epoch index; fixed_cfg.cpp the .cfg text and
// the configuration structure of a session; fixed_process.cpp the sessions'
// runs and the routing of the legacy engine's callbacks; fixed_update.cpp
// the position constraint of a solved session. While fixed static is off the
// list is empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kar/fixed_session_cover.h"
#include "engine/static/engine_dll_imports.h"
#include "engine/static/fixed_services.h"
#include "engine/static/static_solution.h"
#include "gnss/core/failure_record.h"
#include "interface/talvo.h"

struct StaticSessRec;
struct CDataSet;
struct ProcSettings;
class CKalmanFilter;

// Session states.
constexpr std::int32_t kFixedSessionFound = 1;      // found by the scan
constexpr std::int32_t kFixedSessionCompleted = 5;  // completed by the legacy engine
constexpr std::int32_t kFixedSessionFailed = -1;

// A completed session's position is applied again after a filter reset at
// most this many times.
constexpr std::int32_t kFixedMaxReapplications = 3;

constexpr std::size_t kFixedSessionNameSize = 65;  // 64 characters and the zero
constexpr std::size_t kFixedLibraryPathSize = 256;
constexpr std::size_t kFixedCfgTextSize = 16384;  // bytes of a session's .cfg text, zero included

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
  // The run's settings and filter, its failure record (which holds the
  // object's error text) and the legacy library's table, which outlives the
  // object; none is owned.
  CFixed(const ProcSettings& settings, CKalmanFilter& filter, FailureRecord& record,
         EngineDllImports& imports);
  CFixed(const CFixed&) = delete;
  CFixed& operator=(const CFixed&) = delete;

  // What the sessions use of the run above them (the start-up's).
  void SetServices(const FixedStaticServices& services) { services_ = services; }

  // Forgets the message function, the configuration copy, the library
  // path, the session list (count 0, no array, current session -1), the
  // kinematic count and the data set; frees nothing. The failure record is
  // the run context's to clear.
  void Reset();

  // Copies `host`, builds the library path (program directory joined with
  // `fileName`, platform::kLegacyEngineFile when null) and loads the library
  // unless the table already holds it. 0; 1 with "Unable to open DLL %s" or
  // "Unable to open function #%d from DLL %s" (table cleared).
  std::int32_t LoadEngine(const talvo_config_struct& host, const char* fileName);

  // Finds the static sessions of remote `remote` in its raw epoch index and
  // repeats them for every baseline, and lists them. The number found (0
  // none), or -1 with the reason in the failure record.
  std::int32_t Scan(std::int32_t remote);

  // Runs every session in order while no stop is requested. 0; 1 every
  // session failed (or there is none); -1 stopped or a fatal session.
  std::int32_t ProcessAll();
  // One session through the legacy engine: 0 completed or skipped, 1
  // failed, -1 fatal (stopped).
  std::int32_t Process(std::int32_t index);

  // Per kinematic epoch: applies the position of the completed session that
  // holds the epoch, once, and again after a filter reset at this very epoch
  // (at most kFixedMaxReapplications times).
  void UpdatePosition();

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

  // Passes a stop on to the legacy engine when its library is loaded (from
  // any thread).
  void Stop();
  // Frees every session's text and the session array; calls the legacy
  // CloseGps when the library is loaded; with `release` frees the library
  // and clears the table; then Reset.
  void Close(std::uint32_t release);
  // Frees the session texts and the array without calling the legacy engine
  // (what a run context's destruction may do at any time).
  void FreeSessions();

  // The session's .cfg text for the legacy engine (null: the current
  // session), allocated (kFixedCfgTextSize bytes), or null with the reason
  // in the failure record.
  char* MakeCfgString(const FixedStaticSession* session);
  // Fills `config` for the legacy engine from `text` and the session (null:
  // the current one); without a session the structure stays zeroed.
  void MakeConfigStruct(talvo_config_struct* config, const char* text,
                        const FixedStaticSession* session);

  // The routing of the legacy engine's callbacks (fixed_process.cpp).
  void OnMessage(double time, const char* text);
  void OnSolution(const talvo_solution_struct* solution);
  void OnResult(const talvo_result_struct* result);
  void OnSatValue(std::uint32_t operation, std::int32_t prn, std::uint32_t kind, double value);
  // Keeps `result` in the session (null: the current one), builds its
  // static solution record and writes it to the summary.
  void StoreStaticResult(const talvo_result_struct* result, FixedStaticSession* session);

  // The message sink (the engine's WriteMessage), null until fixed static
  // is started.
  MessageFuncType m_MessageFunc;
  // The host's structure as LoadEngine took it.
  talvo_config_struct hostConfig;
  char libraryPath[kFixedLibraryPathSize];
  FailureRecord& failure;  // the run's, not owned
  CDataSet* data;          // the run's data set, set by the start-up
  std::int32_t sessionCount;
  std::int32_t currentSession;  // -1 when none
  FixedStaticSession* sessions;
  // Kinematic raw epochs of the remote inside the processing time range:
  // non-zero when kinematic processing follows the sessions.
  std::int32_t kinematicEpochs;

 private:
  // The sessions' messages straight to the sink, with the epoch time.
  void Log(const char* text) const;
  void LogFormat(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  // Through OnMessage with the epoch time.
  void Say(const char* text);
  double MessageTime() const;
  void ReportCompletion(bool success, bool passed);
  // The session list of the scan's fill pass.
  std::int32_t ScanPass(std::int32_t remote, FixedStaticSession* fill, std::int32_t capacity);
  void NameAndListSessions(std::int32_t occupations);
  FixedStaticSession* SessionOrCurrent(const FixedStaticSession* session) const;

  const ProcSettings& settings_;
  CKalmanFilter& filter_;
  EngineDllImports& dll_;
  FixedStaticServices services_{};
};

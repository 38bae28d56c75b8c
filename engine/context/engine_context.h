// The current engine's run context: everything one run of the engine holds:
// the copy of the host's configuration, the settings, the parsed options,
// the failure record, the data set with its open files, the Kalman filter,
// the two KAR objects, the lifecycle flags, the progress text and the
// sink's view of the data set. Library functions receive it by reference; the library keeps one
// (engine_library.h), tests build their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/context/message_sink.h"
#include "engine/context/scripted_results.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_fix.h"
#include "engine/settings/cfg_options.h"
#include "engine/settings/proc_settings.h"
#include "engine/static/fixed_static.h"
#include "engine/static/static_solution.h"
#include "gnss/core/failure_record.h"
#include "interface/talvo.h"
#include "session_common/progress_text.h"

struct EngineContext {
  // `stopRequest` is the stop counter the host's thread raises; it belongs to
  // the library's export words and is kept by Reset. `legacy` is the legacy
  // library's table that outlives the context (the library's, beside its
  // export words); without one the context keeps a table of its own, which
  // its destruction releases.
  explicit EngineContext(const std::atomic<std::uint32_t>* stopRequest,
                         EngineDllImports* legacy = nullptr);
  ~EngineContext();
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  // Back to the state of a fresh library: what an earlier start left open or
  // allocated is released (ReleaseRun), then every word is cleared but the
  // stop counter's address.
  void Reset();

  // Non-zero when a stop was requested since the counter was last cleared.
  std::uint32_t StopRequest() const;

  bool IsRunning() const { return initialised != 0; }

  // The record's reason handed to the host: copied into the library's
  // last-error text, which GetLastErrorString reads.
  void DeliverFailure();
  // The host's call ends on the record's reason: DeliverFailure, and
  // `code` (interface/talvo.h) into the record. Returns `code`.
  std::int32_t FailCall(std::int32_t code);

  talvo_config_struct config{};  // the library's copy, taken whole at start-up
  ProcSettings settings{};       // zeroed at every accepted start
  CfgOptions options{};          // the parsed .cfg options of the start
  // The run's failure record: the objects below write their reasons into
  // it (it is built before them and outlives them); every start clears it.
  FailureRecord failure;
  CDataSet dataSet{failure};                // stations, baselines, open files, libraries
  CKalmanFilter filter{settings, failure};  // reads `settings`
  CKar kar{settings, failure};              // ambiguity resolution on the fly
  CKarFix karFix{settings, failure};        // position fixes
  CFixed fixed;                             // the fixed-static sessions (none while off)
  std::uint32_t initialised = 0;            // set by a completed start-up, cleared by close
  std::uint32_t firstEpochSeen = 0;         // set by the first common epoch of a run
  std::uint32_t fixedStaticPending = 0;     // static sessions still to be solved
  std::uint32_t startTick = 0;              // GetTickCount at start-up, ms
  std::uint32_t startAttempted = 0;         // a start-up ran since the last close
  ProgressText progress;                    // the text of the current long step
  SinkRunView sinkView;                     // what the message sink reads of the data set
  // A test's scripted results for the epoch road (scripted_results.h);
  // null in a run of the library. Reset keeps it, so a test that sets it
  // once scripts every start of its context.
  const ScriptedResults* scripted = nullptr;
  // The epoch's solution structure (set by SetSolution, null between runs)
  // and the host's callback it goes to.
  talvo_solution_struct* solution;
  SolutionFuncType solutionFunc;
  // The static occupation being accumulated and the kind of the last
  // banner of the summary file (-1 or 0: none yet).
  StaticSolutionRec staticRec;
  std::int32_t lastBannerKind;

 private:
  const std::atomic<std::uint32_t>* stopRequest_;
  EngineDllImports ownLegacy_;  // used only without the library's table
};

// The host's name fields (.cfg name, output base name, program directory)
// need not hold their terminating zero: copies take at most 255 characters.
constexpr std::size_t kHostTextSize = 256;
void CopyHostText(char* out, std::size_t size, const char* field);

// The view of the context's own data set (its message log, epoch time and
// epochs-processed counter), which follows the log's opening and closing.
SinkRunView DataSetSinkView(const CDataSet& data);

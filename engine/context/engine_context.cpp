/*
 * Builds, resets and tears down the run context, and hands its failures to the host. Reset and the
 * destructor both go through ReleaseRun, so an interrupted run is cleaned up in either case. The
 * failure record is the shared channel: its text goes to the last-error store, its code back to
 * the caller.
 */
#include "engine/context/engine_context.h"

#include <cstdio>

#include "engine/context/run_release.h"
#include "gnss/core/last_error.h"

EngineContext::EngineContext(const std::atomic<std::uint32_t>* stopRequest,
                             EngineDllImports* legacy)
    : fixed(settings, filter, failure, legacy != nullptr ? *legacy : ownLegacy_),
      sinkView(DataSetSinkView(dataSet)),
      solution(nullptr),
      solutionFunc(nullptr),
      staticRec{},
      lastBannerKind(0),
      stopRequest_(stopRequest) {}

EngineContext::~EngineContext() {
  ReleaseRun(*this);
  // The legacy engine is not called here: the library's own context goes
  // with the process's static objects, when the legacy library may be gone.
  fixed.FreeSessions();
  ownLegacy_.module.Close();
}

void EngineContext::Reset() {
  // Must run before the clearing below, because it finds the open files and arrays through the
  // data set and the settings.
  ReleaseRun(*this);
  config = talvo_config_struct{};
  settings.Clear();
  InitCfgOptions(options);
  failure.Clear();
  filter.Reset();
  kar.Reset();
  karFix.Reset();
  karFix.SetHostConfig(nullptr);
  fixed.Close(0);
  initialised = 0;
  firstEpochSeen = 0;
  fixedStaticPending = 0;
  startTick = 0;
  startAttempted = 0;
  progress = ProgressText{};
  sinkView = DataSetSinkView(dataSet);
  solution = nullptr;
  solutionFunc = nullptr;
  staticRec = StaticSolutionRec{};
  lastBannerKind = 0;
}

void EngineContext::DeliverFailure() { SetLastErrorText(failure.text); }

std::int32_t EngineContext::FailCall(std::int32_t code) {
  DeliverFailure();
  failure.code = code;
  return code;
}

std::uint32_t EngineContext::StopRequest() const {
  // A context built without a counter reads as never stopped.
  return stopRequest_ != nullptr ? stopRequest_->load() : 0;
}

SinkRunView DataSetSinkView(const CDataSet& data) {
  return {&data.messageLog, &data.epochTime, &data.epochsProcessed};
}

void CopyHostText(char* out, std::size_t size, const char* field) {
  // The precision limits what is read from the field, not just what is written, so a field without
  // a terminating zero is not read beyond 255 characters.
  std::snprintf(out, size, "%.*s", static_cast<int>(kHostTextSize - 1), field);
}

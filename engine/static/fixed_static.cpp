/*
 * Keeps the session list and the loaded legacy library through the life of a CFixed object.
 * LoadEngine fills the shared import table, whose entries Stop and Close test before calling.
 * FindSession is the one look-up by time, and CoverAt builds its answer on it. Close frees the
 * list, ends the engine, optionally unloads the library and then resets the members, in that
 * order.
 */
#include "engine/static/fixed_static.h"

#include <cstdio>

#include "gnss/time/time_range.h"
#include "platform/path.h"

namespace {

// Texts of the library's loading.
constexpr const char* kNoLibrary = "Unable to open DLL %s";
constexpr const char* kNoFunction = "Unable to open function #%d from DLL %s";

}  // namespace

CFixed::CFixed(const ProcSettings& settings, CKalmanFilter& filter, FailureRecord& record,
               EngineDllImports& imports)
    : m_MessageFunc(nullptr),
      hostConfig{},
      libraryPath{},
      failure(record),
      data(nullptr),
      sessionCount(0),
      currentSession(-1),
      sessions(nullptr),
      kinematicEpochs(0),
      settings_(settings),
      filter_(filter),
      dll_(imports) {}

// Drops the sessions pointer without freeing it, so FreeSessions must come first whenever a list
// exists, as Close does.
void CFixed::Reset() {
  m_MessageFunc = nullptr;
  hostConfig = talvo_config_struct{};
  libraryPath[0] = '\0';
  data = nullptr;
  sessionCount = 0;
  currentSession = -1;
  sessions = nullptr;
  kinematicEpochs = 0;
}

FixedStaticSession* CFixed::FindSession(double time, std::uint32_t noWrap,
                                        std::int32_t completedOnly) const {
  if (sessions == nullptr) return nullptr;
  for (std::int32_t i = 0; i < sessionCount; ++i) {
    FixedStaticSession& s = sessions[i];
    // A completed session still fails this filter when its result is of another type or any
    // failed-test bit is set.
    if (completedOnly != 0 &&
        (s.state != kFixedSessionCompleted || s.result.type != TALVO_RESULT_FIXED_STATIC ||
         s.result.failedTests != 0))
      continue;
    if (IsTimeInRange(time, s.start, s.end, 0, static_cast<std::int32_t>(noWrap)) != 0) return &s;
  }
  return nullptr;
}

FixedSessionCover CFixed::CoverAt(double time) const {
  // Sessions are tried in list order, so with several baselines the first block that has an
  // acceptable result answers for the time.
  const FixedStaticSession* session = FindSession(time, 0, 1);
  FixedSessionCover cover;
  cover.covered = session != nullptr;
  cover.mayReapply = session != nullptr && session->reapplied < kFixedMaxReapplications;
  return cover;
}

std::int32_t CFixed::LoadEngine(const talvo_config_struct& host, const char* fileName) {
  hostConfig = host;
  char directory[kFixedLibraryPathSize];
  std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(sizeof directory - 1),
                host.programDir);
  const std::string path =
      platform::JoinPath(directory, fileName != nullptr ? fileName : platform::kLegacyEngineFile);
  std::snprintf(libraryPath, sizeof libraryPath, "%s", path.c_str());
  // The host structure and path are renewed even when the library is already loaded.
  if (dll_.IsLoaded()) return 0;
  const std::int32_t loaded = LoadEngineLibrary(libraryPath, dll_);
  if (loaded == kLegacyLoaded) return 0;
  // LoadEngineLibrary has released a library that lacks a name; it is not
  // released again here.
  if (loaded == kLegacyNotLoaded) {
    failure.Format(kNoLibrary, libraryPath);
  } else {
    // Any other value is the number of the function that was not found, printed as such.
    failure.Format(kNoFunction, loaded, libraryPath);
  }
  // Leaves no stale entry behind for the null tests in Stop and Close.
  dll_.ClearEntries();
  return 1;
}

void CFixed::Stop() {
  if (dll_.IsLoaded() && dll_.StopProcessing != nullptr) dll_.StopProcessing();
}

void CFixed::FreeSessions() {
  if (sessions != nullptr) {
    // Relies on sessionCount matching the array: a smaller count would leak texts, a larger one
    // would read past the end.
    for (std::int32_t i = 0; i < sessionCount; ++i) delete[] sessions[i].cfgText;
    delete[] sessions;
  }
  sessions = nullptr;
  sessionCount = 0;
  currentSession = -1;
}

void CFixed::Close(std::uint32_t release) {
  FreeSessions();
  // CloseGps lives in the library, so it has to be called before the module is closed and the
  // entries are cleared.
  if (dll_.IsLoaded() && dll_.CloseGps != nullptr) dll_.CloseGps();
  if (release != 0) {
    dll_.ClearEntries();
    dll_.module.Close();
  }
  Reset();
}

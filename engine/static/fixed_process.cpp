// The sessions' runs through the legacy engine and the routing of what it
// sends back.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/dataset/data_set.h"
#include "engine/static/fixed_static.h"
#include "gnss/core/error_text.h"
#include "gnss/core/last_error.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the sessions' runs.
constexpr const char* kHyphens = "--------------------------------------------------------";
constexpr const char* kEnabled = "  Fixed solution for %s, enabled";
constexpr const char* kDisabled = "  Fixed solution for %s, DISABLED";
constexpr const char* kOutOfRange = "Index out of range in CFixed::Process()";
constexpr const char* kNoText = "NULL Str in CFixed::Process()";
constexpr const char* kStartFailed = "Fixed solution DLL failed with code %d (%s)";
constexpr const char* kFatal = "  Fatal error executing fixed static for %s";
constexpr const char* kPassed = "  Completed %s, PASSED all tests";
constexpr const char* kFailedIgnored = "  Completed %s, FAILED tests and solution will be ignored";
constexpr const char* kFailedTests = "  Completed %s, FAILED one or more tests";
constexpr const char* kNotLoaded = "Fixed static engine not loaded";
constexpr const char* kPlusForm = "%c %s";
constexpr char kLegacyMark = '+';

constexpr std::size_t kMessageSize = 1024;
constexpr std::size_t kReturnCodeTextSize = 256;  // the return-code table's texts

// A session's type-4 result without failed tests.
bool Passed(const FixedStaticSession& f) {
  // Reads the copy that StoreStaticResult makes during the result callback, so it has a meaning
  // only after the epochs have been processed.
  return f.result.type == TALVO_RESULT_FIXED_STATIC && f.result.failedTests == 0;
}

}  // namespace

double CFixed::MessageTime() const {
  // -1 stands for "no epoch yet", which covers both a missing data set and an epoch time of zero.
  return data != nullptr && data->epochTime > 0.0 ? data->epochTime : -1.0;
}

// Sends the text to the host as it is; Say goes through OnMessage and can gain the '+' mark there.
void CFixed::Log(const char* text) const {
  if (m_MessageFunc != nullptr) m_MessageFunc(MessageTime(), text);
}

void CFixed::LogFormat(const char* fmt, ...) const {
  char text[kMessageSize];
  std::va_list args;
  va_start(args, fmt);
  VFormatErrorText(text, sizeof text, fmt, args);
  va_end(args);
  Log(text);
}

void CFixed::Say(const char* text) { OnMessage(MessageTime(), text); }

// Answers -1 when stopped, 1 when there are no sessions or all of them failed, else 0. With three
// sessions, two failures still give 0. A disabled session answers 0 from Process and so counts as
// not failed.
std::int32_t CFixed::ProcessAll() {
  if (sessionCount <= 0 || sessions == nullptr) return 1;
  std::int32_t failed = 0;
  for (std::int32_t i = 0; i < sessionCount; ++i) {
    // Asked between sessions only; a stop inside a session comes back through Process as -1.
    if (services_.stopRequested != nullptr && services_.stopRequested(services_.run) != 0)
      return -1;
    const std::int32_t result = Process(i);
    if (result < 0) return -1;
    if (result > 0) ++failed;
  }
  return failed == sessionCount ? 1 : 0;
}

std::int32_t CFixed::Process(std::int32_t index) {
  if (sessions == nullptr || index < 0 || index >= sessionCount) {
    failure.SetText(kOutOfRange);
    return 1;
  }
  // Must be set before the engine starts: the result and satellite-value callbacks, and the
  // closing report, find their session through it.
  currentSession = index;
  FixedStaticSession& f = sessions[index];
  char line[kMessageSize];
  Say(kHyphens);
  if (f.useFixed != 0) {
    std::snprintf(line, sizeof line, kEnabled, f.name);
  } else {
    std::snprintf(line, sizeof line, kDisabled, f.name);
  }
  Say(line);
  Say(kHyphens);
  if (f.useFixed == 0) return 0;

  // The session owns its text, so the one from an earlier run is released before a new one is
  // built.
  delete[] f.cfgText;
  failure.SetText(nullptr);  // a refusal below names its own reason
  f.cfgText = MakeCfgString(&f);
  if (f.cfgText == nullptr) {
    // The reason a name or the text's size gave, then the missing text.
    if (failure.text[0] != '\0') Log(failure.text);
    failure.SetText(kNoText);
    Log(failure.text);
    f.state = kFixedSessionFailed;
    return 1;
  }
  // Comes before the library check, so in a verbose run the .cfg copy is written even when the
  // library is not loaded.
  MakeConfigStruct(&f.config, f.cfgText, &f);

  if (!dll_.IsLoaded()) {
    failure.SetText(kNotLoaded);
    Log(failure.text);
    f.state = kFixedSessionFailed;
    return 1;
  }
  // The callbacks in f.config can fire from here on. f.cfgText must stay in place until CloseGps,
  // as the structure only points to it.
  const std::int32_t started = dll_.InitializeGps(&f.config);
  if (started != 0) {
    // Zeroed so that the message shows empty brackets when no service supplies a text.
    char codeText[kReturnCodeTextSize] = {};
    if (services_.returnCodeText != nullptr) services_.returnCodeText(started, codeText);
    LogFormat(kStartFailed, started, codeText);
    f.state = kFixedSessionFailed;
    // Called after a failed start too, because it fetches the engine's error text and closes the
    // engine.
    ReportCompletion(false, false);
    return 1;
  }
  const std::int32_t code = dll_.ProcessAllEpochs();
  std::int32_t result = 0;
  // Reaching the end of the file or of the time range is a normal finish. A user's quit also marks
  // the session as failed, but answers -1 so that ProcessAll stops instead of trying the next one.
  if (code == TALVO_OK || code == TALVO_END_OF_FILE || code == TALVO_END_TIME) {
    f.state = kFixedSessionCompleted;
  } else {
    f.state = kFixedSessionFailed;
    result = code == TALVO_USER_QUIT ? -1 : 1;
  }
  ReportCompletion(result == 0, Passed(f));
  return result;
}

void CFixed::ReportCompletion(bool success, bool passed) {
  char text[TALVO_LAST_ERROR_SIZE] = {};
  // The error text has to be fetched before CloseGps ends the engine's run. The last byte is then
  // forced to zero, so a text that fills the buffer is still terminated.
  dll_.GetLastErrorString(text);
  text[sizeof text - 1] = '\0';
  failure.SetText(text);
  dll_.CloseGps();
  if (!success) Log(failure.text);
  const char* name = currentSession >= 0 ? sessions[currentSession].name : "";
  char line[kMessageSize];
  if (!success) {
    std::snprintf(line, sizeof line, kFatal, name);
  } else if (passed) {
    // `passed` matters only after a successful run. With kinematic epochs in the run, a failed
    // test is reported as a solution that will be ignored.
    std::snprintf(line, sizeof line, kPassed, name);
  } else if (kinematicEpochs != 0) {
    std::snprintf(line, sizeof line, kFailedIgnored, name);
  } else {
    std::snprintf(line, sizeof line, kFailedTests, name);
  }
  Say(kHyphens);
  Say(line);
  Say(kHyphens);
}

void CFixed::OnMessage(double time, const char* text) {
  if (m_MessageFunc == nullptr) return;
  if (text == nullptr) text = "";
  // The mark tells these messages from those of the kinematic run: "Start" becomes "+ Start".
  // Without kinematic epochs, or in a fixed-static-only run, there is nothing to tell apart and
  // the text passes unchanged.
  if (kinematicEpochs == 0 || hostConfig.runMode == TALVO_RUN_FIXED_STATIC_ONLY) {
    m_MessageFunc(time, text);
    return;
  }
  // The mark and its blank come before a whole message of up to
  // kMessageSize - 1 characters.
  char line[kMessageSize + 2];
  std::snprintf(line, sizeof line, kPlusForm, kLegacyMark, text);
  m_MessageFunc(time, line);
}

void CFixed::OnSolution(const talvo_solution_struct* solution) {
  // Counted before the checks, so an epoch without a usable solution still adds to the total.
  if (data != nullptr) ++data->epochsProcessed;
  if (solution == nullptr || solution->size != TALVO_SOLUTION_STRUCT_SIZE) return;
  // A failed write is logged, yet the host still receives the solution.
  if (services_.writeOutRecord != nullptr && services_.writeOutRecord(services_.run, solution) != 0)
    Log(GetLastErrorText());
  if (hostConfig.SolutionFunc != nullptr) hostConfig.SolutionFunc(solution);
}

void CFixed::OnResult(const talvo_result_struct* result) {
  // The host gets every result, including null and the types that are dropped below; only
  // fixed-static results are stored.
  if (hostConfig.ResultFunc != nullptr) hostConfig.ResultFunc(result);
  if (result == nullptr || result->size != TALVO_RESULT_STRUCT_SIZE ||
      result->type != TALVO_RESULT_FIXED_STATIC)
    return;
  if (services_.writeUsageTable != nullptr) services_.writeUsageTable(services_.run, result);
  StoreStaticResult(result, nullptr);
}

void CFixed::OnSatValue(std::uint32_t operation, std::int32_t prn, std::uint32_t kind,
                        double value) {
  const FixedStaticSession* f = SessionOrCurrent(nullptr);
  // Only a baseline whose residual files are open keeps values.
  if (f != nullptr && data != nullptr && f->baseline >= 0 && f->baseline < data->baselineCount &&
      data->baselines[f->baseline].resid.entryCount > 0) {
    CSatResid& resid = data->baselines[f->baseline].resid;
    // A negative prn is not a satellite: it closes the set, writing the values gathered so far and
    // clearing them so that none carry over into the next one.
    if (prn < 0) {
      resid.WriteValues(value, static_cast<std::int32_t>(kind));
      resid.ClearValues();
    } else {
      resid.AddValue(prn, kind != 0 ? 1 : 0, value);
    }
  }
  if (hostConfig.ResidValueFunc != nullptr) hostConfig.ResidValueFunc(operation, prn, kind, value);
}

void CFixed::StoreStaticResult(const talvo_result_struct* result, FixedStaticSession* session) {
  FixedStaticSession* f = SessionOrCurrent(session);
  if (result == nullptr || f == nullptr || data == nullptr) return;
  // The entries live only during the callback: the kept copy has none.
  std::memcpy(&f->result, result, TALVO_RESULT_STRUCT_SIZE);
  f->result.numSats = 0;
  f->result.sats = nullptr;

  StaticSolutionRec& rec = f->solution;
  // Starts from defaults so that nothing of an earlier result survives in fields not set below,
  // such as the master's position when its index is out of range.
  rec = StaticSolutionRec{};
  rec.present = 1;
  // Full GPS seconds are split into week and seconds of week: 1300000000 becomes week 2149 and
  // 284800 s.
  rec.startTime = SecondsOfWeek(result->firstTime);
  rec.startWeek = static_cast<std::uint32_t>(GpsWeekOf(result->firstTime));
  rec.endTime = SecondsOfWeek(result->lastTime);
  rec.endWeek = static_cast<std::uint32_t>(GpsWeekOf(result->lastTime));
  rec.epochCount = -1;
  rec.remoteLatitude = result->latitude;
  rec.remoteLongitude = result->longitude;
  rec.remoteHeight = static_cast<float>(result->height);
  if (f->master >= 0 && f->master < data->masterCount) {
    const StationData& master = data->masters[f->master];
    rec.masterLatitude = master.pos->latitude;
    rec.masterLongitude = master.pos->longitude;
    // Reduced to the mark by the antenna height, as in the MASTER_POS line of the .cfg text.
    rec.masterHeight = static_cast<float>(master.pos->height - master.antennaHeight);
  }
  std::memcpy(rec.baseline, result->baseline, sizeof rec.baseline);
  std::memcpy(rec.covariance, result->covariance, sizeof rec.covariance);
  rec.averagesPending = 0;
  rec.ddDop = result->avgDdDop;
  rec.pdop = result->avgPdop;
  rec.satellites = result->avgSats;
  // Starts at 1 and adds one for each of the two failed tests: 1 for none, 2 for either, 3 for
  // both.
  rec.quality = 1 + ((result->failedTests & TALVO_TEST_RMS) != 0 ? 1 : 0) +
                ((result->failedTests & TALVO_TEST_RELIABILITY) != 0 ? 1 : 0);
  rec.fixed = 1;
  // The precision bounds the read, so typeName need not end in a zero.
  std::snprintf(rec.solutionType, sizeof rec.solutionType, "%.*s",
                static_cast<int>(sizeof result->typeName), result->typeName);
  rec.rms = result->rms;
  rec.reliability = result->reliability;
  rec.rmsPassed = (result->failedTests & TALVO_TEST_RMS) == 0 ? 1u : 0u;
  rec.reliabilityPassed = (result->failedTests & TALVO_TEST_RELIABILITY) == 0 ? 1u : 0u;
  rec.session = f->line;
  // Called last, when the record is complete; it receives a pointer to the session's own record,
  // not to a temporary.
  if (services_.writeStatic != nullptr) services_.writeStatic(services_.run, &rec);
}

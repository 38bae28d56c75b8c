// LineUpEpoch: rounds of station reads until the remote's epoch and its
// masters' agree to the integer millisecond, then the interval and the
// processing time window.
#include <cmath>
#include <cstdio>

#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/lineup_tuning.h"
#include "gnss/core/constants.h"
#include "gnss/time/gps_time.h"

namespace {

constexpr const char kLargeDiff[] =
    "Large time difference detected between master (%.0lf) and remote (%.0lf) on baseline "
    "%s--data may not line up";
constexpr const char kNoRecords[] =
    "Warning: No records read--will try and read a record from each station";
constexpr const char kNoRecordsSome[] =
    "Warning: No records read--will try and read a record from each station (some matches "
    "found)";
constexpr const char kEndTime[] = "Reached end-time of %.1lf in %s direction--stopped processing";

// Times this far apart or more are not the same week's.
constexpr double kLargeTimeDiff = kWeekFoldNearRef;
// An end time of a week or more (the default 1000000 s) leaves the end open.
constexpr double kOpenEnd = kSecondsPerWeek;
constexpr double kLateInWeek = kLineUpLateInWeek;
constexpr double kEarlyInWeek = kLineUpEarlyInWeek;

// A master's epoch takes part while read and screened, or held unconsumed.
bool MasterHeld(const StationData& m) { return m.epochPresent != 0 || m.epochRead != 0; }

// +1 in forward, -1 in reverse processing: the sign that makes "later in the
// direction of processing" positive.
double Sense(const ProcSettings& s) { return s.direction != 0 ? -1.0 : 1.0; }

// The read requests of this round.
void ChooseReads(CDataSet& data, const ProcSettings& s, int advanceAll) {
  StationData& remote = data.remotes[0];
  if (data.lineUpCount == 0 || advanceAll != 0) {
    // Every station that holds no unconsumed epoch; a held master epoch
    // keeps it and joins when the remote reaches it. The remote holds one
    // only when a master's epoch was skipped while the master caught up:
    // reading on would lose that remote epoch for every baseline.
    for (std::int32_t i = 0; i < data.masterCount; ++i) {
      StationData& m = data.masters[i];
      if (m.epochRead == 0 && m.fileEnded == 0) m.readRequest = 1;
    }
    if (remote.epochRead == 0) remote.readRequest = 1;
    return;
  }
  // Only the station that lags: the earliest held epoch in processing order,
  // the remote first, a tie keeps the earlier candidate.
  StationData* candidate = nullptr;
  double smallest = 0.0;
  if (remote.epochRead != 0)
    candidate = &remote;
  else
    remote.readRequest = 1;
  for (std::int32_t i = 0; i < data.masterCount; ++i) {
    StationData& m = data.masters[i];
    if (m.fileEnded != 0) continue;
    if (m.epochRead == 0) {
      m.readRequest = 1;
      continue;
    }
    if (candidate == nullptr) {
      candidate = &m;
      continue;
    }
    const double d = Sense(s) * TimeDiffWeekWrap(m.epochTime, candidate->epochTime);
    if (d < smallest) {
      smallest = d;
      candidate = &m;
    }
  }
  if (candidate != nullptr) candidate->readRequest = 1;
}

// The processing time window on the remote's time t (s of week), with
// ds = t - start and de = t - end, both negated in reverse processing.
// TIMERANGE ALL, or a start of 0 with an open end (604800 s or more), is no
// window; an open end leaves out every test that uses the end.
//   before the first processed epoch: |ds| < 300000 and ds < 0 is before the
//     start; a window that crosses the week boundary (forward: start < end,
//     start < 150000 and t > 458000; reverse: start > end, start > 458000
//     and t < 150000) is not reached yet;
//   |de| < 300000 and de > 0 once an epoch was processed: past the end,
//     logged;
//   before the first processed epoch, forward with start < end, end > 458000
//     and t < 150000, or reverse with start > end, t > 458000 and end <
//     150000: not reached yet.
// Result 0 outside, -1 past the end, 1 inside.
int TestWindow(const CDataSet& data, const ProcSettings& s, double t) {
  const bool openEnd = s.endTime >= kOpenEnd;
  if (s.wholeData != 0 || (s.startTime == 0.0 && openEnd)) return 1;
  const bool reverse = s.direction != 0;
  const bool before = data.epochsProcessed == 0;
  const double ds = Sense(s) * (t - s.startTime);
  const double de = Sense(s) * (t - s.endTime);
  const double start = s.startTime;
  const double end = s.endTime;
  if (before) {
    if (std::fabs(ds) < kLargeTimeDiff && ds < 0.0) return 0;
    if (!openEnd) {
      if (!reverse && start < end && t > kLateInWeek && start < kEarlyInWeek) return 0;
      if (reverse && start > end && start > kLateInWeek && t < kEarlyInWeek) return 0;
    }
  }
  if (openEnd) return 1;
  if (std::fabs(de) < kLargeTimeDiff && de > 0.0 && !before) {
    char text[128];
    std::snprintf(text, sizeof text, kEndTime, end, reverse ? "REVERSE" : "FORWARD");
    data.log.Log(text);
    return -1;
  }
  if (before) {
    if (!reverse && start < end && end > kLateInWeek && t < kEarlyInWeek) return 0;
    if (reverse && start > end && t > kLateInWeek && end < kEarlyInWeek) return 0;
  }
  return 1;
}

}  // namespace

LineUpResult LineUpEpoch(EngineContext& ctx, std::int32_t intervalMs, int advanceAll) {
  CDataSet& data = ctx.dataSet;
  const ProcSettings& s = ctx.settings;
  if (data.remoteCount < 1 || data.masterCount < 1) return kLineUpEnd;
  if (intervalMs == kConfiguredInterval) intervalMs = s.dataIntervalMs;
  StationData& remote = data.remotes[0];

  for (std::int32_t i = 0; i < data.masterCount; ++i) data.masters[i].readRequest = 0;
  remote.readRequest = 0;
  ChooseReads(data, s, advanceAll);

  // The requested reads: the masters, then the remote.
  int reads = 0;
  for (std::int32_t i = 0; i < data.masterCount; ++i) {
    StationData& m = data.masters[i];
    if (m.readRequest == 0) continue;
    ++reads;
    const int r = ReadStationEpoch(ctx, m);
    if (r == kStationEnd) {
      // An ended master is left out; the line-up ends with the last one.
      // Any other end (an unsupported receiver) ends the run.
      if (m.fileEnded == 0) return kLineUpEnd;
      m.readRequest = 0;
      bool anyLeft = false;
      for (std::int32_t k = 0; k < data.masterCount; ++k)
        anyLeft = anyLeft || data.masters[k].fileEnded == 0;
      if (!anyLeft) return kLineUpEnd;
    } else if (r == kStationSkipped) {
      data.lineUpCount = 0;
      return kLineUpSkipped;
    }
  }
  if (remote.readRequest != 0) {
    ++reads;
    const int r = ReadStationEpoch(ctx, remote);
    if (r == kStationEnd) return kLineUpEnd;
    if (r == kStationSkipped) {
      data.lineUpCount = 0;
      return kLineUpSkipped;
    }
  }
  ++data.lineUpCount;

  // Each baseline's master epoch matched against the remote's.
  int matched = 0;
  int compared = 0;
  bool masterLags = false;
  for (std::int32_t b = 0; b < data.baselineCount; ++b) {
    BaselineData& bl = data.baselines[b];
    const StationData& m = *bl.master;
    const StationData& r = *bl.remote;
    if (&r != &remote || !MasterHeld(m) || r.epochPresent == 0) continue;
    ++compared;
    if (m.epochTimeMs == r.epochTimeMs) {
      ++matched;
      bl.largeDiffCount = 0;
      continue;
    }
    const double d = TimeDiffWeekWrap(m.epochTime, r.epochTime);
    if (std::fabs(d) >= kLargeTimeDiff) {
      if (bl.largeDiffCount++ == 0) {
        char text[256];
        std::snprintf(text, sizeof text, kLargeDiff, m.epochTime, r.epochTime, bl.name);
        data.log.Log(text);
      }
    } else if (Sense(s) * d < 0.0) {
      masterLags = true;
    }
  }

  // No common epoch yet when some baseline is unmatched and either none
  // matched or a master lags behind; the station that lags is read in the
  // next round.
  if (matched < compared && (matched == 0 || masterLags)) {
    if (reads == 0) {
      data.log.Log(kNoRecords);
      data.lineUpCount = 0;
    }
    return kLineUpNotYet;
  }

  // The remote's epoch is the candidate.
  remote.epochRead = 0;
  data.lineUpCount = 0;
  if (intervalMs != 0 && remote.epochTimeMs % intervalMs != 0) {
    if (reads == 0) data.log.Log(kNoRecordsSome);
    return kLineUpNotYet;
  }

  // Matching masters consumed, the others out of this epoch.
  for (std::int32_t i = 0; i < data.masterCount; ++i) {
    StationData& m = data.masters[i];
    if (m.fileEnded == 0 && MasterHeld(m) && m.epochTimeMs == remote.epochTimeMs) {
      m.epochRead = 0;
      m.epochPresent = 1;
    } else {
      m.epochPresent = 0;
    }
  }

  // The processing time window: an epoch before it waits, one past its end
  // ends the line-up.
  const int window = TestWindow(data, s, remote.epochTime);
  if (window <= 0) return window == 0 ? kLineUpNotYet : kLineUpEnd;

  data.epochTime = static_cast<double>(remote.epochTimeMs) * 0.001;
  return kLineUpCommon;
}

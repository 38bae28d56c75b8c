// ReadStationEpoch: one epoch of one station, forward or in reverse, and the
// screening of its satellites into the station's current SatObs block.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/dataset/station_services.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/invalid_obs.h"
#include "engine/epoch/lineup_tuning.h"
#include "engine/filter/filter_tuning.h"
#include "engine/kar/kar_tuning.h"
#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/time/gps_time.h"

namespace {

constexpr const char kStartOfFile[] = "Reached start-of-file (on reverse direction) in %s";
constexpr const char kEndOfFile[] = "Reached end-of-file (on forward direction) in %s";
constexpr const char kTooFewSats[] =
    "Skipped %s epoch at %.2lf sec because less than %d satellites (found %d)";
constexpr const char kDuplicateSat[] =
    "Epoch detected with duplicate satellites (PRN %d)--epoch skipped";
constexpr const char kGlonassUnused[] =
    "GLONASS satellited %d is not used (Glonass processing disabled)";
constexpr const char kInvalidTimes[] = "Invalid times in %s on PRN %d--satellite skipped";
constexpr const char kNoDoppler[] = "L1 doppler not available on PRN %d";
constexpr const char kInvalidEpochTimes[] = "Invalid times in %s--epoch skipped";
constexpr const char kInvalidObservation[] = "Invalid observation on PRN %d ignored";
constexpr const char kType9[] =
    "cannot compute type-9 clock offset--Old style type-9 receiver currently not supported";

RvxClass& ReaderOf(StationData& s) { return s.reader ? *s.reader : s.rvx; }

// Logs a message formatted into a fixed buffer with the current epoch time.
__attribute__((format(printf, 2, 3))) void Log(const CDataSet& data, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  data.log.Log(text);
}

bool Omitted(const std::int32_t (&omitSats)[kCfgOmitSats], int prn) {
  for (const std::int32_t p : omitSats)
    if (p == prn) return true;
  return false;
}

bool OmittedInSpan(const ProcSettings& s, int prn, double time) {
  for (std::int32_t i = 0; i < s.omitSpanCount && i < kCfgMaxOmitSpans; ++i) {
    const OmitSatEntry& e = s.omitSpans[i];
    if (e.prn == prn && (e.spanKind == 0 || (e.start <= time && time <= e.end))) return true;
  }
  return false;
}

void CountLockReject(CDataSet& data, const StationData& station, int prn) {
  for (std::int32_t b = 0; b < data.baselineCount; ++b) {
    BaselineData& bl = data.baselines[b];
    if (bl.master == &station || bl.remote == &station) ++bl.lockRejects[prn];
  }
}

// The data set's week follows the epochs across the end of a week: a receive
// time half a week or more before the one the week was set for lies in the
// next week (after it: the previous one, in reverse processing). Without it
// every lookup after a week's end would ask for the records of the week
// before (none, or a week's old orbits).
void FollowWeek(CDataSet& data, double receiveTime) {
  if (data.week < 0) return;
  const double d = receiveTime - data.weekTime;
  if (!(std::fabs(d) >= kWeekFoldNearRef)) return;
  data.week += d < 0.0 ? 1 : -1;
  data.weekTime = receiveTime;
}

// Screens one channel into its SatObs slot; true when the satellite is kept.
// A value that is not a number counts as not given; the first of an arc is
// reported at the epoch's time when the epoch is read for the first time.
bool ScreenChannel(EngineContext& ctx, StationData& station, const RvxPositionRecord& rec,
                   const RvxChannel& raw, int prn, bool firstRead) {
  CDataSet& data = ctx.dataSet;
  const ProcSettings& s = ctx.settings;
  SatObs& obs = station.obs[prn];
  const GpsEphRecord* gps = nullptr;
  const GlnEphRecord* gln = nullptr;
  FollowWeek(data, rec.RcvTime);
  if (prn < kFirstGlonassPrn) {
    gps = data.ephemeris.FindGpsEph(prn, rec.RcvTime, data.week);
    if (gps == nullptr) return false;
    data.week = AdjustGpsWeek(gps->week, static_cast<double>(gps->toe), rec.RcvTime);
    data.weekTime = rec.RcvTime;
    if (station.kind == kStationRemote) data.correctedTime = rec.corrected_time;
  } else {
    if (s.useGlonass == 0) {
      if (obs.glonassUnusedLogged == 0) Log(data, kGlonassUnused, prn);
      obs.glonassUnusedLogged = 1;
      return false;
    }
    gln = data.ephemeris.FindGlnEph(prn, rec.RcvTime, data.week);
    if (gln == nullptr) return false;
  }
  const std::uint32_t invalid = InvalidValueBits(raw);
  const RvxChannel ch = invalid != 0 ? WithoutValues(raw, invalid) : raw;
  ObsArc& arc = station.arcs.prn[prn];
  if (invalid != 0 && firstRead && arc.invalidReported == 0) {
    char text[64];
    std::snprintf(text, sizeof text, kInvalidObservation, prn);
    data.log.LogAt(static_cast<double>(rec.rcv_time_ms) * 0.001, text);
    arc.invalidReported = 1;
  }

  // Every reason that applies is counted, so the counts tell how often each
  // test removed a satellite.
  bool rejected = false;
  const auto reject = [&](ScreenReject reason) {
    ++station.screenRejects[reason];
    rejected = true;
  };
  if ((ch.flags & kRvxHasCode) == 0) reject(kRejectNoCode);
  if (s.codeOnly == 0 && (ch.flags & kRvxHasPhase) == 0) reject(kRejectNoCarrier);
  if (Omitted(s.omitSats, prn)) reject(kRejectOmitted);
  if (OmittedInSpan(s, prn, rec.RcvTime)) reject(kRejectOmitSpan);
  // Seconds of week: a slow receiver clock puts the raw time of a week's
  // first epoch into the week before, so the gaps are folded by a week.
  // Written as negated tests so that a time that is not a number fails too.
  if (!(std::fabs(TimeDiffWeekWrap(rec.RawRcvTime, rec.corrected_time)) <= kMaxTimeTagGap) ||
      !(std::fabs(TimeDiffWeekWrap(rec.RawRcvTime, rec.RcvTime)) <= kMaxTimeTagGap)) {
    Log(data, kInvalidTimes, ReaderOf(station).file_name, prn);
    reject(kRejectInvalidTimes);
  }
  // CYCLE_TEST not given counts as BOTH.
  const bool lockTest =
      s.cycleTest == kCfgCycleTestLocktime || s.cycleTest == kCfgCycleTestBoth || s.cycleTest < 0;
  if (lockTest && (ch.flags & kRvxHasLockTime) != 0 &&
      ch.lock_time < static_cast<double>(s.locktimeCutoff)) {
    CountLockReject(data, station, prn);
    reject(kRejectLockTime);
  }
  // In code-only processing the settings' USE_DOPPLER word holds the
  // command's second value (the configuration picks it by the mode).
  if ((s.codeOnly == 0 || s.useDoppler != 0) && (ch.flags & kRvxHasDoppler) == 0) {
    if (!rejected) Log(data, kNoDoppler, prn);
    return false;
  }
  if (rejected) return false;

  const bool master = station.kind == kStationMaster;
  const double p = static_cast<double>(prn);
  obs.prn = prn;
  obs.caCode = ch.code;
  obs.l1Carrier = ch.phase + (master ? p * kMasterL1CarrierOffset : 0.0);
  obs.l1Doppler = ch.doppler;
  obs.code2 = (ch.flags & kRvxHasP2) != 0 ? ch.p2_code : 0.0;
  obs.l2Present = (ch.flags & kRvxHasL2Phase) != 0 ? 1u : 0u;
  obs.l2Carrier = obs.l2Present != 0 ? ch.l2_phase : 0.0;
  if (master && obs.l2Carrier != 0.0) obs.l2Carrier += p * kMasterL2CarrierOffset;
  obs.epochTime = rec.corrected_time;
  obs.receiverTime = rec.RawRcvTime;
  obs.gpsEph = gps;
  obs.glnEph = gln;
  obs.lockFlags = ((ch.flags & kRvxHasLockTime) != 0 ? 1u : 0u) |
                  ((ch.flags & kRvxHasL2LockTime) != 0 ? 2u : 0u);
  obs.l1LockTime = ch.lock_time;
  obs.l2LockTime = ch.l2_lock_time;
  obs.ionoFreePresent = 0;
  obs.ionoFreeCarrier = 0.0;
  if (s.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree)) {
    if (std::fabs(obs.l2Carrier) < kMinL2Carrier) {
      // Without L2 there is no ionosphere-free carrier: the ambiguity of
      // this satellite starts again once L2 is back.
      ctx.filter.FlagCycleSlipOnStation(station, prn, 1, 0);
      return false;
    }
    // L1 minus the L2 carrier scaled to L1 cycles, expressed in L1 cycles of
    // the ionosphere-free wavelength.
    obs.ionoFreePresent = 1;
    obs.ionoFreeCarrier =
        (GetIonoFreeWavelength(data, prn) / GetL1Wavelength(data, prn)) *
        (obs.l1Carrier - (GetL2Freq(data, prn) / GetL1Freq(data, prn)) * obs.l2Carrier);
  }
  return true;
}

}  // namespace

int ReadStationEpoch(EngineContext& ctx, StationData& station) {
  CDataSet& data = ctx.dataSet;
  const ProcSettings& s = ctx.settings;
  RvxClass& rvx = ReaderOf(station);
  const bool reverse = s.direction != 0;
  station.epochPresent = 0;
  station.epochRead = 0;  // a held epoch is replaced by the one read now
  station.prnList[0] = 0;

  int read = 0;
  if (reverse) {
    if (rvx.current_index <= 0) {
      Log(data, kStartOfFile, station.rawFile);
      station.fileEnded = 1;
      return kStationEnd;
    }
    read = rvx.ReadPrevEpoch();
  } else {
    // Where this epoch begins, for a save of the read positions while the
    // epoch is held (files read by byte offset).
    if (data.scanCount == 0) station.epochOffset = StationFileOffset(station);
    read = rvx.ReadEpoch();
  }
  if (read < 0) {
    Log(data, reverse ? kStartOfFile : kEndOfFile, station.rawFile);
    station.fileEnded = 1;
    return kStationEnd;
  }
  if (read > 0) {
    // A refused record is not an epoch: forward the reader has moved on to
    // the next sound record; in reverse ReadPrevEpoch has already left the
    // cursor on the refused entry, so the next backward read delivers the
    // epoch before it (a further StepBack would lose that epoch).
    data.log.Log(rvx.error_text);
    return kStationSkipped;
  }
  const RvxPositionRecord& rec = rvx.record;
  // An epoch that cannot be placed in time is as unreadable as a refused
  // record, and is passed over the same way.
  if (!EpochTimesFinite(rec)) {
    Log(data, kInvalidEpochTimes, station.rawFile);
    return kStationSkipped;
  }

  station.readRequest = 0;
  if (rvx.IsKinematic() != 0) ++station.kinematicCount;

  const int channels = rec.channel_count < 0              ? 0
                       : rec.channel_count > kMaxChannels ? kMaxChannels
                                                          : rec.channel_count;
  const bool master = station.kind == kStationMaster;
  const std::int32_t kinds = s.skipEpoch[1];
  if (s.skipEpoch[0] != 0 && channels < s.skipEpoch[2] &&
      (kinds == 3 || (master && kinds == 1) || (!master && kinds == 2))) {
    Log(data, kTooFewSats, master ? "MASTER" : "REMOTE", rec.RcvTime, s.skipEpoch[2], channels);
    return kStationSkipped;
  }
  // A PRN whose code comes on two channels: the first such channel in the
  // record's order is reported. A code that is not a number is no code here
  // either. The channels with a code are counted per PRN once, so each
  // channel is screened once rather than against every later one.
  const auto hasCode = [](const RvxChannel& c) {
    return (c.flags & kRvxHasCode) != 0 && std::isfinite(c.code);
  };
  std::uint8_t coded[kMaxPrn + 1] = {};
  for (int i = 0; i < channels; ++i) {
    const RvxChannel& c = rvx.channels[i];
    if (c.prn >= 1 && c.prn <= kMaxPrn && hasCode(c)) ++coded[c.prn];
  }
  for (int i = 0; i < channels; ++i) {
    const RvxChannel& c = rvx.channels[i];
    if (c.prn >= 1 && c.prn <= kMaxPrn && coded[c.prn] > 1 && hasCode(c)) {
      Log(data, kDuplicateSat, static_cast<int>(c.prn));
      return kStationSkipped;
    }
  }

  const bool firstRead = TrackArcs(station.arcs, static_cast<double>(rec.rcv_time_ms) * 0.001,
                                   rvx.channels, channels, s.direction);
  int listed = 0;
  for (int i = 0; i < channels; ++i) {
    const RvxChannel& ch = rvx.channels[i];
    if (ch.prn < 1 || ch.prn > kMaxPrn) continue;
    const int prn = static_cast<int>(ch.prn);
    if (ScreenChannel(ctx, station, rec, ch, prn, firstRead)) station.prnList[listed++] = prn;
  }
  station.prnList[listed] = 0;

  if (rvx.receiver_type == kOldType9Receiver) {
    Log(data, "%s", kType9);
    return kStationEnd;
  }
  station.epochTimeMs = rec.rcv_time_ms;
  station.epochTime = static_cast<double>(rec.rcv_time_ms) * 0.001;
  station.epochPresent = 1;
  station.epochRead = 1;
  station.kinematic = rvx.IsKinematic() != 0 ? 1u : 0u;
  return kStationRead;
}

// The epoch set-up of the baselines: each baseline's base satellite (kept,
// forced, configured or ranked), its list of other satellites and the
// ambiguity status of each, then the filter's ambiguity states rebuilt
// (ambiguity_states.cpp); the ranking of base candidates and the elevation
// rate it scores.
#include <cmath>
#include <cstring>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"

namespace {

// Texts of the set-up.
constexpr const char* kNoBaseReset = "No base satellite found--issuing filter reset";
constexpr const char* kNoData = "No data to process at this epoch";
constexpr const char* kDroppedOut = "Baseline %s dropped out";
constexpr const char* kForcedMissing =
    "Cannot find base satellite %d on baseline %s--will try to find a new one";
constexpr const char* kFirstBase = "First base satellite on baseline %s will be %d";
constexpr const char* kBaseDisappeared =
    "New base satellite to be chosen for baseline %s--The previous one has dissapeared";
constexpr const char* kBaseOffMaster = "Base PRN %d dropped out on master in baseline %s";
constexpr const char* kBaseOffRemote = "Base PRN %d dropped out on remote in baseline %s";
constexpr const char* kBaseLow = "Base satellite %d dropped below %.1lf degrees on baseline %s";
constexpr const char* kNoSuitableBase = "Unable to find suitable base satellite for baseline %s";
constexpr const char* kNoSearchForward = "SearchForward not implemented yet";
constexpr const char* kBaseChanged =
    "Base satellite changed from PRN %d to PRN %d on baseline %s due to base drop-out";
constexpr const char* kNoOtherSats = "Zero satellites (other than base) found for baseline %s";
constexpr const char* kOldBaseReset =
    "Resetting ambiguity due to base change on Prn %d for baseline %s";
constexpr const char* kDropSave =
    "Prn %d dropped out for %.1lf s on baseline %s--will try to save ambiguity";
constexpr const char* kDropReset = "Prn %d dropped out for %.1lf s on baseline %s--ambiguity reset";
constexpr const char* kRising = "Prn %d is rising on baseline %s";
constexpr const char* kDisappeared = "Prn %d disappeared for %.1lf seconds on baseline %s";
// Texts of the ranking and the elevation rate.
constexpr const char* kCandidate =
    "BasePrn: %2d, dd_dop=%9.5lf, elev=%8.5lf, elev_rate=%8.5lf, locktime=%.0lf, AmbStd=%0.4lf, "
    "points=%2d";
constexpr const char* kBestBase =
    "Best base on %s is PRN %d with %d points and elevation of %.1lf degrees";
constexpr const char* kSecondBase =
    "Second best on %s is PRN %d with %d points and elevation of %.1lf degrees";
constexpr const char* kZeroPhiLambda = "ZERO PHI AND LAMDA in ComputeSatElevRate()";

// AmbStd printed for a candidate whose ambiguity was not looked up / not found.
constexpr double kAmbStdNotLookedUp = 0.0;
constexpr double kAmbStdNotFound = -1.0;

// The points of a base candidate. A band gives its points to a value below
// its upper limit (the last band takes every value left).
struct Band {
  double below;
  std::int32_t points;
};
constexpr double kAbove = 1e300;
// DD DOP; a negative DOP (a failed geometry) scores like a very poor one.
constexpr Band kDopBands[] = {{0.0, -5}, {1.0, 2},  {2.0, 1},   {3.0, 0},
                              {5.0, -1}, {7.0, -2}, {12.0, -3}, {kAbove, -5}};
// Mean elevation (degrees): a high base keeps the lists long.
constexpr Band kElevationBands[] = {{10.0, -5}, {15.0, -3}, {25.0, -2}, {35.0, -1},
                                    {40.0, 0},  {50.0, 1},  {60.0, 2},  {kAbove, 3}};
// Smaller L1 lock time (s): a fresh lock is more likely to slip. Reverse
// processing meets the lock times counting down towards their start.
constexpr Band kForwardLockBands[] = {{31.0, -2}, {61.0, -1}, {kAbove, 0}};
constexpr Band kReverseLockBands[] = {{254.0, -2}, {kAbove, 0}};
// Standard deviation (m) of the candidate's ambiguity against the previous
// base: a well-known ambiguity converts into a well-known base.
constexpr Band kAmbStdBands[] = {{0.005, 3}, {0.03, 2}, {0.05, 1},
                                 {0.1, 0},   {0.5, -1}, {kAbove, -2}};
constexpr std::int32_t kRisingPoints = 1;  // and -1 for a setting candidate
constexpr std::int32_t kAmbNotFoundPoints = -3;

template <std::size_t N>
std::int32_t BandPoints(const Band (&bands)[N], double value) {
  for (const Band& b : bands)
    if (value < b.below) return b.points;
  return bands[N - 1].points;
}

// A difference of seconds of week brought into -300000..300000 s.
double FoldHalfWeek(double dt) {
  if (dt > kWeekFoldNearRef) return dt - kSecondsPerWeek;
  if (dt < -kWeekFoldNearRef) return dt + kSecondsPerWeek;
  return dt;
}

bool InEpochList(const StationData& station, std::int32_t prn) {
  return IsPrnInList(prn, station.prnList, kMaxChannels, 0) != 0;
}

bool IsSlotPrn(std::int32_t prn) { return prn >= 1 && prn <= kMaxPrn; }

// The last-epoch satellite record of a baseline: its base (0 without a
// valid record) and whether `prn` was one of its other satellites.
std::int32_t PreviousBase(const BaselineData& b) {
  return b.prevValid != 0 && b.prevSatCount > 0 ? b.prevPrns[0] : 0;
}
bool InPreviousList(const BaselineData& b, std::int32_t prn) {
  if (b.prevValid == 0) return false;
  const std::int32_t n = b.prevSatCount < kMaxChannels ? b.prevSatCount : kMaxChannels;
  for (std::int32_t k = 1; k < n; ++k)
    if (b.prevPrns[k] == prn) return true;
  return false;
}

}  // namespace

// Every baseline's base satellite, satellite list and kinematic flag for
// the epoch, then the ambiguity states rebuilt; forcedBase above 0 asks
// for that base. 0, or 1 with the reason in the failure record.
FilterStatus CKalmanFilter::SetupEpoch(std::int32_t report, std::int32_t forcedBase) {
  if (data == nullptr || data->baselines == nullptr) return failure.SetText(kNoData), kFilterError;
  std::int32_t usable = 0;
  for (std::int32_t i = 0; i < data->baselineCount; ++i) {
    BaselineData& b = data->baselines[i];
    b.valid = 0;
    const std::int32_t r = SelectBaseSatellite(b, report, forcedBase);
    if (r == kBaseNotFound) {
      IssueReset(report);
      return failure.SetText(kNoBaseReset), kFilterError;
    }
    if (r == kStationMissing) continue;
    if (b.valid != 0) ++usable;
    const StationData& remote = *b.remote;
    b.kinematic = remote.kinematic != 0 || remote.kinematicPrev != 0 ? 1u : 0u;
  }
  // A failed set-up leaves the filter's state list, its count and m_CxStart
  // as the last set-up made them: they still describe each other.
  if (usable == 0) return failure.SetText(kNoData), kFilterError;
  return RebuildAmbiguityStates();
}

// One baseline's base and list: 0 set, 1 no satellite besides the base,
// 2 no base found, 3 a station has no data at the epoch.
BaseSelection CKalmanFilter::SelectBaseSatellite(BaselineData& b, std::int32_t report,
                                                 std::int32_t forcedBase) {
  b.satCount = 0;
  std::memset(b.prns, 0, sizeof b.prns);
  const StationData& master = *b.master;
  const StationData& remote = *b.remote;
  if (master.epochPresent == 0 || remote.epochPresent == 0) {
    b.valid = 0;
    if (settings.verbose != 0) LogText(kDroppedOut, b.name);
    return kStationMissing;
  }
  const double now = data->epochTime;
  // A record this old describes another sky: every satellite starts afresh.
  if (b.prevValid != 0 && std::fabs(FoldHalfWeek(b.prevTime - now)) > kBaseRecordMaxAge) {
    b.prevValid = 0;
    b.prevSatCount = 0;
    std::memset(b.prevPrns, 0, sizeof b.prevPrns);
  }
  const std::int32_t prevBase = PreviousBase(b);
  const double keepElevation = settings.elevMask + kBaseElevationMargin * kDegreesToRadians;  // rad
  const auto atBoth = [&](std::int32_t prn) {
    return IsSlotPrn(prn) && InEpochList(master, prn) && InEpochList(remote, prn);
  };

  std::int32_t base = 0;
  bool rank = false;
  if (forcedBase > 0) {
    if (atBoth(forcedBase)) {
      base = forcedBase;
    } else {
      LogText(kForcedMissing, forcedBase, b.name);
      rank = true;
    }
  } else if (prevBase <= 0) {
    if (settings.baseSat > 0 && settings.baseSat <= kMaxGpsPrn && atBoth(settings.baseSat)) {
      base = settings.baseSat;
      LogText(kFirstBase, b.name, base);
    } else {
      if (data->epochsProcessed > 0) LogText(kBaseDisappeared, b.name);
      rank = true;
    }
  } else if (!IsSlotPrn(prevBase) || !InEpochList(master, prevBase)) {
    LogText(kBaseOffMaster, prevBase, b.name);
    rank = true;
  } else if (!InEpochList(remote, prevBase)) {
    LogText(kBaseOffRemote, prevBase, b.name);
    rank = true;
  } else if (remote.comp[prevBase].elevation < keepElevation ||
             master.comp[prevBase].elevation < keepElevation) {
    if (report != 0) LogText(kBaseLow, prevBase, keepElevation * kRadiansToDegrees, b.name);
    rank = true;
  } else {
    base = prevBase;
  }

  if (rank) {
    std::int32_t candidates[kMaxChannels];
    if (RankBaseCandidates(b, candidates, 0, report) == 0) return kBaseNotFound;
    base = candidates[0];
  }
  if (base <= 0) return failure.Format(kNoSuitableBase, b.name), kBaseNotFound;
  if (prevBase > 0 && base != prevBase) {
    if (settings.searchForward > 0) LogText("%s", kNoSearchForward);
    if (report != 0) LogText(kBaseChanged, prevBase, base, b.name);
  }

  DDSlot& baseSlot = b.dd[base];
  baseSlot.baseMark = 1;
  baseSlot.status = kAmbReset;
  baseSlot.wasBase = 1;
  b.prns[0] = base;
  b.satCount = 1;

  std::int32_t list[kMaxChannels];
  const std::int32_t n =
      GetSatsAboveMask(b, settings.elevMask, base, 0, list, report, settings.useGlonass);
  if (n == 0) return failure.Format(kNoOtherSats, b.name), kBaseAlone;
  const double recentLimit = kDropOutIntervals * std::fabs(settings.dataInterval);  // s
  for (std::int32_t i = 0; i < n && b.satCount < kMaxChannels; ++i) {
    const std::int32_t prn = list[i];
    b.prns[b.satCount++] = prn;
    DDSlot& slot = b.dd[prn];
    slot.wasBase = 0;
    const double dt = std::fabs(FoldHalfWeek(slot.formTime2 - now));  // s since its last DDs
    const bool sameBase = slot.ambBasePrn == base;
    if (InPreviousList(b, prn)) {
      if (sameBase) continue;
      // Referred to the old base: the slip check converts it (or resets it).
      slot.status = kAmbOldBase;
      if (report != 0 && settings.verbose != 0) LogText(kOldBaseReset, prn, b.name);
    } else if (sameBase && dt < recentLimit) {
      slot.status = settings.saveAmb != 0 ? kAmbRising : kAmbReset;
      if (report != 0) LogText(settings.saveAmb != 0 ? kDropSave : kDropReset, prn, dt, b.name);
    } else if (slot.formTime2 == 0.0) {
      slot.status = kAmbRising;
      if (report != 0 && settings.verbose != 0 && settings.writeSlipMsg != 0)
        LogText(kRising, prn, b.name);
    } else {
      slot.status = kAmbReset;
      if (report != 0 && settings.verbose != 0) LogText(kDisappeared, prn, dt, b.name);
    }
  }
  b.valid = 1;
  return kBaseSet;
}

// Base candidates of the baseline ranked by points, best first, into
// `list` (24 entries), `excluded` left out. Returns their number.
std::int32_t CKalmanFilter::RankBaseCandidates(BaselineData& b, std::int32_t* list,
                                               std::int32_t excluded, std::int32_t report) {
  const StationData& master = *b.master;
  const StationData& remote = *b.remote;
  const std::int32_t prevBase = PreviousBase(b);
  const std::int32_t keptStates = KeptStateCount(b, stateCapacity);
  const double lowest = settings.elevMask * kRadiansToDegrees + kBaseElevationMargin;  // degrees
  const double masterLat = master.pos->latitude * kDegreesToRadians;
  const double masterLon = master.pos->longitude * kDegreesToRadians;
  const double remoteLat = remote.pos->latitude * kDegreesToRadians;
  const double remoteLon = remote.pos->longitude * kDegreesToRadians;

  std::int32_t points[kMaxChannels];
  float elevation[kMaxChannels];  // degrees; the ordering compares it in single precision
  std::int32_t count = 0;
  for (int i = 0; i < kMaxChannels && master.prnList[i] != 0 && count < kMaxChannels; ++i) {
    const std::int32_t prn = master.prnList[i];
    if (prn == excluded || prn < 1 || prn > kMaxGpsPrn) continue;
    if (master.obs[prn].gpsEph == nullptr || !InEpochList(remote, prn)) continue;

    double dop = 0.0;
    if (ComputeBaselineDop(b, prn, 0, 1, 1, &dop, nullptr) != 0) {
      LogText("%s", failure.text);
      dop = kBaseDopOnFailure;
    }
    const double e =
        0.5 * (master.comp[prn].elevation + remote.comp[prn].elevation) * kRadiansToDegrees;
    const double rate = 0.5 *
                        (ComputeSatElevRate(master.comp[prn], *master.pos, masterLat, masterLon) +
                         ComputeSatElevRate(remote.comp[prn], *remote.pos, remoteLat, remoteLon)) *
                        kRadiansToDegrees;  // degrees/s
    const double lock = std::fmin(master.obs[prn].l1LockTime, remote.obs[prn].l1LockTime);  // s
    if (e < lowest) continue;

    std::int32_t p = BandPoints(kDopBands, dop) + BandPoints(kElevationBands, e) +
                     (rate >= 0.0 ? kRisingPoints : -kRisingPoints) +
                     (settings.direction != 0 ? BandPoints(kReverseLockBands, lock)
                                              : BandPoints(kForwardLockBands, lock));
    double ambStd = kAmbStdNotLookedUp;
    if (prevBase > 0 && prn != prevBase) {
      const std::int32_t s = FindState(b.keptStateInfo, keptStates, prn, prevBase, b.index);
      if (s < 0) {
        ambStd = kAmbStdNotFound;
        p += kAmbNotFoundPoints;
      } else {
        ambStd = std::sqrt(std::fmax((*b.keptCov)(s, s), 0.0));
        p += BandPoints(kAmbStdBands, ambStd);
      }
    }
    if (settings.verbose != 0) LogText(kCandidate, prn, dop, e, rate, lock, ambStd, p);

    // Insert behind every candidate that is at least as good: more points,
    // or as many and an elevation not lower (in single precision), so that
    // ties keep the master's order.
    const float ef = static_cast<float>(e);
    std::int32_t at = count;
    while (at > 0 && (points[at - 1] < p || (points[at - 1] == p && elevation[at - 1] < ef))) {
      list[at] = list[at - 1];
      points[at] = points[at - 1];
      elevation[at] = elevation[at - 1];
      --at;
    }
    list[at] = prn;
    points[at] = p;
    elevation[at] = ef;
    ++count;
  }
  if (report != 0 && count > 0)
    LogText(kBestBase, b.name, list[0], points[0], static_cast<double>(elevation[0]));
  if (report != 0 && count > 1)
    LogText(kSecondBase, b.name, list[1], points[1], static_cast<double>(elevation[1]));
  return count;
}

double CKalmanFilter::ComputeSatElevRate(const SatComp& sat, const StationPosRecord& station,
                                         double latitude, double longitude) {
  if (latitude == 0.0 && longitude == 0.0) {
    LogText("%s", kZeroPhiLambda);
    return 0.0;
  }
  double d[3];
  SubtractVector3(d, sat.position, station.ecef);
  const double rho = std::sqrt(ScaledDot3(d, 1.0, d));  // m
  if (!(rho > 0.0)) return 0.0;
  const double up[3] = {std::cos(latitude) * std::cos(longitude),
                        std::cos(latitude) * std::sin(longitude), std::sin(latitude)};
  const double sinE = ScaledDot3(up, 1.0 / rho, d);
  const double cos2E = 1.0 - sinE * sinE;
  // At the zenith the elevation has no rate (and rounding may push |sin E|
  // past 1).
  if (!(cos2E > 0.0)) return 0.0;
  // d(sin E)/dt = (up.v) / rho - sin E (d.v) / rho^2 for a fixed station;
  // the second term is the range change, which turns a satellite's rate
  // near its culmination.
  const double rangeRate = ScaledDot3(d, 1.0 / rho, sat.velocity);  // m/s
  return (ScaledDot3(up, 1.0, sat.velocity) - sinE * rangeRate) / (std::sqrt(cos2E) * rho);
}

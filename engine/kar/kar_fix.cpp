// The position-fix object: a due INITEX entry imposed on the float filter
// at its known point K, as a position constraint, as the float ambiguities
// K implies, or as the integers nearest to K (the snap: a widelane snap with
// an L1 snap after it, the ionospheric snap of long baselines, the
// widelane position fix of very long ones, or an L1 snap alone), and the
// host's notification of the fix.
#include <cmath>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_fix.h"
#include "engine/kar/kar_search.h"
#include "engine/kar/kar_tuning.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/math/dms.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"
#include "interface/talvo.h"

namespace {

// Texts of the position fix.
constexpr const char* kNoShortestBaseline = "No shortest baseline";
constexpr const char* kEngaging = "@@@ Engaging position fix for %s";
constexpr const char* kSeparation = "  Separation between the two is %.3lf m";
constexpr const char* kOutOfRange =
    "  FIX rejected due to position out of range. Separation is %.1lf m";
constexpr const char* kOnlyFour =
    "  Only 4 satellites, Snap to integer is not used and ambiguity fix used instead";
constexpr const char* kSnapFailed = "  Snap failed, will try ambiguity fix next";
constexpr const char* kAmbFixFailed = "  Ambiguity fix failed, will try position fix";
constexpr const char* kStandardDeviation = "  Standard deviation is %.4lf m";
constexpr const char* kBaseSatellite = "  Base satellite = %d";
constexpr const char* kNoShortest = "Internal error: NULL baseline handle--no shortest";
constexpr const char* kFewL2 =
    "  Not enough GPS satellites with L2 phase available.  Will do a single frequency snap";
constexpr const char* kVeryLong =
    "  Detected very long baseline (%.1lf km)--doing position based snap";
constexpr const char* kLong = "  Detected long baseline (%.1lf km)--doing dual frequency iono snap";
constexpr const char* kTooFewDual =
    "Too few satellites to perform dual frequency snap--will try single frequency";
constexpr const char* kIonoSnapFailed = "  Will try to fix position since iono-snap failed";
constexpr const char* kNoIono =
    "  Will try to fix position since ionospheric processing not engaged";
constexpr const char* kWidelaneRms = "  Widelane RMS is %0.3lf cycles";
constexpr const char* kHighWidelaneRms =
    "  Dual frequency snap has HIGH widelane RMS (%.3lf cycles)--doing single frequency snap";
constexpr const char* kNoLongL1 = "  Cannot do a single frequency snap on long baseline";
constexpr const char* kVeryLongDone = "  Very long baseline snap succeeded, applying position fix";
constexpr const char* kFromWidelane = "  Snapping from widelane derived position";
constexpr const char* kMissingPrn = "FixPos Error: Missing PRN %d";
constexpr const char* kIonoPrn = " PRN: %d, Nw=%ld, N1=%ld, N2=%ld, Aiono(l1)=%.4lf";
constexpr const char* kIonoSnapRms = "  Iono-Snap RMS is %0.3lf cycles";
constexpr const char* kRmsAbort = "WARNING: RMS %.3lf cycles is extremly large.  Snap aborted";
constexpr const char* kRmsLoosened = "WARNING: RMS %.3lf cycles is very large.  Snap loosened";
constexpr const char* kTooFewSingle = "Too few satellites to perform single frequency snap";
constexpr const char* kL1Rms = "  L1 RMS is %0.3lf cycles";
constexpr const char* kHighL1Rms = "  Snap has high L1 RMS (%.3lf cycles)--performing position fix";
constexpr const char* kL1Done =
    "  L1 snap succeeded with RMS of %.3lf and snap distance of %.4lf m";
constexpr const char* kFewAmbPrns = "Warning: Very few PRNs for for ambiguity fix";
constexpr const char* kAmbFixUsed = "  Ambiguity fix used";
constexpr const char* kPositionLine = "  %s antenna position is %s, %s, %.3lf";
constexpr const char* kNotifyTitle = "Fixed Antenna Position";
constexpr const char* kNotifyText =
    "To:\t%s\n\nTime:\t%.2lf s\nLatitude:\t%s\nLongitude:\t%s\nHeight:\t%.3lf m\n%sSnap:\t%s\n%s";
constexpr const char* kNotifySd = "Std. Dev.:\t%.4lf m\n";
constexpr const char* kNotifyRms = "RMS:\t%.3lf cycles\n";
// Snap kinds kSnapKindFailed .. kSnapKindAmbiguity.
constexpr const char* kSnapKindTexts[] = {"Failed, Position fixed", "None, Position fixed",
                                          "Single frequency",       "Dual frequency",
                                          "Long baseline (DF)",     "Ambiguity fix"};

// Labels of the printed positions.
constexpr const char* kPredicted = "Predicted";
constexpr const char* kFixed = "Fixed";
constexpr const char* kFixedViaPosition = "Fixed via position";
constexpr const char* kAfterUpdate = "After Update";
constexpr const char* kWidelane = "Widelane";
constexpr const char* kLongDf = "Long Baseline DF";
constexpr const char* kIonoSnapLabel = "Iono-Snap";
constexpr const char* kL1Label = "L1";
constexpr const char* kSnapped = "Snapped";
constexpr const char* kAmbiguityFixLabel = "Ambiguity fix";

// Entry descriptions.
constexpr const char* kDescStart = "START";
constexpr const char* kDescEnd = "END";
constexpr const char* kDescTime = "TIME %.1lf";
constexpr const char* kDescStation = "STATION %s";
constexpr const char* kDescSession = "STATIC SESSION #%ld";

// A standard deviation or RMS that the notification leaves out.
constexpr double kNotGiven = -1.0;

constexpr std::size_t kDmsTextSize = 64;       // a line of the notification
constexpr std::size_t kNotifyTextSize = 1024;  // the notification, the "To" text included

// The entry's description for the texts: its kind, with the time, the
// station or the session number where the kind has one.
void DescribeInitex(const InitexEntry& e, char (&label)[kLastErrorSize]) {
  switch (e.kind) {
    case kInitexKindStart:
      FormatErrorText(label, "%s", kDescStart);
      break;
    case kInitexKindEnd:
      FormatErrorText(label, "%s", kDescEnd);
      break;
    case kInitexKindTime:
      FormatErrorText(label, kDescTime, e.time);
      break;
    case kInitexKindStation:
      FormatErrorText(label, kDescStation, e.stationName);
      break;
    case kInitexKindStatic:
      // Counted from 1 in long: the largest session number has a successor.
      FormatErrorText(label, kDescSession, static_cast<long>(e.sessionNumber) + 1);
      break;
    default:
      label[0] = '\0';
      break;
  }
}

bool HasL2(const StationData& s, std::int32_t prn) {
  return std::fabs(s.obs[prn].l2Carrier) > kMinL2Carrier;
}

}  // namespace

KarGeodeticText::KarGeodeticText(const double position[3], const DatumRecord* datum) {
  GeodeticPoint g{0.0, 0.0, 0.0f};
  DatumEcefToGeodetic(position[0], position[1], position[2], &g, datum);
  FormatDms(g.latitude, latitude, sizeof latitude);
  FormatDms(g.longitude, longitude, sizeof longitude);
  height = static_cast<double>(g.height);
}

const DatumRecord* CKarFix::ProcessingDatum() const {
  if (settings.datum != nullptr) return settings.datum;
  return data != nullptr ? data->datums.GetWgs84Datum() : nullptr;
}

void CKarFix::Log(const char* text) const { SendText(text); }

void CKarFix::PrintPosition(const double position[3], const char* label) const {
  const KarGeodeticText g(position, ProcessingDatum());
  char text[kLastErrorSize];
  FormatErrorText(text, kPositionLine, label, g.latitude, g.longitude, g.height);
  Log(text);
}

void CKarFix::NotifyFixedPosition(double time, const char* to, const double position[3], double sd,
                                  std::int32_t snapKind, double rms) const {
  if (hostConfig == nullptr || hostConfig->ShowTextFunc == nullptr) return;
  const KarGeodeticText g(position, ProcessingDatum());
  char sdLine[kDmsTextSize] = "";
  char rmsLine[kDmsTextSize] = "";
  if (sd >= 0.0) FormatErrorText(sdLine, kNotifySd, sd);
  if (rms >= 0.0) FormatErrorText(rmsLine, kNotifyRms, rms);
  const bool known = snapKind >= kSnapKindFailed && snapKind <= kSnapKindAmbiguity;
  const char* kind = known ? kSnapKindTexts[snapKind - kSnapKindFailed] : "";
  char text[kNotifyTextSize];
  FormatErrorText(text, kNotifyText, to, time, g.latitude, g.longitude, g.height, sdLine, kind,
                  rmsLine);
  hostConfig->ShowTextFunc(kNotifyTitle, text, 1u);
}

std::int32_t CKarFix::AmbiguitiesFromPosition(const KarBaseline& block, const OtfEpoch& epoch,
                                              std::int32_t skipL2Missing, const double position[3],
                                              std::int32_t* prns, std::int32_t* integers,
                                              double* values) const {
  const std::int32_t base = block.baseline != nullptr && block.baseline->satCount > 0
                                ? block.baseline->prns[0]
                                : epoch.channels[0].prn;
  if (settings.verbose != 0) {
    char text[kLastErrorSize];
    FormatErrorText(text, kBaseSatellite, base);
    Log(text);
  }
  const bool ionoFree = settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree);
  const std::int32_t channels =
      epoch.satCount < 0 ? 0 : (epoch.satCount < kMaxChannels ? epoch.satCount : kMaxChannels);
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < channels && n < kMaxChannels - 1; ++i) {
    const OtfChannel& ch = epoch.channels[i];
    if (ch.prn < 1 || ch.prn > kMaxGpsPrn || ch.prn == base) continue;
    if (skipL2Missing != 0 && ch.l2Missing != 0) continue;
    const double rho = KarDdRange(epoch, ch, position);
    // KAR's integers solve DD range + (N + DD phase) x wavelength = 0.
    if (values != nullptr)
      values[n] = -(rho / kDdL1Wavelength + (ionoFree ? ch.ddIonoFree : ch.ddL1));
    if (integers != nullptr)
      integers[n] = KarRoundHalfAway(-(rho / epoch.wavelength + ch.ddPrimary));
    prns[n++] = ch.prn;
  }
  return n;
}

KarStatus CKarFix::SolveHeld(KarBaseline& block, std::int32_t noiseModel, std::int32_t n,
                             const std::int32_t* prns, const std::int32_t* n1,
                             const std::int32_t* n2, const double start[3],
                             KarIntersection*& solved) {
  solved = nullptr;
  if (block.intersections == nullptr || intersectionLimit < 1) {
    failure.SetText(kNoShortest);
    return kKarError;
  }
  OtfChannel* channels[kMaxChannels];
  if (FindOtfChannels(fixEpoch, n, prns, nullptr, channels, &failure) != 0) return kKarError;
  // The block describes the solved set: its columns and their base.
  block.basePrn = fixEpoch.channels[0].prn;
  block.prnCount = n;
  for (std::int32_t k = 0; k < kMaxChannels; ++k) block.prns[k] = k < n ? prns[k] : 0;
  block.dof = n - 3;
  block.weightedDof = (n - 3) * fixEpoch.distanceWeight;
  KarIntersection& inter = block.intersections[0];
  inter = KarIntersection{};
  for (std::int32_t k = 0; k < n; ++k) {
    inter.n1[k] = n1[k];
    inter.n2[k] = n2 != nullptr ? n2[k] : 0;
  }
  block.intersectionCount = 0;
  if (IterateIntersection(block, fixEpoch, noiseModel, n, channels, n1, n2, start, inter) != 0)
    return kKarError;
  block.intersectionCount = 1;
  solved = &inter;
  return kKarOk;
}

KarStatus CKarFix::IonoSnap(KarBaseline& block, OtfEpoch& epoch, const double position[3],
                            std::int32_t n, const std::int32_t* prns, const std::int32_t* widelanes,
                            double rmsTol, const char* label) {
  constexpr double f1 = kGpsL1Freq;
  constexpr double f2 = kGpsL2Freq;
  std::int32_t n1[kMaxChannels];
  std::int32_t n2[kMaxChannels];
  char text[kLastErrorSize];
  for (std::int32_t k = 0; k < n; ++k) {
    const OtfChannel* ch = FindOtfChannel(epoch, prns[k], nullptr);
    if (ch == nullptr) {
      failure.Format(kMissingPrn, prns[k]);
      return kKarError;
    }
    // What of the widelane K does not explain is the ionosphere's: the
    // widelane carrier is advanced by I f1 (f2 - f1) / (c f2) cycles for an
    // L1 delay of I m, which the two steps below turn into I f1 (f1 + f2) /
    // (c f2), the term both integers then need.
    const double nwPhase = widelanes[k] + ch->ddPrimary;
    const double a = KarDdRange(epoch, *ch, position) / kWidelaneWavelength + nwPhase;
    const double b = a / (1.0 / f1 - 1.0 / f2);
    const double iono = (f1 + f2) * b / (f1 * f2);
    n1[k] = KarRoundHalfAway(iono - ch->ddL1 + nwPhase * f1 / (f1 - f2));
    n2[k] = KarRoundHalfAway(iono - ch->ddL2 + nwPhase * f2 / (f1 - f2));
    if (settings.verbose != 0) {
      FormatErrorText(text, kIonoPrn, prns[k], static_cast<long>(widelanes[k]),
                      static_cast<long>(n1[k]), static_cast<long>(n2[k]), iono);
      Log(text);
    }
  }
  KarIntersection* solved = nullptr;
  if (SolveHeld(block, kCfgKarL2NoiseIono, n, prns, n1, n2, position, solved) != 0)
    return kKarError;
  PrintPosition(solved->position, kIonoSnapLabel);
  const double rms = solved->rms;
  if (settings.verbose != 0) {
    FormatErrorText(text, kIonoSnapRms, rms);
    Log(text);
  }
  if (!(rms <= kIonoSnapMaxRms)) {
    failure.Format(kRmsAbort, rms);
    return kKarError;
  }
  double ambVariance = kSnapAmbVariance;
  if (rms > rmsTol) {
    FormatErrorText(text, kRmsLoosened, rms);
    Log(text);
    ambVariance = kSnapLoosenedAmbVariance;
  }
  if (CallAmbiguityUpdate(*block.baseline, solved->position, ambVariance, block.baseline->prns[0],
                          n, prns, n1, n2, nullptr) != 0)
    return kKarError;
  NotifyFixedPosition(epoch.time, label, solved->position, kNotGiven, kSnapKindDual, rms);
  return kKarOk;
}

DualSnapResult CKarFix::DualFrequencySnap(KarBaseline& block, double position[3],
                                          const char* label) {
  BaselineData& baseline = *block.baseline;
  const std::int32_t base = baseline.prns[0];
  const double length = EcefDistance(baseline.master->pos->ecef, baseline.remote->pos->ecef);
  char text[kLastErrorSize];
  double rmsTol = kSnapRmsTol;
  bool veryLong = false;
  bool iono = false;
  if (length > kSnapVeryLongBaseline) {
    FormatErrorText(text, kVeryLong, length / kMetresPerKilometre);
    Log(text);
    rmsTol = kSnapVeryLongRmsTol;
    veryLong = true;
  } else if (length > kSnapLongBaseline) {
    FormatErrorText(text, kLong, length / kMetresPerKilometre);
    Log(text);
    rmsTol = kSnapLongRmsTol;
    iono = true;
  }
  block.dualFlag = 1;
  if (FillOtfData(baseline, 1, base, position, fixEpoch) != 0) return kDualSnapFailed;
  std::int32_t prns[kMaxChannels];
  std::int32_t widelanes[kMaxChannels];
  std::int32_t n = AmbiguitiesFromPosition(block, fixEpoch, 1, position, prns, widelanes, nullptr);
  // Against a base without L2 no satellite has a widelane double
  // difference: its missing L2 would shift them all alike, which the held
  // solutions partly absorb and the ionospheric snap turns into integers
  // all one off.
  if (fixEpoch.channels[0].l2Missing != 0) n = 0;
  if (n < kSnapMinSats) {
    failure.SetText(kTooFewDual);
    return kDualSnapFailed;
  }
  if (ComputeNA(block, fixEpoch, base, n, prns) != 0) return kDualSnapFailed;
  if (FillSearchInfo(block, fixEpoch, base, n, prns) != 0) return kDualSnapFailed;
  if (iono) {
    const std::uint32_t model = settings.ionoModel;
    if (model == static_cast<std::uint32_t>(kCfgIonoFree) ||
        (model == static_cast<std::uint32_t>(kCfgIonoRelative) && baseline.relIonoEngaged != 0)) {
      if (IonoSnap(block, fixEpoch, position, n, prns, widelanes, rmsTol, label) == 0)
        return kDualSnapApplied;
      Log(failure.text);
      Log(kIonoSnapFailed);
    } else {
      Log(kNoIono);
    }
    veryLong = true;
  }
  KarIntersection* solved = nullptr;
  if (SolveHeld(block, kCfgKarL2NoiseLow, n, prns, widelanes, nullptr, position, solved) != 0)
    return kDualSnapFailed;
  const double rms = solved->rms;
  if (settings.verbose != 0) {
    PrintPosition(solved->position, kWidelane);
    FormatErrorText(text, kWidelaneRms, rms);
    Log(text);
  }
  if (!(rms < rmsTol)) {
    if (iono) {
      failure.SetText(kNoLongL1);
      return kDualSnapLongFailed;
    }
    failure.Format(kHighWidelaneRms, rms);
    return kDualSnapFailed;
  }
  if (veryLong) {
    if (CallPositionFix(solved->position, kSnapLongBaselineSd) != 0) return kDualSnapFailed;
    Log(kVeryLongDone);
    FormatErrorText(text, kWidelaneRms, rms);
    Log(text);
    FormatErrorText(text, kStandardDeviation, kSnapLongBaselineSd);
    Log(text);
    PrintPosition(solved->position, kLongDf);
    if (settings.verbose != 0) PrintPosition(baseline.remote->pos->ecef, kAfterUpdate);
    NotifyFixedPosition(fixEpoch.time, label, solved->position, kSnapLongBaselineSd, kSnapKindLong,
                        rms);
    return kDualSnapApplied;
  }
  for (int c = 0; c < 3; ++c) position[c] = solved->position[c];
  if (settings.verbose != 0) Log(kFromWidelane);
  return kDualSnapToL1;
}

KarStatus CKarFix::L1Snap(KarBaseline& block, double position[3], const char* label,
                          std::int32_t fromWidelane) {
  BaselineData& baseline = *block.baseline;
  const std::int32_t base = baseline.prns[0];
  block.dualFlag = 0;
  if (FillOtfData(baseline, 0, base, position, fixEpoch) != 0) return kKarError;
  std::int32_t prns[kMaxChannels];
  std::int32_t integers[kMaxChannels];
  const std::int32_t n =
      AmbiguitiesFromPosition(block, fixEpoch, 0, position, prns, integers, nullptr);
  if (n < kSnapMinSats) {
    failure.SetText(kTooFewSingle);
    return kKarError;
  }
  if (ComputeNA(block, fixEpoch, base, n, prns) != 0) return kKarError;
  if (FillSearchInfo(block, fixEpoch, base, n, prns) != 0) return kKarError;
  KarIntersection* solved = nullptr;
  if (SolveHeld(block, kCfgKarL2NoiseLow, n, prns, integers, nullptr, position, solved) != 0)
    return kKarError;
  const double rms = solved->rms;
  char text[kLastErrorSize];
  if (settings.verbose != 0) {
    PrintPosition(solved->position, kL1Label);
    FormatErrorText(text, kL1Rms, rms);
    Log(text);
  }
  if (!(rms <= kSnapRmsTol)) {
    failure.Format(kHighL1Rms, rms);
    return kKarError;
  }
  // How far the snap moved the position it started from.
  FormatErrorText(text, kL1Done, rms, EcefDistance(position, solved->position));
  Log(text);
  PrintPosition(solved->position, kSnapped);
  if (CallAmbiguityUpdate(baseline, solved->position, kSnapAmbVariance, base, n, prns, integers,
                          nullptr, nullptr) != 0)
    return kKarError;
  if (settings.verbose != 0) PrintPosition(baseline.remote->pos->ecef, kAfterUpdate);
  NotifyFixedPosition(fixEpoch.time, label, solved->position, kNotGiven,
                      fromWidelane != 0 ? kSnapKindDual : kSnapKindSingle, rms);
  return kKarOk;
}

SnapResult CKarFix::SnapToInteger(double position[3], const char* label) {
  KarBaseline* block = FindShortestBaseline();
  if (block == nullptr) {
    failure.SetText(kNoShortest);
    return kSnapNoShortest;
  }
  const BaselineData& baseline = *block->baseline;
  const bool dualL2 = settings.dualFrequency != 0 && settings.l2Ambiguity != 0;
  bool dualSnap = false;
  if (dualL2) {
    // Satellites of the baseline, the base and GLONASS included; the GPS
    // ones with L2 at both stations.
    const std::int32_t count = baseline.satCount < kMaxChannels ? baseline.satCount : kMaxChannels;
    std::int32_t withL2 = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t prn = baseline.prns[i];
      if (prn >= 1 && prn <= kMaxGpsPrn && HasL2(*baseline.master, prn) &&
          HasL2(*baseline.remote, prn))
        ++withL2;
    }
    dualSnap = withL2 >= kDualSnapMinGps && withL2 >= kDualSnapGpsShare * count;
    if (!dualSnap) Log(kFewL2);
  }
  std::int32_t fromWidelane = 0;
  if (dualSnap) {
    const DualSnapResult r = DualFrequencySnap(*block, position, label);
    if (r == kDualSnapApplied) return kSnapApplied;
    if (r == kDualSnapToL1) {
      fromWidelane = 1;
    } else {
      Log(failure.text);
      if (r != kDualSnapFailed) return kSnapGaveUp;
    }
  }
  if (L1Snap(*block, position, label, fromWidelane) != 0) {
    Log(failure.text);
    return kSnapGaveUp;
  }
  return kSnapApplied;
}

KarStatus CKarFix::AmbiguityFix(double position[3], const char* label) {
  KarBaseline* block = FindShortestBaseline();
  if (block == nullptr) {
    failure.SetText(kNoShortest);
    return kKarError;
  }
  BaselineData& baseline = *block->baseline;
  const std::int32_t base = baseline.prns[0];
  const std::int32_t dual = settings.dualFrequency != 0 ? 1 : 0;
  block->dualFlag = dual;
  if (FillOtfData(baseline, dual, base, position, fixEpoch) != 0) return kKarError;
  std::int32_t prns[kMaxChannels];
  double values[kMaxChannels];
  std::int32_t n = AmbiguitiesFromPosition(*block, fixEpoch, dual, position, prns, nullptr, values);
  // Ionosphere-free double differences need the base's L2: without it the
  // filter restores none of them.
  if (dual != 0 && settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree) &&
      fixEpoch.channels[0].l2Missing != 0)
    n = 0;
  // With nothing to fix the update would only start the filter again from
  // the code solution, and the fix be reported as made: a failure.
  if (n == 0) {
    failure.SetText(kFewAmbPrns);
    return kKarError;
  }
  if (n < kAmbFixMinSats) Log(kFewAmbPrns);
  if (CallAmbiguityUpdate(baseline, position, kSnapAmbVariance, base, n, prns, nullptr, nullptr,
                          values) != 0)
    return kKarError;
  NotifyFixedPosition(fixEpoch.time, label, baseline.remote->pos->ecef, kAmbFixNotifySd,
                      kSnapKindAmbiguity, kNotGiven);
  if (settings.verbose != 0) PrintPosition(baseline.remote->pos->ecef, kAmbiguityFixLabel);
  Log(kAmbFixUsed);
  return kKarOk;
}

PositionFixResult CKarFix::EngagePositionFix() {
  KarBaseline* block = FindShortestBaseline();
  if (block == nullptr) {
    if (m_MessageFunc != nullptr && data != nullptr)
      m_MessageFunc(data->epochTime, kNoShortestBaseline);
    return kFixRejected;
  }
  InitexEntry* due = FindDueInitex();
  if (due == nullptr) return kFixNoneDue;
  InitexEntry& e = *due;
  char label[kLastErrorSize];
  DescribeInitex(e, label);
  char text[kLastErrorSize];
  FormatErrorText(text, kEngaging, label);
  Log(text);
  BaselineData& baseline = *block->baseline;
  double known[3] = {NAN, NAN, NAN};
  if (CheckKnownPosition(baseline, e, known) != 0) return kFixRejected;
  return ImposeFix(baseline, e, ChooseFixWay(baseline, e), known, label);
}

// The INITEX entry due at this epoch (the rule heads EngagePositionFix),
// null when none is; a start entry of a run without a start time that came
// too late is marked applied on the way.
InitexEntry* CKarFix::FindDueInitex() {
  const ProcSettings& s = settings;
  const bool reverse = s.direction != 0;
  // A start time of 0 or of a week or more means the run has none.
  const bool noStartTime = s.startTime == 0.0 || s.startTime >= kSecondsPerWeek;
  const bool early = data->epochsProcessed < kInitexStartEpochs;
  InitexEntry* taken = nullptr;
  InitexEntry* candidate = nullptr;
  double candidateDt = 0.0;
  const std::int32_t count = s.initexCount < kCfgMaxInitex ? s.initexCount : kCfgMaxInitex;
  for (std::int32_t i = 0; i < count && taken == nullptr; ++i) {
    InitexEntry& e = positionFixes[i];
    if (e.appliedCount != 0) continue;
    if (e.direction == (reverse ? kInitexForwardOnly : kInitexReverseOnly)) continue;
    double dt = TimeDiffWeekWrap(data->epochTime, e.time);
    if (reverse) dt = -dt;
    const bool due = dt >= 0.0 && dt <= e.window;
    if (e.kind == (reverse ? kInitexKindEnd : kInitexKindStart)) {
      if (noStartTime) {
        if (early) {
          taken = &e;
        } else {
          e.appliedCount = 1;  // too late for the run's start: never considered again
        }
      } else if (due && early) {
        taken = &e;
      }
      continue;
    }
    if (due && (candidate == nullptr || dt < candidateDt)) {
      candidate = &e;
      candidateDt = dt;
    }
  }
  return taken != nullptr ? taken : candidate;
}

// K on the processing datum into `known` and its separation from the
// remote's predicted position (both shown with verbose logging). 0, or 1
// when K lies more than kFixMaxSeparation m away (or is not a number), the
// refusal logged.
KarStatus CKarFix::CheckKnownPosition(const BaselineData& baseline, const InitexEntry& e,
                                      double known[3]) {
  const double* remote = baseline.remote->pos->ecef;
  // A datum without an ellipse writes nothing: K stays not a number and
  // the fix is refused as out of range.
  DatumGeodeticToEcef(GeodeticPoint{e.latitude, e.longitude, e.height}, &known[0], &known[1],
                      &known[2], ProcessingDatum());
  const double separation = EcefDistance(known, remote);
  char text[kLastErrorSize];
  if (settings.verbose != 0) {
    PrintPosition(remote, kPredicted);
    PrintPosition(known, kFixed);
    FormatErrorText(text, kSeparation, separation);
    Log(text);
  }
  if (!(separation <= kFixMaxSeparation)) {
    FormatErrorText(text, kOutOfRange, separation);
    Log(text);
    return kKarError;
  }
  return kKarOk;
}

// The way the entry's method asks for (a snap with too few satellites
// becomes the ambiguity fix, logged). Automatic: a tight point under a
// static remote, or a loose point, holds the position. Otherwise the
// ambiguities it implies are fixed: on long baselines (8 km with dual
// frequency, else 4 km), at 0.01 m or less, and also between 0.01 and
// 0.11 m on shorter ones, so the baseline's length does not change the
// choice.
CKarFix::FixWay CKarFix::ChooseFixWay(const BaselineData& baseline, const InitexEntry& e) const {
  const double sigma = e.standardDeviation;  // m
  switch (e.method) {
    case kInitexMethodPosition:
      return FixWay::kPosition;
    case kInitexMethodAmbiguity:
      return FixWay::kAmbiguity;
    case kInitexMethodSnap:
      if (baseline.satCount <= kSnapMinSats) {
        Log(kOnlyFour);
        return FixWay::kAmbiguity;
      }
      return FixWay::kSnap;
    default: {
      const bool isStatic = baseline.remote->kinematic == 0;
      if ((isStatic && sigma < kAutoStaticPositionSigma) || sigma >= kAutoPositionSigma)
        return FixWay::kPosition;
      return FixWay::kAmbiguity;
    }
  }
}

// Imposes K the chosen way: a failed snap falls back on the ambiguity fix
// from K, a failed ambiguity fix on the position fix with the entry's
// standard deviation. An applied entry counts once with the epoch time
// (the EngagePositionFix results); a failed position fix: kFixRejected.
PositionFixResult CKarFix::ImposeFix(BaselineData& baseline, InitexEntry& e, FixWay way,
                                     double known[3], const char* label) {
  const double sigma = e.standardDeviation;  // m
  const double start[3] = {known[0], known[1], known[2]};
  if (way == FixWay::kSnap) {
    if (SnapToInteger(known, label) == 0) {
      e.appliedCount += 1;
      e.appliedTime = data->epochTime;
      return kFixSnapApplied;
    }
    Log(failure.text);
    Log(kSnapFailed);
    for (int c = 0; c < 3; ++c) known[c] = start[c];
    way = FixWay::kAmbiguity;
  }
  if (way == FixWay::kAmbiguity) {
    if (AmbiguityFix(known, label) == 0) {
      e.appliedCount += 1;
      e.appliedTime = data->epochTime;
      return kFixSnapApplied;
    }
    Log(failure.text);
    Log(kAmbFixFailed);
  }
  if (CallPositionFix(known, sigma) != 0) {
    Log(failure.text);
    return kFixRejected;
  }
  PrintPosition(known, kFixedViaPosition);
  char text[kLastErrorSize];
  FormatErrorText(text, kStandardDeviation, sigma);
  Log(text);
  if (settings.verbose != 0) PrintPosition(baseline.remote->pos->ecef, kAfterUpdate);
  e.appliedCount += 1;
  e.appliedTime = data->epochTime;
  NotifyFixedPosition(data->epochTime, label, baseline.remote->pos->ecef, sigma,
                      e.method == kInitexMethodSnap ? kSnapKindFailed : kSnapKindNone, kNotGiven);
  return kFixPositionApplied;
}

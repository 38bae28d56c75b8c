// The KAR result tests and restore: whether the best intersection of an
// attempt can be trusted, and, when it can, its integers put into the float
// filter at the earliest buffered epoch from which they hold, the station
// files rewound there so that the epoch road processes the later epochs
// again with the ambiguities fixed.
#include <cmath>
#include <cstdint>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_search.h"
#include "engine/kar/kar_tuning.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the result tests.
constexpr const char* kIonoError = "  Ionospheric error was %.2lf ppm at search distance";
constexpr const char* kStricter =
    "  Using stricter reliability because fewer satellites on longer distance";
constexpr const char* kTolerances =
    "  Time tol is %.1lf s, RmsTol is %.4lf cycles, RelTol is %.1lf, FFSepTol is %.2lf m";
constexpr const char* kFiveSatFailed = "  5 satellite time test failed";
constexpr const char* kUsedEpochs = "  Used %d out of %d epochs (%d skipped due to long distance)";
constexpr const char* kSkippedEpochs =
    "  Skipped %d epochs or %.1lf %% due to long distance (used %d epochs or %.1lf %%)";
constexpr const char* kKarUsed =
    "  KAR used %.1lf s (%s) with average of %.1lf sats over average distance of %.1lf km";
constexpr const char* kRmsIs =
    "  RMS is %.4lf cycles (%s), Reliability is %s (%s), Float/fixed sep. is %.2lf m (%s)";
constexpr const char* kHighNoise =
    "  Detected very high noise (Rms is %.2lf cycles), KAR restarting";
constexpr const char* kFailedTests =
    "  KAR failed %d out of %d tests, will try again in %.1lf seconds";
constexpr const char* kSearchedAt =
    "  KAR used the %s noise model and searched at a distance of %.1lf km";
constexpr const char* kIonoRejected =
    "  Best solution had ionospheric error (%.2lf ppm) larger than tolerance (%.2lf "
    "ppm)--solution rejected";
constexpr const char* kPassed = "  KAR passed all tests, going back to engage fix";
constexpr const char* kNoReliability = "N/A";
constexpr const char* kReliabilityFormat = "%.1lf";

// Texts of the restore.
constexpr const char* kNoBuffer = "Data array not allcoated";
constexpr const char* kRestoreDopFailed = "Failure computing DOP in KAR restore";
constexpr const char* kRestoreDopLarge = "KAR restore stopped becasue DOP is too large at %.2lf";
constexpr const char* kNoMatch = "Internal error: cannot match lists in Restore function";
constexpr const char* kRestoreTime = "  Restore time is %.1lf out of %.1lf seconds";
constexpr const char* kRestoringTwo =
    "  Restoring PRN %2d with N1=%8d, N2=%8d, AmbPPM=%5.2lf on baseline %s";
constexpr const char* kRestoringOne = "  Restoring PRN %d with N1=%d on baseline %s";
constexpr const char* kPrematureEnd = "Pre-mature end of file in restore otf solution";
constexpr const char* kRestoring =
    "  Restoring %d out of %d satellites %.1lf sec after loss of lock (DD_DOP is %.1lf)";
constexpr const char* kTooFewAfter = "Too few satellites after restoring epoch";
constexpr const char* kBaseChange = "Unallowed base change in KAR restore";
constexpr const char* kNoStart = "Internal error: CxStart not set in KAR restore";
constexpr const char* kPrnMissing =
    "  Warning: Prn %d missing from baseline %s during KAR restoration";
constexpr const char* kDataErrors =
    "$$$ Data errors detected after KAR restoration.  Problems may develop";
constexpr const char* kSuccess = "KAR success!";
constexpr const char* kSuccessSent = "  KAR success!";
constexpr const char* kWidelaneOnly =
    "  KAR cannot restore the widelane integers of the LOW noise model";

// Restore kinds of RestorePrnAmbiguity: the L1 integer on the processing
// model's terms, and the L1 and L2 integers of the two-frequency restore.
constexpr std::int32_t kRestoreKindL1 = 0;
constexpr std::int32_t kRestoreKindL1L2 = 2;
// Passes over the restored epoch: each re-linearises about the state the
// last one left, all from the same predicted covariance.
constexpr int kRestorePasses = 3;
// The line-up's common epoch (LineUpEpoch's kLineUpCommon, which this
// library cannot include).
constexpr int kEpochLinedUp = 1;

// The reliability tolerance that grows with the best separation (m) from
// the default 1.5: flat up to `low`, rising to 2.0 at `high`, then 1 per
// metre.
double SeparationRelTol(double separation, bool dual) {
  const double low = dual ? kKarRelSepLowDual : kKarRelSepLowSingle;
  const double high = dual ? kKarRelSepHighDual : kKarRelSepHighSingle;
  if (separation < low) return kKarDefaultRelTol;
  if (separation <= high)
    return kKarDefaultRelTol +
           (separation - low) * (kKarRelTolAtHigh - kKarDefaultRelTol) / (high - low);
  return kKarRelTolAtHigh + (separation - high);
}

}  // namespace

// Settings: those of the attempt's frequencies (KAR_RMS_TOL, KAR_REL_TOL,
// KAR_SEP_TOL, KAR_STRICT_TOL, KAR_FAST, IONO_PPM_TOL and the driver's
// gates). Times in s, RMS in cycles of the search wavelength.
// No test passes on a value that is not a number.
//
// The four result tests of the block's best intersection (the first of
// the list, the second the next one):
//   time: time used >= min(minTime, addTime + 45 s with L2, + 120 s on
//     L1); with L2 also failed by fewer than 5.5 satellites on average
//     within addTime + 60 s of data and addTime + 180 s of the attempt,
//     unless both KAR_FAST values are on;
//   RMS: best RMS <= KAR_RMS_TOL (0.04 strict with KAR_REFINE, 0.0475
//     strict, 0.05 with KAR_REFINE alone);
//   reliability (two or more intersections): second RMS / best RMS >=
//     KAR_REL_TOL, whose default 1.5 grows with the best separation s
//     (m): 1.5 up to 0.25 (L1: 0.2), then 2/3 (L1: 5/3) per m up to 2.0
//     at 1.0 (L1: 0.5), then 1 per m; at least 1.75 under 5.5 km on
//     average; + 0.5 strict, + 0.5 more with L2, strict, fast KAR off,
//     fewer than 5.5 satellites and an average distance beyond the larger
//     of 15 km and half the L2 KAR_USE_DIST limit;
//   separation: best separation <= KAR_SEP_TOL.
// The reports are sent; the last text stays in the failure record.
// 0 every test passed ("  KAR passed all tests, going back to engage
// fix"); 1 a test failed ("  KAR failed %d out of %d tests, will try
// again in %.1lf seconds"), an IONO solution beyond IONO_PPM_TOL at more
// than 5 km, or no intersection; 2 very high noise (L2, the time test
// passed, RMS above 4 x its tolerance): the newest epoch's L1 slip counters lowered by one
// so that the next searches start from new data.
KarTestResult CKar::TestResult(KarBaseline& block, double minTime, double addTime,
                               std::int32_t noiseModel) {
  if (data == nullptr || block.intersections == nullptr || block.intersectionCount < 1) {
    failure.Format(kFailedTests, kKarResultTests, kKarResultTests, searchInterval);
    return kKarTestsFailed;
  }
  const bool verbose = settings.verbose != 0;
  const bool dual = block.dualFlag != 0;
  const bool iono = dual && noiseModel == kCfgKarL2NoiseIono;
  const bool fastOn = settings.karFast[0] != 0;
  const KarIntersection& best = block.intersections[0];
  char text[kLastErrorSize];

  // The ionospheric RMS of an IONO solution, before the tests.
  if (iono && verbose) {
    FormatErrorText(text, kIonoError, best.ionoRms);
    SendText(text);
  }
  // Every test passes until it fails.
  block.timeTest = block.rmsTest = block.reliabilityTest = block.separationTest = 1;

  // Time; with L2 five satellites need more of it.
  const double timeTol = std::fmin(minTime, addTime + (dual ? kKarTimeTolDual : kKarTimeTolSingle));
  if (!(block.timeUsed >= timeTol)) block.timeTest = 0;
  bool fiveSatFailed = false;
  const double sinceEngaged = std::fabs(TimeDiffWeekWrap(data->epochTime, block.engageTime));
  if (dual && block.avgSatellites < kKarFewSats && block.timeUsed < addTime + kKarFewSatsData &&
      sinceEngaged < addTime + kKarFewSatsAttempt &&
      !(settings.karFast[1] != 0 && settings.karFast[2] != 0)) {
    block.timeTest = 0;
    fiveSatFailed = true;
  }

  // RMS (single-precision settings compare as promoted).
  const double bestRms = best.rms;
  block.bestRms = bestRms;
  double rmsTol = static_cast<double>(settings.karRmsTol);
  if (settings.karStrictTol[1] != 0) {
    rmsTol = settings.karRefine != 0 ? kKarStrictRefineRmsTol : kKarStrictRmsTol;
  } else if (settings.karRefine != 0) {
    rmsTol = kKarRefineRmsTol;
  }
  if (!(bestRms <= rmsTol)) block.rmsTest = 0;

  // Reliability: best 0 under a second above 0 is infinitely reliable,
  // both 0 (0 / 0) is not a number and fails.
  const bool twoOrMore = block.intersectionCount >= 2;
  block.reliability = -1.0;
  FormatErrorText(block.reliabilityText, "%s", kNoReliability);
  if (twoOrMore) {
    block.reliability = block.intersections[1].rms / bestRms;
    FormatErrorText(block.reliabilityText, kReliabilityFormat, block.reliability);
  }

  // The reliability's tolerance, from the separation and the settings.
  const double separation = best.separation;
  double relTol = static_cast<double>(settings.karRelTol);
  if (settings.karRelTol == static_cast<float>(kKarDefaultRelTol))
    relTol = SeparationRelTol(separation, dual);
  if (block.avgDistance < kKarShortAvgKm && relTol < kKarShortMinRelTol)
    relTol = kKarShortMinRelTol;
  if (settings.karStrictTol[0] != 0) relTol += kKarStrictRelAdd;
  if (dual && settings.karStrictTol[0] != 0 && !fastOn && block.avgSatellites < kKarFewSats &&
      settings.karUseDist != 0 &&
      block.avgDistance > std::fmax(kKarStrictMinKm, 0.5 * settings.karUseDistValues[1])) {
    if (verbose) SendText(kStricter);
    relTol += kKarStrictRelAdd;
  }
  if (twoOrMore && !(block.reliability >= relTol)) block.reliabilityTest = 0;

  // Separation.
  const double sepTol = static_cast<double>(settings.karSepTol);
  if (!(separation <= sepTol)) block.separationTest = 0;
  block.separation = separation;

  // Reports.
  if (verbose) {
    FormatErrorText(text, kTolerances, timeTol, rmsTol, relTol, sepTol);
    SendText(text);
    if (fiveSatFailed) SendText(kFiveSatFailed);
    FormatErrorText(text, kUsedEpochs, block.epochsUsed, block.epochsBuffered, block.epochsSkipped);
    SendText(text);
  } else if (block.epochsSkipped * 4 > block.epochsUsed && block.epochsBuffered > 0) {
    const double buffered = static_cast<double>(block.epochsBuffered);
    FormatErrorText(text, kSkippedEpochs, block.epochsSkipped,
                    block.epochsSkipped * 100.0 / buffered, block.epochsUsed,
                    block.epochsUsed * 100.0 / buffered);
    SendText(text);
  }
  FormatErrorText(text, kKarUsed, block.timeUsed, PassFailText(block.timeTest), block.avgSatellites,
                  block.avgDistance);
  SendText(text);
  FormatErrorText(text, kRmsIs, bestRms, PassFailText(block.rmsTest), block.reliabilityText,
                  PassFailText(block.reliabilityTest), separation,
                  PassFailText(block.separationTest));
  SendText(text);

  block.tested = 1;

  // Very high noise: the newest epoch no longer matches the older ones.
  if (dual && bestRms > kKarHighNoiseFactor * rmsTol && block.timeTest != 0) {
    if (block.epochs != nullptr && block.epochsBuffered > 0) {
      OtfEpoch& newest = block.epochs[block.epochsBuffered - 1];
      for (std::int32_t i = 0; i < KarChannelCount(newest.satCount); ++i)
        --newest.channels[i].l1Slips;
    }
    failure.Format(kHighNoise, bestRms);
    return kKarHighNoise;
  }

  const std::int32_t failed = kKarResultTests - block.timeTest - block.rmsTest -
                              block.reliabilityTest - block.separationTest;
  if (failed != 0) {
    failure.Format(kFailedTests, failed, kKarResultTests, searchInterval);
    return kKarTestsFailed;
  }

  // Passed: with L2 the model searched, then the IONO solution's ppm
  // test on longer baselines.
  if (dual && !verbose) {
    FormatErrorText(text, kSearchedAt, GetNoiseModelName(noiseModel), block.searchDistance);
    SendText(text);
  }
  if (iono && block.searchDistance > kKarIonoTestKm) {
    if (!(best.ionoRms <= settings.ionoPpmTol)) {
      failure.Format(kIonoRejected, best.ionoRms, settings.ionoPpmTol);
      return kKarTestsFailed;
    }
    if (!verbose) {
      FormatErrorText(text, kIonoError, best.ionoRms);
      SendText(text);
    }
  }
  failure.SetText(kPassed);
  return kKarTestsPassed;
}

// The restore epoch: walking back from the newest buffered epoch with
// the list (starting as the n `prns`, base `basePrn` left out), the
// oldest epoch before which none of these stops: another base; with
// ISSUE_KAR_DOP a stored DD_DOP above its threshold; fewer than 4 PRNs of
// the list present (GPS; with L2 without L2-missing channels); fewer than
// 4 of them with the newest epoch's L1 slip counter (`l2Check`: also the
// L2 counter and L2 in both); the DD_DOP of those (failing: "Failure
// computing DOP in KAR restore" sent) above KAR_MAX_DOP; a span of more
// epochs than the update used. Each accepted epoch's matching PRNs
// become the list. Returns the epoch's slot, its list in `list` (24) and
// `count`; -1 without a buffer.
std::int32_t CKar::FindRestoreEpoch(KarBaseline& block, std::int32_t basePrn, std::int32_t n,
                                    const std::int32_t* prns, std::int32_t l2Check,
                                    std::int32_t* list, std::int32_t* count) {
  *count = 0;
  if (block.epochs == nullptr || block.epochsBuffered < 1 || block.epochsBuffered > epochCapacity ||
      block.baseline == nullptr || prns == nullptr)
    return -1;
  const bool dual = block.dualFlag != 0;
  const bool checkL2 = l2Check != 0;
  const std::int32_t newestIndex = block.epochsBuffered - 1;
  OtfEpoch& newest = block.epochs[newestIndex];
  std::int32_t m = KarChannelCount(n);
  for (std::int32_t i = 0; i < m; ++i) list[i] = prns[i];
  std::int32_t restore = newestIndex;
  std::int32_t kept[kMaxChannels];
  for (std::int32_t k = newestIndex - 1; k >= 0; --k) {
    OtfEpoch& e = block.epochs[k];
    if (e.channels[0].prn != basePrn) break;
    if (settings.issueKarDop != 0 && e.ddDop > settings.issueKarDopValue) break;
    std::int32_t present = 0;
    std::int32_t keptCount = 0;
    for (std::int32_t i = 0; i < m; ++i) {
      const OtfChannel* ch = FindOtfChannel(e, list[i], nullptr);
      if (ch == nullptr || ch->prn > kMaxGpsPrn || (dual && ch->l2Missing != 0)) continue;
      ++present;
      // Only a satellite without a slip since this epoch keeps the
      // newest epoch's integer.
      const OtfChannel* latest = FindOtfChannel(newest, list[i], nullptr);
      if (latest == nullptr || ch->l1Slips != latest->l1Slips) continue;
      if (checkL2 &&
          (ch->l2Slips != latest->l2Slips || ch->l2Missing != 0 || latest->l2Missing != 0))
        continue;
      kept[keptCount++] = list[i];
    }
    if (present < kKarRestoreMinSats || keptCount < kKarRestoreMinSats) break;
    double dop = 0.0;
    if (filter == nullptr ||
        filter->ComputeDop(*block.baseline, basePrn, keptCount, kept, 1, &dop, nullptr) != 0) {
      SendText(kRestoreDopFailed);
      break;
    }
    if (!(dop <= static_cast<double>(settings.karMaxDop))) {
      if (settings.verbose != 0) {
        char text[kLastErrorSize];
        FormatErrorText(text, kRestoreDopLarge, dop);
        SendText(text);
      }
      break;
    }
    if (newestIndex - k + 1 > block.epochsUsed) break;
    restore = k;
    m = keptCount;
    for (std::int32_t i = 0; i < m; ++i) list[i] = kept[i];
  }
  *count = m;
  return restore;
}

// Puts the best intersection's integers into the float filter: the
// restore epoch (FindRestoreEpoch; with L2, IONO and the iono-free model
// or an engaged relative model the two-frequency restore), the station
// files rewound to it and the epoch read again, the stored remote and
// satellite positions put back and the satellites computed again, the
// filter started there with base `basePrn`, each restored ambiguity's
// predicted variance `ambVariance` (m^2), three update passes and the
// residual tests. The epochs after it are then read and processed again.
// 0 restored ("KAR success!", sent as "  KAR success!"); 1 failed before
// the filter was touched (an L2 attempt under LOW, whose integers are
// widelane ones, is never restored) or after its residual tests ("$$$
// Data errors detected after KAR restoration.  Problems may develop"); 2
// the filter is no longer usable, or the rewind or the re-read failed
// (files back where they were, the run going on after the newest epoch):
// a reset is to be asked for. The reason stays in the failure record.
// Fewer than 4 or more than 23 PRNs, or a PRN the intersections do not hold: 1 with
// "Internal error: cannot match lists in Restore function".
KarRestoreResult CKar::Restore(KarBaseline& block, std::int32_t noiseModel, std::int32_t basePrn,
                               std::int32_t n, const std::int32_t* prns, double ambVariance) {
  // Fewer than four PRNs would restart the filter on too few integers (none
  // at all with 0) and still answer success.
  if (data == nullptr || filter == nullptr || block.baseline == nullptr ||
      block.intersections == nullptr || block.intersectionCount < 1 || n < kKarRestoreMinSats ||
      n >= kMaxChannels || prns == nullptr) {
    failure.SetText(kNoMatch);
    return kKarNotRestored;
  }
  BaselineData& baseline = *block.baseline;
  const bool dual = block.dualFlag != 0;
  // An L2 attempt under LOW keeps widelane integers (nothing converts
  // them); taken as L1 integers they would fix the filter on wrong values.
  if (dual && noiseModel == kCfgKarL2NoiseLow) {
    failure.SetText(kWidelaneOnly);
    return kKarNotRestored;
  }
  // The two-frequency restore fixes L1 and L2 integers of an IONO
  // solution where the processing models the ionosphere.
  const bool ionoFree = settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoFree);
  const bool relative = settings.ionoModel == static_cast<std::uint32_t>(kCfgIonoRelative) &&
                        baseline.relIonoEngaged != 0;
  KarRestoreList restore{};
  restore.twoFrequency = dual && noiseModel == kCfgKarL2NoiseIono && (ionoFree || relative);
  const std::int32_t l2Check = ionoFree || restore.twoFrequency ? 1 : 0;

  const std::int32_t slot = ListRestorePrns(block, basePrn, n, prns, l2Check, restore);
  if (slot < 0) return kKarNotRestored;
  OtfEpoch& epoch = block.epochs[slot];
  MeasureRestoreSpan(block, basePrn, restore, epoch);
  if (settings.verbose != 0) ReportRestoreIntegers(block, restore, epoch);
  if (RereadRestoreEpoch(epoch) != 0) return kKarRestoreBroke;
  char text[kLastErrorSize];
  FormatErrorText(text, kRestoring, restore.count + 1, n + 1, block.timeSkipped,
                  block.restoreDdDop);
  SendText(text);
  PutBackRestoreSatellites(baseline, epoch);
  if (filter->GetMaxSatsAboveMask() < kKarRestoreMinSats) {
    failure.SetText(kTooFewAfter);
    return kKarRestoreBroke;
  }
  // The GLONASS-GPS time offset is kept across the filter's restart.
  const double offset = filter->TimeOffset();
  const double offsetVariance = filter->GetTimeOffsetVariance();
  if (RestartFilterAtBase(baseline, basePrn) != 0) return kKarRestoreBroke;
  filter->PredictFromStart();
  PutInRestoredIntegers(block, restore, basePrn, ambVariance);
  filter->RestoreTimeOffset(offset, offsetVariance);
  if (UpdateRestoredFilter() != 0) return kKarRestoreBroke;

  block.restored = 1;
  block.restoreTime = data->epochTime;
  block.restoreWeek = data->week;
  data->restartCount = 0;
  failure.SetText(kSuccess);
  SendText(kSuccessSent);
  return kKarRestored;
}

// The restore epoch (FindRestoreEpoch) and its PRNs into `restore` and the
// block's restore list, with each PRN's column of the intersections. The
// slot of the restore epoch, or -1 with "Data array not allcoated" without
// a buffer, or the no-match text when a PRN is not among those given or
// those the intersections hold.
std::int32_t CKar::ListRestorePrns(KarBaseline& block, std::int32_t basePrn, std::int32_t n,
                                   const std::int32_t* prns, std::int32_t l2Check,
                                   KarRestoreList& restore) {
  std::int32_t* list = restore.prns;
  const std::int32_t slot =
      FindRestoreEpoch(block, basePrn, n, prns, l2Check, list, &restore.count);
  if (slot < 0) {
    failure.SetText(kNoBuffer);
    return -1;
  }
  const std::int32_t count = restore.count;
  block.restorePrnCount = count;
  for (std::int32_t i = 0; i < kMaxChannels; ++i) block.restorePrns[i] = i < count ? list[i] : 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t given = FindPrnInList(list[i], prns, n, 0);
    restore.columns[i] = FindPrnInList(list[i], block.prns, KarChannelCount(block.prnCount), 0);
    if (given < 0 || restore.columns[i] < 0) {
      failure.SetText(kNoMatch);
      return -1;
    }
  }
  return slot;
}

// The restore's figures for its records: the correlated DD DOP of the
// restored PRNs (kKarFailedDop, its reason sent, when it cannot be formed),
// the time skipped from the engagement to the restore epoch and the span
// from it to the newest buffered epoch (s).
void CKar::MeasureRestoreSpan(KarBaseline& block, std::int32_t basePrn,
                              const KarRestoreList& restore, const OtfEpoch& epoch) {
  const OtfEpoch& newest = block.epochs[block.epochsBuffered - 1];
  if (filter->ComputeDop(*block.baseline, basePrn, restore.count, restore.prns, 1,
                         &block.restoreDdDop, nullptr) != 0) {
    SendText(failure.text);
    block.restoreDdDop = kKarFailedDop;
  }
  block.timeSkipped = std::fabs(TimeDiffWeekWrap(epoch.time, block.engageTime));
  block.restoreSpan = std::fabs(TimeDiffWeekWrap(newest.time, epoch.time));
}

// Sends, for verbose logging, the restore's time span and each restored
// PRN's integers of the best intersection (with the two-frequency restore
// also N2 and the satellite's ionospheric delay in ppm).
void CKar::ReportRestoreIntegers(KarBaseline& block, const KarRestoreList& restore,
                                 OtfEpoch& epoch) {
  const KarIntersection& best = block.intersections[0];
  const OtfEpoch& newest = block.epochs[block.epochsBuffered - 1];
  const char* name = block.baseline->name;
  char text[kLastErrorSize];
  FormatErrorText(text, kRestoreTime, block.restoreSpan,
                  std::fabs(TimeDiffWeekWrap(newest.time, block.engageTime)));
  SendText(text);
  for (std::int32_t i = 0; i < restore.count; ++i) {
    const std::int32_t prn = restore.prns[i];
    const std::int32_t n1 = best.n1[restore.columns[i]];
    const std::int32_t n2 = best.n2[restore.columns[i]];
    if (restore.twoFrequency) {
      FormatErrorText(text, kRestoringTwo, prn, n1, n2, SatelliteIonoPpm(epoch, prn, n1, n2), name);
    } else {
      FormatErrorText(text, kRestoringOne, prn, n1, name);
    }
    SendText(text);
  }
}

// The station files moved back to the restore epoch and the epoch read
// again. When either fails the files go back where they were: the run goes
// on after the newest epoch, under a reset since the epoch's data are gone.
// 0, or 1 with the reason in the failure record.
KarStatus CKar::RereadRestoreEpoch(const OtfEpoch& epoch) {
  std::int64_t current[kFilePositionSlots] = {};
  if (epochServices.saveFilePositions != nullptr)
    epochServices.saveFilePositions(*data, settings.direction, current);
  bool reread = false;
  if (epochServices.restoreFilePositions == nullptr || epochServices.readEpoch == nullptr) {
    failure.SetText(kPrematureEnd);
  } else if (epochServices.restoreFilePositions(*data, settings.direction, epoch.filePositions) !=
             0) {
    failure.SetText(GetLastErrorText());
  } else {
    int lineUp = epochServices.readEpoch(epochServices.run, 1);
    while (lineUp == 0) lineUp = epochServices.readEpoch(epochServices.run, 0);
    reread = lineUp == kEpochLinedUp;
    if (!reread) failure.SetText(kPrematureEnd);
  }
  if (reread) return kKarOk;
  if (epochServices.restoreFilePositions != nullptr)
    epochServices.restoreFilePositions(*data, settings.direction, current);
  return kKarError;
}

// The stored remote position and satellite positions of the restore epoch
// put back, carried to the corrected time of the epoch read again (a
// satellite the epoch did not hold is left uncomputed), then the
// satellites computed again from them.
void CKar::PutBackRestoreSatellites(BaselineData& baseline, OtfEpoch& epoch) {
  const double dt = TimeDiffWeekWrap(data->correctedTime, epoch.correctedTime);
  filter->PredictStationPos(*baseline.remote->pos, data->correctedTime, epoch.correctedTime,
                            epoch.remotePos, epoch.remoteVel);
  for (std::int32_t i = 0; i < KarChannelCount(baseline.satCount); ++i) {
    const std::int32_t prn = baseline.prns[i];
    if (prn < 1 || prn >= kPrnSlots) continue;
    SatComp& master = baseline.master->comp[prn];
    SatComp& remote = baseline.remote->comp[prn];
    const OtfChannel* ch = FindOtfChannel(epoch, prn, nullptr);
    if (ch == nullptr) {
      master.computed = 0;
      remote.computed = 0;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      master.position[k] = ch->satPosMaster[k] + dt * ch->satVelMaster[k];
      master.velocity[k] = ch->satVelMaster[k];
      remote.position[k] = ch->satPosRemote[k] + dt * ch->satVelRemote[k];
      remote.velocity[k] = ch->satVelRemote[k];
    }
  }
  if (epochServices.computeSatellites != nullptr)
    epochServices.computeSatellites(epochServices.run);
}

// The filter started again at the restore epoch with base `basePrn`: the
// start covariance, every baseline's double differences and last-epoch
// list cleared (the base first in it), the epoch set up and the start
// solved by least squares. 0, or 1 when the set-up or the start fails or
// the base did not stay first (the reason in the failure record).
KarStatus CKar::RestartFilterAtBase(const BaselineData& baseline, std::int32_t basePrn) {
  filter->InitCovariance(kStartPositionVariance, kStartVelocityVariance, kStartTimeOffsetVariance,
                         kStartAmbiguityVariance);
  for (std::int32_t b = 0; b < data->baselineCount; ++b) {
    BaselineData& bl = data->baselines[b];
    for (std::int32_t p = 0; p < kPrnSlots; ++p) {
      bl.dd[p] = DDSlot{};
      bl.ddLast[p] = DDSlot{};
    }
    bl.prevValid = 0;
    bl.prevPrns[0] = basePrn;
  }
  if (filter->SetupEpoch(0, basePrn) != 0) return kKarError;
  if (baseline.satCount < 1 || baseline.prns[0] != basePrn) {
    failure.SetText(kBaseChange);
    return kKarError;
  }
  if (filter->InitializeFromLsq(nullptr) != 0) return kKarError;
  if ((filter->Validity() & kCxStartValid) == 0) {
    failure.SetText(kNoStart);
    return kKarError;
  }
  return kKarOk;
}

// The best intersection's integers of the restored PRNs into the filter,
// each with the tiny predicted variance `ambVariance` (m^2); a PRN the
// epoch no longer lists, or one the filter refuses, is reported and left
// out.
void CKar::PutInRestoredIntegers(KarBaseline& block, const KarRestoreList& restore,
                                 std::int32_t basePrn, double ambVariance) {
  BaselineData& baseline = *block.baseline;
  const KarIntersection& best = block.intersections[0];
  const std::int32_t satCount = KarChannelCount(baseline.satCount);
  char text[kLastErrorSize];
  for (std::int32_t i = 0; i < restore.count; ++i) {
    const std::int32_t prn = restore.prns[i];
    const std::int32_t j = FindPrnInList(prn, baseline.prns, satCount, 1);
    if (j < 0) {
      FormatErrorText(text, kPrnMissing, prn, baseline.name);
      SendText(text);
      continue;
    }
    // A restored ambiguity counts as held long, as every fixed one.
    if (filter->RestorePrnAmbiguity(
            baseline, prn, basePrn, best.n1[restore.columns[i]], best.n2[restore.columns[i]],
            restore.twoFrequency ? kRestoreKindL1L2 : kRestoreKindL1, 1, text) != 0) {
      SendText(text);
      continue;
    }
    const std::int32_t k = baseline.firstAmbState + j;
    if (k >= kFirstAmbiguityState) filter->SetPredictedVariance(k, ambVariance);
  }
}

// The update passes with the integers in, then the residual tests. 0, or
// 1 when an update fails or the residuals fail ("$$$ Data errors detected
// after KAR restoration.  Problems may develop").
KarStatus CKar::UpdateRestoredFilter() {
  const std::uint32_t mask = filter->RepairMask();
  for (int pass = 0; pass < kRestorePasses; ++pass) {
    if (filter->Update(mask, -1, -1) != 0) return kKarError;
  }
  // Residuals that fail after the integers were put in mean the integers
  // do not fit the data: the filter holds them at a tiny variance, so it
  // must not go on with them. Answer as for any failure after the filter
  // was touched, which makes the driver reset it.
  if (filter->TestResiduals(mask, mask, 1) != 0) {
    failure.SetText(kDataErrors);
    return kKarError;
  }
  return kKarOk;
}

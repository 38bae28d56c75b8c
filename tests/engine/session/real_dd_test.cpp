// The epoch set-up and the slip checks on real receivers, judged against
// what is known independently: the published antenna positions and
// physics. After the library's start-up, every common epoch runs what the
// epoch road runs before the filter's update: the line-up, the satellite
// computations, SetupEpoch, ProcessSlipsAndBase (with the relative
// ionospheric model after it) and the end of the epoch. The positions are
// known, so no update is needed; the update's bookkeeping of the listed
// ambiguities (continuing, held against this epoch's base) is done here.
//
// DELF-ZEGV (35 km, static, 30 s, GPS and GLONASS): DD code against the DD
// range at the published positions, the epoch-to-epoch change of the DD
// carrier against that of the DD range, the base satellites and the static
// slip check's alarms against the receivers' lock times.
// The car set jp (5.3 km, kinematic, 1 Hz): the Doppler and lock-time slip
// tests against the DD carrier's agreement with the integrated Doppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/context/engine_library.h"
#include "engine/context/scripted_results.h"
#include "engine/dataset/end_epoch.h"
#include "engine/dataset/station_services.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "engine/filter/filter_tuning.h"
#include "engine/session/session_tuning.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/support/data_skip.h"
#include "tests/support/real_config.h"
#include "tests/support/temp_dir.h"

namespace {

using real_test::RealFolder;

constexpr double kToDeg = 57.29577951308232;  // degrees per rad
constexpr double kLambda = kDdL1Wavelength;   // m, the cycles the carrier DDs count
constexpr int kMaskDegrees = real_test::kElevMaskDegrees;
constexpr double kSameTime = 0.01;  // s: epoch times this close are one
constexpr std::int32_t kNoForcedBase = 0;
constexpr std::int32_t kReport = 1;  // the operations log their messages

double Distance(const double* a, const double* b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

// DD geometric range (m) of satellite s against base b, in the order the
// DD slots hold their differences: (M, b) - (R, b) - ((M, s) - (R, s)),
// each station with the satellite positions computed for it.
double DdRange(const BaselineData& bl, std::int32_t b, std::int32_t s) {
  const StationData& m = *bl.master;
  const StationData& r = *bl.remote;
  const double* pm = m.pos->ecef;
  const double* pr = r.pos->ecef;
  return (Distance(pm, m.comp[b].position) - Distance(pr, r.comp[b].position)) -
         (Distance(pm, m.comp[s].position) - Distance(pr, r.comp[s].position));
}

// The receiver reset the satellite's L1 lock between the two epochs.
bool LockDropped(const StationData& st, std::int32_t prn) {
  const SatObs& now = st.obs[prn];
  const SatObs& prev = st.obsPrev[prn];
  return (now.lockFlags & 1u) != 0 && (prev.lockFlags & 1u) != 0 &&
         now.l1LockTime < prev.l1LockTime;
}
bool AnyLockDrop(const BaselineData& bl, std::int32_t base, std::int32_t prn) {
  return LockDropped(*bl.master, base) || LockDropped(*bl.remote, base) ||
         LockDropped(*bl.master, prn) || LockDropped(*bl.remote, prn) || bl.lockRejects[prn] != 0;
}

struct Stat {
  int n = 0;
  double sum2 = 0.0, worst = 0.0;
  void Add(double v) {
    ++n;
    sum2 += v * v;
    worst = std::max(worst, std::fabs(v));
  }
  double Rms() const { return n > 0 ? std::sqrt(sum2 / n) : 0.0; }
};

// What the filter told during the epochs: the slip messages counted by
// their words.
struct Messages {
  int staticSlip = 0, staticL2 = 0, dopplerL1 = 0, lockAndDoppler = 0, lockOnly = 0, inserted = 0;
  int recomputeFailed = 0, baseSlip = 0;
};
Messages g_msg;

bool StartsWith(const char* text, const char* head) {
  return std::strncmp(text, head, std::strlen(head)) == 0;
}
bool Contains(const char* text, const char* piece) { return std::strstr(text, piece) != nullptr; }

void CaptureFilterMessage(double, const char* text) {
  Messages& m = g_msg;
  if (StartsWith(text, "Static cycle slip")) {
    ++m.staticSlip;
  } else if (StartsWith(text, "Static L2 cycle slip")) {
    ++m.staticL2;
  } else if (StartsWith(text, "Doppler L1 cycle slip")) {
    ++m.dopplerL1;
  } else if (Contains(text, "Locktime and doppler cycle slip")) {
    ++m.lockAndDoppler;
  } else if (Contains(text, "Locktime cycle slip")) {
    ++m.lockOnly;
  } else if (StartsWith(text, "Inserted L1 cycle slip")) {
    ++m.inserted;
  } else if (StartsWith(text, "Failure computing satellite position for previous epoch")) {
    ++m.recomputeFailed;
  } else if (StartsWith(text, "Cycle slip detected on base satellite")) {
    ++m.baseSlip;
  }
}

// The start keeps the configured positions: a station with a published
// position stays there, the car keeps its file's position (no update
// moves it, and the slip tests need no better).
std::int32_t StartAtKnownPosition(EngineContext&, double* caRms) {
  *caRms = 0.0;
  return 0;
}

// The previous epoch of a satellite pair, as this test saw it.
struct PairHistory {
  double time = -1.0;  // s of week, -1 none
  std::int32_t base = 0;
  std::int32_t l1Slips = 0;
  double carrier = 0.0;  // cycles, primary DD
  double doppler = 0.0;  // cycles/s
  double range = 0.0;    // m, DD geometric range
};

// One epoch of a pair: its DD slot after the slip checks, this epoch's
// DD range, and the pair's last epoch when it is comparable.
struct PairEpoch {
  const BaselineData& bl;
  std::int32_t base, prn;
  const DDSlot& slot;
  double range;
  const PairHistory* prev;  // null: no comparable last epoch
  double dt;                // s since prev
  bool slippedNow;          // the checks flagged an L1 slip this epoch
  bool l2SlippedNow;        // the checks raised the L2 slip count this epoch
};

// How the run of the epochs went.
struct RunSummary {
  int epochs = 0;
  int failures = 0;  // epochs whose set-up or slip checks failed
  std::string firstFailure;
  int baseChanges = 0;
  double lowestBase = 10.0;  // rad, the base's lower elevation of the two stations
  int statuses[5] = {};      // DD slot statuses after the slip checks
};

// Runs every common epoch after the start-up (at most maxEpochs); `judge`
// sees each listed pair (Pair) and the end of each epoch's pairs (Epoch).
// A pair's last epoch is comparable when it had the same base, no L1 slip
// since and lies at most `maxStep` (s) back.
template <typename Judge>
RunSummary RunEpochs(EngineContext& ctx, double maxStep, int maxEpochs, Judge& judge) {
  CDataSet& d = ctx.dataSet;
  static PairHistory history[kPrnSlots];
  for (PairHistory& h : history) h = PairHistory{};
  RunSummary run;
  std::int32_t lastBase = 0;
  const std::int32_t useL2 = ctx.settings.ionoModel != 0 ? 1 : 0;
  const auto fail = [&](const char* text) {
    if (run.failures++ == 0) run.firstFailure = text;
    ctx.filter.EndEpoch(d, kEpochDropped);
  };
  while (run.epochs < maxEpochs) {
    const int lineUp = LineUpEpoch(ctx, kConfiguredInterval, 0);
    if (lineUp == kLineUpEnd) break;
    if (lineUp != kLineUpCommon) continue;
    ++run.epochs;
    ComputeAllSatInfo(ctx);
    if (ctx.filter.GetMaxSatsAboveMask() < kMinEpochSatellites) {
      fail("fewer than four satellites");
      continue;
    }
    if (ctx.filter.SetupEpoch(kReport, kNoForcedBase) != 0) {
      fail(ctx.failure.text);
      continue;
    }
    BaselineData& bl = d.baselines[0];
    std::int32_t slipCount[kPrnSlots];
    std::int32_t l2SlipCount[kPrnSlots];
    for (std::int32_t p = 0; p < kPrnSlots; ++p) {
      slipCount[p] = bl.dd[p].l1SlipCount;
      l2SlipCount[p] = bl.dd[p].l2SlipCount;
    }
    if (ctx.filter.ProcessSlipsAndBase(kReport, useL2) != 0) {
      fail(ctx.failure.text);
      continue;
    }
    if (ctx.settings.ionoModel == kCfgIonoRelative) ctx.filter.UpdateRelativeIonoModel(nullptr);

    const std::int32_t base = bl.prns[0];
    if (lastBase != 0 && base != lastBase) ++run.baseChanges;
    lastBase = base;
    run.lowestBase = std::min(
        run.lowestBase, std::min(bl.master->comp[base].elevation, bl.remote->comp[base].elevation));
    const std::int32_t count = std::min(bl.satCount, kMaxChannels);
    for (std::int32_t k = 1; k < count; ++k) {
      const std::int32_t prn = bl.prns[k];
      const DDSlot& slot = bl.dd[prn];
      if (slot.status < 5) ++run.statuses[slot.status];
      PairHistory& h = history[prn];
      const double dt = d.epochTime - h.time;  // s
      const bool comparable = h.time >= 0.0 && h.base == base && dt > 0.0 &&
                              dt < maxStep + kSameTime && slipCount[prn] == h.l1Slips;
      const PairEpoch pair{bl,
                           base,
                           prn,
                           slot,
                           DdRange(bl, base, prn),
                           comparable ? &h : nullptr,
                           dt,
                           slot.l1SlipCount != slipCount[prn],
                           slot.l2SlipCount != l2SlipCount[prn]};
      judge.Pair(pair);
      h = PairHistory{d.epochTime,    base,           slot.l1SlipCount,
                      slot.primaryDd, slot.dopplerDd, pair.range};
    }
    judge.Epoch();
    // The update's bookkeeping: every listed ambiguity continues against
    // this epoch's base.
    for (std::int32_t k = 1; k < count; ++k) {
      DDSlot& slot = bl.dd[bl.prns[k]];
      slot.baseMark = 0;
      slot.ambBasePrn = base;
      slot.status = kAmbContinuing;
      bl.lockRejects[bl.prns[k]] = 0;
    }
    ctx.filter.EndEpoch(d, kEpochProcessed);
  }
  return run;
}

// The library started on a real set with the filter's messages captured.
class RealSet {
 public:
  RealSet(const std::string& cfg, const char* name) : out_("talvo_real_dd"), cfg_(cfg) {
    real_test::FillHostConfig(config_, cfg_.c_str(), out_.File(name));
    EngineContext& ctx = Context();
    script_.startFromLsq = StartAtKnownPosition;
    ctx.scripted = &script_;
    platform::SetSleepHook([](std::uint32_t) {});
    g_msg = Messages{};
    result_ = ExportInitialize(LibraryExportWorkers(), &config_);
    error_ = GetLastErrorText();
    ctx.filter.SetMessageFunc(CaptureFilterMessage);
  }
  ~RealSet() {
    ExportClose(LibraryExportWorkers());
    Context().scripted = nullptr;
    platform::SetSleepHook(nullptr);
  }
  RealSet(const RealSet&) = delete;
  RealSet& operator=(const RealSet&) = delete;
  static EngineContext& Context() { return TheEngineLibrary().context; }
  std::int32_t result() const { return result_; }
  const std::string& error() const { return error_; }

 private:
  test_support::TempDir out_;
  std::string cfg_;
  ScriptedResults script_{};
  talvo_config_struct config_{};
  std::int32_t result_ = 0;
  std::string error_;
};

// The static day: both stations at their published positions.
struct StaticJudge {
  StaticJudge(const CDataSet& d, double s) : data(d), step(s) {}
  const CDataSet& data;
  double step;              // s
  Stat codeGps;             // m, DD code - DD range
  Stat glonassSpread;       // m, GLONASS DD code - DD range about the epoch's mean
  Stat glonassBias;         // m, that mean: the receivers' GLONASS-GPS code bias
  double glonassSum = 0.0;  // m, of the bias over the day
  Stat carrierGps;          // m, 30 s change of the DD carrier + that of the DD range
  Stat carrierGlo;          // m, the same for GLONASS
  double epochGlonass[kMaxChannels] = {};
  int epochGlonassCount = 0;
  int flagged = 0, byLock = 0, byWholeCycles = 0, falseAlarms = 0;
  double worstFalse = 0.0;  // cycles
  int lockDropsNotFlagged = 0;
  int l2Flagged = 0, l2FlaggedWithoutL2 = 0;

  void Pair(const PairEpoch& p) {
    const bool glonass = p.prn > kMaxGpsPrn;
    const double code = p.slot.codeDd - p.range;
    if (glonass) {
      epochGlonass[epochGlonassCount++] = code;
    } else {
      codeGps.Add(code);
    }
    if (p.l2SlippedNow) {
      ++l2Flagged;
      if (p.slot.l2Valid == 0) ++l2FlaggedWithoutL2;
    }
    const bool lock = AnyLockDrop(p.bl, p.base, p.prn) || FreshLock(p.bl, p.base, p.prn);
    if (p.slippedNow && p.slot.status == kAmbSlipped) {
      ++flagged;
      // A real slip: the receiver saw it (a lock-time reset, or a lock
      // younger than two epochs), or the jump is a whole or half number of
      // the satellite's own cycles.
      const double jump = p.prev != nullptr ? kLambda * (p.slot.primaryDd - p.prev->carrier) +
                                                  (p.range - p.prev->range)
                                            : 0.0;  // m
      const double cycles = jump / GetL1Wavelength(data, p.prn);
      const double offHalf = std::fabs(2.0 * cycles - std::round(2.0 * cycles)) / 2.0;
      if (lock) {
        ++byLock;
      } else if (p.prev != nullptr && offHalf < 0.1) {
        ++byWholeCycles;
      } else {
        ++falseAlarms;
        worstFalse = std::max(worstFalse, std::fabs(cycles));
      }
      return;
    }
    if (p.prev == nullptr) return;
    if (AnyLockDrop(p.bl, p.base, p.prn)) ++lockDropsNotFlagged;
    // The carrier falls as the range grows: their changes cancel but for
    // the change of the differential ionosphere (and noise).
    (glonass ? carrierGlo : carrierGps)
        .Add(kLambda * (p.slot.primaryDd - p.prev->carrier) + (p.range - p.prev->range));
  }
  // The GLONASS code DDs against a GPS base share the receivers' GLONASS-
  // GPS bias (the filter's time-offset state): judged about their mean.
  void Epoch() {
    if (epochGlonassCount >= 2) {
      double mean = 0.0;
      for (int i = 0; i < epochGlonassCount; ++i) mean += epochGlonass[i];
      mean /= epochGlonassCount;
      glonassBias.Add(mean);
      glonassSum += mean;
      for (int i = 0; i < epochGlonassCount; ++i) glonassSpread.Add(epochGlonass[i] - mean);
    }
    epochGlonassCount = 0;
  }
  // A lock at either station on either satellite younger than two epochs.
  bool FreshLock(const BaselineData& bl, std::int32_t base, std::int32_t prn) const {
    for (const StationData* st : {bl.master, bl.remote})
      for (std::int32_t s : {base, prn})
        if ((st->obs[s].lockFlags & 1u) != 0 && st->obs[s].l1LockTime <= 2.0 * step) return true;
    return false;
  }
};

TEST(RealDoubleDifferences, DelfZegvDayAgreesWithThePublishedPositions) {
  const std::string dir = RealFolder();
  if (!std::filesystem::exists(dir + "/nl_zegv.rvx")) {
    GTEST_SKIP() << test_support::MissingDataText(dir + "/nl_zegv.rvx");
  }
  RealSet set(real_test::DelfZegvCfg(), "nl");
  ASSERT_EQ(set.result(), 0) << set.error();
  EngineContext& ctx = RealSet::Context();
  StaticJudge judge(ctx.dataSet, 30.0);
  const RunSummary run = RunEpochs(ctx, 30.0, 2880, judge);

  const double biasMean = judge.glonassBias.n > 0 ? judge.glonassSum / judge.glonassBias.n : 0.0;
  const double biasSd = std::sqrt(
      std::max(judge.glonassBias.Rms() * judge.glonassBias.Rms() - biasMean * biasMean, 0.0));
  std::printf("[ real ] DELF-ZEGV: %d epochs, %d failed%s%s\n", run.epochs, run.failures,
              run.failures > 0 ? ": " : "", run.firstFailure.c_str());
  std::printf("[ real ] DD code - DD range, GPS: n %d, rms %.3f m, worst %.3f m\n", judge.codeGps.n,
              judge.codeGps.Rms(), judge.codeGps.worst);
  std::printf(
      "[ real ] DD code - DD range, GLONASS about the epoch's mean: n %d, rms %.3f m, "
      "worst %.3f m; that mean %.2f m (sd %.2f m)\n",
      judge.glonassSpread.n, judge.glonassSpread.Rms(), judge.glonassSpread.worst, biasMean,
      biasSd);
  std::printf(
      "[ real ] 30 s change of DD carrier + DD range, GPS: n %d, rms %.4f m, worst "
      "%.4f m\n",
      judge.carrierGps.n, judge.carrierGps.Rms(), judge.carrierGps.worst);
  std::printf(
      "[ real ] 30 s change of DD carrier + DD range, GLONASS: n %d, rms %.4f m, worst "
      "%.4f m\n",
      judge.carrierGlo.n, judge.carrierGlo.Rms(), judge.carrierGlo.worst);
  std::printf("[ real ] base: %d changes, lowest %.2f deg (mask + 10 = %d deg), base slips %d\n",
              run.baseChanges, run.lowestBase * kToDeg, kMaskDegrees + 10, g_msg.baseSlip);
  std::printf(
      "[ real ] statuses after the checks: continuing %d, reset %d, slipped %d, rising "
      "%d, old base %d\n",
      run.statuses[0], run.statuses[1], run.statuses[2], run.statuses[3], run.statuses[4]);
  std::printf(
      "[ real ] static slips: %d messages, %d pairs flagged: %d with the receiver's lock, "
      "%d of whole or half cycles, %d false (worst %.2f cycles); lock drops unflagged "
      "%d\n",
      g_msg.staticSlip, judge.flagged, judge.byLock, judge.byWholeCycles, judge.falseAlarms,
      judge.worstFalse, judge.lockDropsNotFlagged);
  std::printf(
      "[ real ] static L2 slips: %d messages, %d pairs, %d of them without L2 at a "
      "station; %d last-epoch recomputations failed\n",
      g_msg.staticL2, judge.l2Flagged, judge.l2FlaggedWithoutL2, g_msg.recomputeFailed);

  EXPECT_GT(run.epochs, 2800);
  EXPECT_EQ(run.failures, 0) << run.firstFailure;
  // (a) Geodetic receivers: DD code noise and multipath of decimetres, a
  // few metres at low elevation or right after a lock (the worst, 19 m at
  // 12 degrees). A wrong transmit time, clock sign or frame turn gives tens
  // of metres to kilometres on every DD.
  ASSERT_GT(judge.codeGps.n, 15000);
  EXPECT_LT(judge.codeGps.Rms(), 1.0);
  EXPECT_LT(judge.codeGps.worst, 30.0);
  ASSERT_GT(judge.glonassSpread.n, 10000);
  EXPECT_LT(judge.glonassSpread.Rms(), 1.5);
  EXPECT_LT(judge.glonassSpread.worst, 15.0);
  // Receivers of two makers: a GLONASS-GPS code bias of tens of metres,
  // but steady (a DD scaled with the wrong wavelength would wander by the
  // free-running master clock's metres).
  EXPECT_LT(std::fabs(biasMean), 100.0);
  EXPECT_LT(biasSd, 2.0);
  // (b) Without a slip the DD carrier follows the DD range to the change
  // of the differential ionosphere over 30 s: millimetres. A carrier sign
  // fault gives twice the DD range change (metres), a GLONASS wavelength
  // fault metres.
  ASSERT_GT(judge.carrierGps.n, 15000);
  ASSERT_GT(judge.carrierGlo.n, 10000);
  EXPECT_LT(judge.carrierGps.Rms(), 0.02);
  EXPECT_LT(judge.carrierGlo.Rms(), 0.02);
  // The static slip limit (0.4 cycles, 7.6 cm) bounds the worst that
  // passes.
  EXPECT_LT(judge.carrierGps.worst, 0.4 * kLambda);
  EXPECT_LT(judge.carrierGlo.worst, 0.4 * kLambda);
  // (c) A base is kept down to the mask + 10 degrees at both stations and
  // chosen by the mean of its two elevations, which differ by up to 0.4
  // degrees here. A day of GPS passes needs a few changes, not one per
  // epoch.
  EXPECT_GE(run.lowestBase * kToDeg, kMaskDegrees + 10 - 0.2);
  EXPECT_GE(run.baseChanges, 3);
  EXPECT_LE(run.baseChanges, 30);
  EXPECT_EQ(run.statuses[kAmbOldBase], 0) << "the slip checks convert every old-base ambiguity";
  EXPECT_GT(run.statuses[kAmbContinuing], 40000);
  // (d) The remote is static: every flagged slip is real or a false
  // alarm.
  EXPECT_LE(judge.falseAlarms, 1);
  EXPECT_LE(judge.flagged, 20);
}

// The car: the Doppler and lock-time slip tests.
struct KinematicJudge {
  explicit KinematicJudge(double t) : tol(t) {}
  double tol;      // cycles, the Doppler test's limit
  Stat agreement;  // cycles, DD carrier change - integrated DD Doppler (1 s, not flagged)
  int pairs = 0, flagged = 0, byDoppler = 0, byLock = 0, byInserted = 0, unexplained = 0;
  int missed = 0;
  double worstUnexplained = 0.0;  // cycles

  void Pair(const PairEpoch& p) {
    if (p.prev == nullptr) return;
    ++pairs;
    // The carrier change predicted by the mean DD Doppler over the step.
    const double m =
        p.slot.primaryDd - (0.5 * (p.slot.dopplerDd + p.prev->doppler) * p.dt + p.prev->carrier);
    const bool lock = LockDropped(*p.bl.master, p.base) || LockDropped(*p.bl.remote, p.base) ||
                      LockDropped(*p.bl.master, p.prn) || LockDropped(*p.bl.remote, p.prn);
    if (!p.slippedNow) {
      if (p.dt < 1.0 + kSameTime) agreement.Add(m);
      if (std::fabs(m) > tol) ++missed;
      return;
    }
    ++flagged;
    if (std::fabs(m) > tol) {
      ++byDoppler;
    } else if (lock) {
      ++byLock;
    } else if (p.bl.lockRejects[p.prn] != 0) {
      ++byInserted;
    } else {
      ++unexplained;
      worstUnexplained = std::max(worstUnexplained, std::fabs(m));
    }
  }
  void Epoch() {}
};

TEST(RealDoubleDifferences, CarSlipsAgreeWithTheIntegratedDoppler) {
  const std::string dir = RealFolder();
  if (!std::filesystem::exists(dir + "/jp_sept.rvx")) {
    GTEST_SKIP() << test_support::MissingDataText(dir + "/jp_sept.rvx");
  }
  RealSet set(real_test::CarCfg(), "jp");
  ASSERT_EQ(set.result(), 0) << set.error();
  EngineContext& ctx = RealSet::Context();
  KinematicJudge judge(static_cast<double>(ctx.settings.cycleTol) * kDopplerSlipTolFactor);
  const RunSummary run = RunEpochs(ctx, kKinematicSlipMaxStep, 400, judge);

  std::printf("[ real ] car: %d epochs, %d failed%s%s; %d base changes\n", run.epochs, run.failures,
              run.failures > 0 ? ": " : "", run.firstFailure.c_str(), run.baseChanges);
  std::printf(
      "[ real ] car statuses after the checks: continuing %d, reset %d, slipped %d, "
      "rising %d, old base %d\n",
      run.statuses[0], run.statuses[1], run.statuses[2], run.statuses[3], run.statuses[4]);
  std::printf(
      "[ real ] car: DD carrier - integrated DD Doppler over 1 s, unflagged: n %d, rms "
      "%.3f cycles, worst %.3f cycles\n",
      judge.agreement.n, judge.agreement.Rms(), judge.agreement.worst);
  std::printf(
      "[ real ] car: %d of %d pairs flagged: Doppler beyond %.0f cycles %d, lock time %d, "
      "inserted %d, none of these %d (worst %.2f cycles); %d beyond the limit unflagged\n",
      judge.flagged, judge.pairs, judge.tol, judge.byDoppler, judge.byLock, judge.byInserted,
      judge.unexplained, judge.worstUnexplained, judge.missed);
  std::printf(
      "[ real ] car messages: Doppler L1 %d, lock time and Doppler %d, lock time %d, "
      "inserted %d, base slips %d\n",
      g_msg.dopplerL1, g_msg.lockAndDoppler, g_msg.lockOnly, g_msg.inserted, g_msg.baseSlip);

  EXPECT_GT(run.epochs, 350);
  EXPECT_EQ(run.failures, 0) << run.firstFailure;
  ASSERT_GT(judge.pairs, 1500);
  // Every L1 slip has its cause: a Doppler misclosure beyond the limit, a
  // lock-time drop or a lock the line-up refused; and none beyond the
  // limit goes unflagged.
  EXPECT_EQ(judge.unexplained, 0);
  EXPECT_EQ(judge.missed, 0);
  // Carrier and Doppler of one receiver agree to a fraction of a cycle
  // over a second; a Doppler sign or scale fault leaves the DD range rate
  // (tens of cycles a second) in every pair.
  EXPECT_LT(judge.agreement.Rms(), 1.0);
  EXPECT_GT(judge.agreement.n, 8 * judge.pairs / 10);
}

}  // namespace

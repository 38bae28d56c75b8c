/*
 * Copies the parsed options into the run's settings block, writes the chosen ones to the message
 * log and hands the noise values to the filter. The frequency step runs first because the KAR step
 * reads its L2 choice; within the KAR step, fast KAR overrides values copied just before, and
 * automatic dynamics depend on the Doppler choice. The flags for GLONASS, dual frequency and
 * code-only processing are read as they already stand in the settings. The static sessions are
 * moved, not copied, so the options no longer hold them afterwards. These steps return nothing and
 * have no failure path.
 */
#include "engine/config/apply_config_steps.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/context/engine_context.h"
#include "engine/context/message_sink.h"
#include "engine/filter/filter_tuning.h"
#include "engine/settings/cfg_codes.h"
#include "platform/number_text.h"

namespace {

// Reports of the settings.
constexpr const char* kGpsOnly = "Processing GPS Only";
constexpr const char* kGpsGlonass = "Processing GPS + GLONASS";
constexpr const char* kGlnToff = "GLONASS/GPS time correction state added";
constexpr const char* kDualFrequency = "Dual frequency processing selected:";
constexpr const char* kPCode = "  P-code used for processing";
constexpr const char* kL2Kar = "  L2 used for ambiguity resolution (KAR, Quick Static)";
constexpr const char* kRelativeIono =
    "  L2 used for relative ionospheric processing model @ %.1lf km";
constexpr const char* kIonoFree = "  L2 used for ionospheric free processing model";
constexpr const char* kCaRaw = "Correct C/A code for ionosphere using raw corrections";
constexpr const char* kCaFiltered = "Correct C/A code for ionosphere using filtered corrections";
constexpr const char* kBlack = "Using Black's tropospheric model";
constexpr const char* kSaastamoinen = "Using the Saastamoinen tropospheric model";
constexpr const char* kTropoOff =
    "Warning: Tropospheric model disabled, accuracies may be degraded";
constexpr const char* kDoppler = "Will %s doppler measurements";
constexpr const char* kNowriteHigh = "Ignoring epochs with StDev > %.3lf and Quality > %d";
constexpr const char* kRmsMethod = "Using %s L1/CA RMS computation method";
constexpr const char* kKarCov =
    "Using Ambiguity covariance for KAR search area (SF=%.3lf,Offset=%.2lf)";
constexpr const char* kFastKar = "Using *** Fast KAR ***";
constexpr const char* kDynamicsLow = "LOW dynamics modeling enabled";
constexpr const char* kDynamicsMedium = "MEDIUM dynamics modeling enabled";
constexpr const char* kDynamicsHigh = "HIGH dynamics modeling enabled";

// Values of the settings (the .cfg words' codes are in engine/settings/cfg_codes.h
// and engine/filter/filter_tuning.h).
constexpr std::int32_t kKarModeL1 = 2;  // the settings' KAR mode of DO_KAR_L1
constexpr std::int32_t kKarFirstStageSats = 6;

// Fast KAR: its times (minutes), epoch counts and epoch interval (s).
constexpr float kFastMinTime[2] = {2.0f, 0.0f};
constexpr double kFastMinAdd = 0.0;
constexpr double kFastMaxTime = 8.0;
constexpr std::int32_t kFastEpochSize[2] = {15, 1};
constexpr double kFastEpochFilter = 1.0;

// Dynamics constraint by level (LOW, MEDIUM, HIGH): its variance and the
// velocity noise.
struct DynamicsLevel {
  double variance;
  double velocityNoise;
  const char* text;
};
// The row order is the level code stored by ReadDynamics: 0 LOW, 1 MEDIUM, 2 HIGH. Both numbers
// grow tenfold per level. A new level needs a row here, a word there and a wider range test in
// ApplyKarSettings.
constexpr DynamicsLevel kDynamicsLevels[] = {
    {1.0, 8.0, kDynamicsLow}, {10.0, 80.0, kDynamicsMedium}, {100.0, 800.0, kDynamicsHigh}};

}  // namespace

void ApplyFrequencySettings(EngineContext& c) {
  const CfgOptions& o = c.options;
  ProcSettings& s = c.settings;
  const bool glonass = s.useGlonass != 0;
  LogText(c, glonass ? kGpsGlonass : kGpsOnly);
  // The report needs both the option and GLONASS itself, the same pair that ApplyFilterSettings
  // tests before it gives the offset state its values.
  if (glonass && o.glnToff != 0) LogText(c, kGlnToff);

  // Copied before the dual-frequency block because the relative-model report prints it. It is held
  // in metres and shown in kilometres, so 5000 m reads as 5.0 km.
  s.ionoDist = o.ionoDist;
  // In single-frequency processing the DUAL_FREQUENCY choices are ignored: P-code, L2 ambiguity,
  // ionospheric model and C/A correction keep the values the settings already had.
  if (s.dualFrequency != 0) {
    s.usePCode = o.dualFrequency[0] != 0 ? 1u : 0u;
    s.l2Ambiguity = o.dualFrequency[1] != 0 ? 1u : 0u;
    s.ionoModel = static_cast<std::uint32_t>(o.dualFrequency[2]);
    LogText(c, kDualFrequency);
    if (s.usePCode != 0) LogText(c, kPCode);
    if (s.l2Ambiguity != 0) LogText(c, kL2Kar);
    // The model codes come from ReadDualFrequency. A model of neither kind gets no line in the
    // log.
    if (s.ionoModel == kCfgIonoRelative) {
      char text[kLastErrorSize];
      platform::FormatText(text, sizeof text, kRelativeIono, s.ionoDist / kMetresPerKilometre);
      LogText(c, text);
    } else if (s.ionoModel == kCfgIonoFree) {
      LogText(c, kIonoFree);
    }
    s.caIonoCorr = o.dualFrequency[3];
    if (s.caIonoCorr == kCfgCodeIonoRaw) LogText(c, kCaRaw);
    if (s.caIonoCorr == kCfgCodeIonoSmoothed) LogText(c, kCaFiltered);
  }

  s.navTol = o.navTol;
  s.writeResiduals = o.writeResiduals;
  s.tropoModel = o.tropoModel;
  // The size is that of the destination, so the option array must be at least as large and of the
  // same element type. This holds for the other block copies in these steps too.
  std::memcpy(s.omitSats, o.omitSats, sizeof s.omitSats);
  if (s.tropoModel == kCfgTropoBlack) LogText(c, kBlack);
  if (s.tropoModel == kCfgTropoSaas) LogText(c, kSaastamoinen);
  if (s.tropoModel == kCfgTropoOff) LogText(c, kTropoOff);
}

void ApplyKarSettings(EngineContext& c) {
  const CfgOptions& o = c.options;
  ProcSettings& s = c.settings;
  s.l2SlipTol = o.l2SlipTol;
  s.karMinTime[0] = o.karMinTime[0];
  s.karMinTime[1] = o.karMinTime[1];
  s.karMaxTime = o.karMaxTime;
  s.karMinAdd = o.karMinAdd;
  s.karEpochSize[0] = o.karEpochSize[0];
  s.karEpochSize[1] = o.karEpochSize[1];
  s.karEpochFilter = o.karEpochFilter;
  s.shotgun = o.shotgun != 0 ? 1u : 0u;
  s.karRmsTol = o.karRmsTol;
  s.karMaxDop = o.karMaxDop;
  s.karElevModel = o.karElevModel;
  // The single noise option fills both entries.
  s.karL2Noise[0] = o.karL2Noise;
  s.karL2Noise[1] = o.karL2Noise;
  s.karIonoDist = o.karIonoDist;
  s.karStatic = o.karStatic;
  s.writeBadEpochs = o.writeBadEpochs;
  s.karSepTol = o.karSepTol;
  s.karRelTol = o.karRelTol;
  s.doKarL1 = o.doKarL1;
  // The options give kilometres and the settings hold metres: 7 becomes 7000.
  s.karDistances[0] = o.karDistance[0] * kMetresPerKilometre;
  s.karDistances[1] = o.karDistance[1] * kMetresPerKilometre;
  // The second distance applies when L2 takes part in ambiguity resolution, the first otherwise.
  // The flag must have been set by ApplyFrequencySettings.
  s.karDistance = s.l2Ambiguity != 0 ? s.karDistances[1] : s.karDistances[0];
  // Code-only processing keeps KAR off whatever DO_KAR_L1 says.
  if (s.doKarL1 != 0 && s.codeOnly == 0) s.karMode = kKarModeL1;

  // USE_DOPPLER carries two choices: entry 1 for code-only processing, entry 0 for the rest. The
  // result also decides automatic dynamics further down.
  s.useDoppler = s.codeOnly != 0 ? o.useDoppler[1] : o.useDoppler[0];
  char text[kLastErrorSize];
  std::snprintf(text, sizeof text, kDoppler, s.useDoppler != 0 ? "USE" : "IGNORE");
  LogText(c, text);
  s.issueKarTime = o.issueKarTime.on;
  s.issueKarTimeValue = o.issueKarTime.value;
  s.issueKarDop = o.issueKarDop.on;
  s.issueKarDopValue = o.issueKarDop.value;
  s.nowriteHigh = o.nowriteHigh;
  s.nowriteHighQuality = o.nowriteHighQuality;
  s.nowriteHighSd = o.nowriteHighSd;
  // The three values are copied in any case; only the report depends on the switch.
  if (s.nowriteHigh != 0) {
    platform::FormatText(text, sizeof text, kNowriteHigh, s.nowriteHighSd, s.nowriteHighQuality);
    LogText(c, text);
  }
  s.karUseDist = o.karUseDist;
  s.karUseDistValues[0] = o.karUseDistValues[0];
  s.karUseDistValues[1] = o.karUseDistValues[1];
  s.fixCorrectSlip = o.fixCorrectSlip;
  s.ffDopTol = o.ffDopTol;
  s.omitSpanCount = o.omitSpanCount;
  std::memcpy(s.omitSpans, o.omitSpans, sizeof s.omitSpans);
  s.userKarCount = o.userKarCount;
  std::memcpy(s.userKar, o.userKar, sizeof s.userKar);
  s.dopTol = o.dopTol;
  s.initexCount = o.initexCount;
  std::memcpy(s.initex, o.initex, sizeof s.initex);

  s.karExactInterval = o.karExactInterval;
  s.rmsMode = o.rmsMode;
  std::snprintf(text, sizeof text, kRmsMethod, s.rmsMode == 1 ? "New" : "Normal");
  LogText(c, text);
  s.karCovL2 = o.karCovL2;
  s.karCovL2Scale = o.karCovL2Scale;
  s.karCovL2Offset = o.karCovL2Offset;
  if (s.karCovL2 != 0) {
    platform::FormatText(text, sizeof text, kKarCov, s.karCovL2Scale, s.karCovL2Offset);
    LogText(c, text);
  }
  s.karDistWeight = o.karDistWeight;
  s.karStrictTol[0] = o.karStrictTol[0];
  s.karStrictTol[1] = o.karStrictTol[1];

  // Must stay below the plain copies of the KAR times and epoch settings, since it replaces them.
  // With fast KAR on, the user's own values for these fields have no effect.
  if (o.karFast[0] != 0) {
    LogText(c, kFastKar);
    s.karFast[0] = 1;
    // The settings' entries sit one place higher than the options': entry 0 is the on flag, and
    // the two option values follow it.
    s.karFast[1] = o.karFast[0];
    s.karFast[2] = o.karFast[1];
    s.karMinTime[0] = kFastMinTime[0];
    s.karMinTime[1] = kFastMinTime[1];
    s.karMinAdd = kFastMinAdd;
    s.karMaxTime = kFastMaxTime;
    s.karEpochSize[0] = kFastEpochSize[0];
    s.karEpochSize[1] = kFastEpochSize[1];
    s.karEpochFilter = kFastEpochFilter;
  }

  s.karRefine = o.karRefine;
  std::memcpy(s.skipEpoch, o.skipEpoch, sizeof s.skipEpoch);
  s.dynamics[0] = o.dynamics[0];
  s.dynamics[1] = o.dynamics[1];
  // AUTO turns dynamics modelling on when Doppler is not used and off when it is. It is resolved
  // here so that the test below sees a plain on or off.
  if (s.dynamics[0] == kCfgDynamicsAuto) s.dynamics[0] = s.useDoppler == 0 ? 1 : 0;
  // The level is range-checked because it indexes a table of three rows. With dynamics off, or a
  // level outside 0 to 2, SetDynamics is not called and the filter keeps what it had.
  if (s.dynamics[0] == kCfgDynamicsOn && s.dynamics[1] >= 0 && s.dynamics[1] <= 2) {
    const DynamicsLevel& level = kDynamicsLevels[s.dynamics[1]];
    c.filter.SetDynamics(level.variance, level.velocityNoise);
    LogText(c, level.text);
  }
}

void ApplyRemainingSettings(EngineContext& c) {
  // Not const, unlike in the other steps, because the static sessions are taken out of the
  // options.
  CfgOptions& o = c.options;
  ProcSettings& s = c.settings;
  s.outputMode = o.outputMode;
  // Set to a fixed 0 with no option behind it, as karFirstStageSats below is set to a fixed 6.
  s.l2Main = 0;
  s.saveAmb = o.saveAmb;
  s.skipNorepair[0] = o.skipNorepair[0];
  s.skipNorepair[1] = o.skipNorepair[1];
  s.karFirstStageSats = kKarFirstStageSats;
  s.karRmsKeepTol = static_cast<double>(o.karRmsKeepTol);
  s.karCube[0] = o.karCube[0];
  s.karCube[1] = o.karCube[1];
  s.ionoPpmTol = o.ionoPpmTol;
  s.glnToff = o.glnToff;
  s.wholeData = o.wholeData;
  s.detailedSum = o.detailedSum;
  s.staticSlipTol = o.staticSlipTol;
  s.writeSlipMsg = o.writeSlipMsg;
  s.fixInterval = o.fixInterval;
  // The time is copied even when the switch is off, so readers must test splitSs first.
  s.splitSsTime = o.splitSs.value;
  s.splitSs = o.splitSs.on != 0 ? 1u : 0u;
  s.fixAuto[0] = o.fixAuto[0];
  s.fixAuto[1] = o.fixAuto[1];
  s.fixOptions = o.fixOptions;
  s.antennaModel = o.applyAnt;
  s.karUseFar = o.karUseFar;
  // The settings block owns the sessions from here; the close frees them.
  s.staticSessCount = o.staticSessCount;
  s.staticSess = std::move(o.staticSess);
  // Clearing the count and capacity keeps the emptied options consistent: nothing can index
  // sessions they no longer hold.
  o.staticSessCount = 0;
  o.staticSessCapacity = 0;
  std::memcpy(s.staName, o.staName, sizeof s.staName);
  s.l2Locktime = o.l2Locktime;
  // The copy is always terminated, but a name longer than the field is cut.
  std::snprintf(c.dataSet.atmosName, sizeof c.dataSet.atmosName, "%s", o.atmosFile);
  s.sfIonoMode = o.sfIonoMode;
  s.nsdDoppler = o.nsdDoppler;
}

void ApplyFilterSettings(EngineContext& c) {
  const CfgOptions& o = c.options;
  CKalmanFilter& f = c.filter;
  // Each factor is widened to double before multiplying, so the square is not rounded to float. A
  // deviation of 0.02 gives a variance of about 0.0004.
  const auto square = [](float sd) { return static_cast<double>(sd) * static_cast<double>(sd); };
  f.SetMeasurementVariances(square(o.phaseSd), square(o.rangeSd), square(o.pcodeSd),
                            square(o.phaseRateSd));
  f.SetProcessNoise(o.posDensity, o.velDensity);
  // The time-offset state exists only with GLONASS; without it the state
  // keeps the estimate 0.0 and gets no process noise. The second GLN_TOFF
  // value has no effect: the state starts from the fixed 1e6 m^2.
  TimeOffsetSettings& t = c.settings.timeOffset;
  const bool offsetState = o.glnToff != 0 && c.settings.useGlonass != 0;
  t.initialValue = offsetState ? o.glnToffValues[0] : 0.0;
  t.processNoise = offsetState ? o.glnToffValues[2] : 0.0;
  // Comes last, once the initial value and process noise for this run are in the settings.
  f.StartTimeOffset();
}

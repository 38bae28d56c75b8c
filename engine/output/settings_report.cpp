/*
 * Writes the settings part of the summary file as labelled lines: the stations and run modes
 * first, then, for a detailed summary, the options of each topic. WriteSettingsReport opens with a
 * banner, calls the writers of the sections in turn and closes with a separator line. The writers
 * only read the context, turning codes into names through NameOf and formatting compound values
 * into a local buffer before they are printed. The filter must be configured by then, because the
 * standard deviations and the GLONASS time offset are taken from the filter itself.
 */
#include "engine/output/settings_report.h"

#include <cmath>
#include <cstdio>

#include "engine/filter/filter_tuning.h"
#include "engine/kar/kar_tuning.h"
#include "engine/output/output_tuning.h"
#include "engine/output/summary_lines.h"
#include "engine/settings/cfg_codes.h"
#include "gnss/core/constants.h"
#include "gnss/math/dms.h"
#include "platform/number_text.h"

namespace {

// Headings.
constexpr const char* kTitle = "Configuration and processing settings";
constexpr const char* kProjectHeading = ";\n; Project settings:\n";
constexpr const char* kColumnLine =
    ";                    #  Antenna Type         AntHgt FileName...........\n";
constexpr const char* kGeneralHeading = ";\n; General Options:\n";
constexpr const char* kAdvancedHeading = ";\n; Advanced Options:\n";
constexpr const char* kCycleSlipHeading = ";   Cycle slip checking:\n";
constexpr const char* kBadDataHeading = ";   Bad data control:\n";
constexpr const char* kStdDevHeading = ";\n; Standard Deviation Options:\n";
constexpr const char* kDualHeading = ";\n; Dual Frequency Options:\n";
constexpr const char* kKarHeading = ";\n; General KAR Options:\n";
constexpr const char* kAdvancedKarHeading = ";\n; Advanced KAR Options:\n";
constexpr const char* kGlonassHeading = ";\n; GLONASS Options:\n";
constexpr const char* kClosingLine = ";\n";

// Texts of the values.
constexpr const char* kMasterInfo = "%02d %-20s %6.3lf %s";
// Three blanks take the place of a master's two-digit number and its space, which keeps the
// antenna column aligned.
constexpr const char* kRemoteInfo = "   %-20s %6.3lf %s";
constexpr const char* kPosition = "%02d %15s %16s %8.3lf ";
constexpr const char* kGenericAntenna = "Generic";
constexpr const char* kAltFile = "%-5s %-8s %s";
constexpr const char* kWholeRange = "(use entire range)";
constexpr const char* kTimeRange = "From %.1lf to %.1lf s";
constexpr const char* kDatum = "%s using conversion '%s'";
constexpr const char* kSplitTolerance = "(Time tolerance %.2lf seconds)";
constexpr const char* kAutoBase = "(auto)";
constexpr const char* kOmitAll = "Prn %d for entire time range";
constexpr const char* kOmitSpan = "Prn %d from %.1lf to %.1lf s";
constexpr const char* kSaastamoinen = "using Saastamoinen model";
constexpr const char* kCycleTolerance = "using %.1lf cycle tolerance";
constexpr const char* kOnDropOut = "(on satellite drop-out)";
constexpr const char* kWriteBadRemark = "(Yes if epochs containing bad data to be written)";
constexpr const char* kSkipBadOn = "(Quality tol is %d and StdDev tol is %.2lf m)";
constexpr const char* kSkipBadOff = "(Yes if epochs with bad statistics to be skipped)";
constexpr const char* kRelativeIono = "using Relative model with engage distance is %.1lf km";
constexpr const char* kIonoFreeModel = "using Iono-free model";
constexpr const char* kUnknownIono = "using Unknown model";
constexpr const char* kSmoother = "using smoother";
constexpr const char* kAdaptiveRegion = "Adaptive, using StdDev scale factor of %.2lf";
constexpr const char* kFixedRegion = "Fixed, using size of %.2lf m";
constexpr const char* kUseFarRemark = "(if Yes, use all < max. distance)";
constexpr const char* kEveryMinutes = "(every %.2lf minutes)";
constexpr const char* kBadDopRemark = "(if DD_DOP is greater than %.2lf)";
constexpr const char* kAutoNoise = "AUTO, (iono. distance tolerance is %.1lf km)";
constexpr const char* kManualEngage = "at %.1lf sec in %s direction(s)%s";
constexpr const char* kWithReset = " with RESET";
constexpr const char* kManualOnly = "(Manual Only)";

// In this table and those below, the position of a name is its code, so the order must follow the
// codes; kOutputModes alone is indexed from kCfgOutputNormal.
constexpr const char* kProcessModes[] = {"C/A code only", "Single frequency carrier phase",
                                         "Dual frequency carrier phase", "Occupation mode"};
constexpr const char* kStaticModes[] = {"Float", "Fixed", "Quick"};
constexpr const char* kAltTypes[] = {"EPP", "SP3", "CLK", "IONEX"};
constexpr const char* kDynamicsLevels[] = {"LOW dynamics", "MEDIUM dynamics", "HIGH dynamics"};
constexpr const char* kOutputModes[] = {"Normal", "Extended", "Miravel"};
// KAR_L2_NOISE codes 0..3 as the ambiguity search names them.
constexpr const char* kNoiseModels[] = {"LOW", "MEDIUM", "HIGH", "IONO"};
constexpr const char* kUserKarDirections[] = {"FORWARD", "REVERSE", "BOTH"};

constexpr std::size_t kTextSize = 512;
constexpr std::size_t kDmsSize = 32;

// The entry of `table` for `code`, `other` outside 0..N-1.
template <std::size_t N>
const char* NameOf(const char* const (&table)[N], std::int64_t code, const char* other) {
  // A 64-bit code holds any 32-bit setting, signed or unsigned, unchanged: -1 fails the first test
  // and 4294967295 the second, so neither can index the table.
  return code >= 0 && code < static_cast<std::int64_t>(N) ? table[code] : other;
}

// Reduces a condition to the 0 or 1 passed to WriteYesNoLine.
std::int32_t Flag(bool value) { return value ? 1 : 0; }

// Stations: antenna and raw file of every master and the remote, the
// masters' reference positions.
void WriteProjectSettings(std::FILE* f, const CDataSet& data) {
  std::fputs(kProjectHeading, f);
  std::fputs(kColumnLine, f);
  char text[kTextSize];
  const auto antenna = [](const StationData& s) {
    return s.antennaType[0] != '\0' ? s.antennaType : kGenericAntenna;
  };
  const std::int32_t masters = data.masters != nullptr ? data.masterCount : 0;
  for (std::int32_t i = 0; i < masters; ++i) {
    const StationData& s = data.masters[i];
    platform::FormatText(text, sizeof text, kMasterInfo, i + 1, antenna(s), s.antennaHeight,
                         s.rawFile);
    WriteTextLine(f, "Master Info", text);
  }
  // Only the first remote is reported, whatever remoteCount says.
  if (data.remotes != nullptr && data.remoteCount > 0) {
    const StationData& s = data.remotes[0];
    platform::FormatText(text, sizeof text, kRemoteInfo, antenna(s), s.antennaHeight, s.rawFile);
    WriteTextLine(f, "Remote Info", text);
  }
  // A second loop keeps the station files together above the positions; the number i + 1 ties each
  // position to its Master Info line. Every master must have its position record by now, since
  // `pos` is dereferenced here.
  for (std::int32_t i = 0; i < masters; ++i) {
    const StationPosRecord& p = *data.masters[i].pos;
    char latitude[kDmsSize];
    char longitude[kDmsSize];
    FormatDms(p.latitude, latitude, sizeof latitude);
    FormatDms(p.longitude, longitude, sizeof longitude);
    platform::FormatText(text, sizeof text, kPosition, i + 1, latitude, longitude,
                         static_cast<double>(p.height));
    WriteTextLine(f, "Master Position", text);
  }
}

// Direction, modes, KAR and GLONASS use, the alternate correction files.
void WriteRunSettings(std::FILE* f, const EngineContext& ctx) {
  const ProcSettings& s = ctx.settings;
  WriteTextLine(f, "Direction", s.direction != 0 ? "REVERSE" : "FORWARD");
  WriteTextLine(f, "Process Mode", NameOf(kProcessModes, ctx.config.processingMode, "Unknown"));
  WriteTextLine(f, "Static Initial.", NameOf(kStaticModes, ctx.config.staticMode, "Unknown"));
  // The settings' KAR mode, not the host's word: it holds what the run does
  // (a host word other than 1 or 2, or code-only processing, leaves KAR off;
  // DO_KAR_L1 turns it on).
  WriteYesNoLine(f, "Use KAR", Flag(s.karMode != 0),
                 s.karMode == kKarManualOnly ? kManualOnly : "");
  WriteYesNoLine(f, "Use Glonass", Flag(s.useGlonass != 0));

  const AltFileTable& table = ctx.dataSet.altFiles;
  const std::int32_t count = table.count < kMaxAltFiles ? table.count : kMaxAltFiles;
  char text[kTextSize];
  for (std::int32_t i = 0; i < count; ++i) {
    const AltFileEntry& e = table.entries[i];
    const char* state = e.enabled != 0 ? "Enabled" : "Disabled";
    // Ignored replaces the entry's own state: a clock file is marked so in every run, an
    // ionosphere file unless the ionosphere mode is IONEX. An enabled IONEX file under another
    // mode therefore reads Ignored, not Enabled.
    if (e.type == kAltFileClk || (e.type == kAltFileIon && s.sfIonoMode != kSfIonoModeIonex))
      state = "Ignored";
    platform::FormatText(text, sizeof text, kAltFile, NameOf(kAltTypes, e.type, "UNK"), state,
                         e.file_name);
    WriteTextLine(f, "Alternate File", text);
  }
}

void WriteGeneralOptions(std::FILE* f, const ProcSettings& s) {
  std::fputs(kGeneralHeading, f);
  // The mask is held in radians: 0.1745 prints as 10.0 degrees.
  WriteNumberLine(f, "Elevation Mask", s.elevMask * kRadiansToDegrees, 1, "degrees");
  // The sign of an interval is dropped, so -1.0 and 1.0 both print as 1.00 s.
  WriteNumberLine(f, "Data Interval", std::fabs(s.dataInterval), 2, "s");
  WriteNumberLine(f, "Fixed Interval", std::fabs(s.fixInterval), 2, "s");
  char text[kTextSize];
  if (s.wholeData != 0) {
    WriteTextLine(f, "Time Range", kWholeRange);
  } else {
    platform::FormatText(text, sizeof text, kTimeRange, s.startTime, s.endTime);
    WriteTextLine(f, "Time Range", text);
  }
  // The line needs both the datum and its conversion; the conversion has a name for each direction
  // and the one in use is shown.
  if (s.datum != nullptr && s.datumConversion != nullptr) {
    const ConvertRecord& c = *s.datumConversion;
    platform::FormatText(text, sizeof text, kDatum, s.datum->Name,
                         c.direction != 0 ? c.reverse_name : c.forward_name);
    WriteTextLine(f, "Datum", text);
  }
  // The buffer may still hold the time range or the datum, or nothing yet, and would otherwise be
  // printed as the remark when the static split is off.
  text[0] = '\0';
  if (s.splitSs != 0) platform::FormatText(text, sizeof text, kSplitTolerance, s.splitSsTime);
  WriteYesNoLine(f, "Split Static", Flag(s.splitSs != 0), text);
}

void WriteOmittedSatellites(std::FILE* f, const ProcSettings& s) {
  char text[kTextSize];
  for (const std::int32_t prn : s.omitSats) {
    if (prn == 0) continue;  // an unused entry of the OMIT_SATS list
    platform::FormatText(text, sizeof text, kOmitAll, prn);
    WriteTextLine(f, "Omit Satellite", text);
  }
  const std::int32_t spans =
      s.omitSpanCount < kCfgMaxOmitSpans ? s.omitSpanCount : kCfgMaxOmitSpans;
  for (std::int32_t i = 0; i < spans; ++i) {
    const OmitSatEntry& e = s.omitSpans[i];
    // Only a non-zero kind gives the entry a start and an end; kind 0 omits the satellite
    // throughout and prints like an entry of the OMIT_SATS list.
    if (e.spanKind != 0) {
      platform::FormatText(text, sizeof text, kOmitSpan, e.prn, e.start, e.end);
    } else {
      platform::FormatText(text, sizeof text, kOmitAll, e.prn);
    }
    WriteTextLine(f, "Omit Satellite", text);
  }
}

void WriteAdvancedOptions(std::FILE* f, const ProcSettings& s) {
  std::fputs(kAdvancedHeading, f);
  // Only a GPS PRN counts as a chosen base satellite; 0 or anything else outside the range is
  // shown as automatic.
  if (s.baseSat >= 1 && s.baseSat <= kMaxGpsPrn) {
    WriteNumberLine(f, "Base Satellite", s.baseSat, 0, "");
  } else {
    WriteTextLine(f, "Base Satellite", kAutoBase);
  }
  WriteOmittedSatellites(f, s);
  WriteYesNoLine(f, "Model Tropo.", Flag(s.tropoModel != kCfgTropoOff), kSaastamoinen);
  WriteNumberLine(f, "Locktime Cutoff", s.locktimeCutoff, 1, "s");
  WriteYesNoLine(f, "Use Doppler", s.useDoppler);
  // dynamics[0] switches the model on and dynamics[1] is its level, 0 to 2 for the named ones. The
  // level is shown only when the model is on.
  WriteYesNoLine(
      f, "Dynamics Model", s.dynamics[0],
      s.dynamics[0] != 0 ? NameOf(kDynamicsLevels, s.dynamics[1], "UNKNOWN dynamics") : "");

  std::fputs(kCycleSlipHeading, f);
  char text[kTextSize];
  platform::FormatText(text, sizeof text, kCycleTolerance, static_cast<double>(s.cycleTol));
  // The test code is one choice among several, so the value for both tests has to count as Yes
  // here and in the Locktime line.
  WriteYesNoLine(f, "  Doppler",
                 Flag(s.cycleTest == kCfgCycleTestDoppler || s.cycleTest == kCfgCycleTestBoth),
                 text);
  WriteYesNoLine(f, "  Locktime",
                 Flag(s.cycleTest == kCfgCycleTestLocktime || s.cycleTest == kCfgCycleTestBoth));
  WriteNumberLine(f, "  Static tol.", s.staticSlipTol, 2, "cycles");
  WriteYesNoLine(f, "  Save ambig.", s.saveAmb, kOnDropOut);

  std::fputs(kBadDataHeading, f);
  WriteYesNoLine(f, "  Filter Reset", Flag(s.shotgun != 0));
  WriteYesNoLine(f, "  Write Bad", s.writeBadEpochs, kWriteBadRemark);
  // The limits are shown only when they apply; they are the ones RecordWanted tests before an Out
  // record is written.
  if (s.nowriteHigh != 0) {
    platform::FormatText(text, sizeof text, kSkipBadOn, s.nowriteHighQuality, s.nowriteHighSd);
    WriteYesNoLine(f, "  Skip Bad", 1, text);
  } else {
    WriteYesNoLine(f, "  Skip Bad", 0, kSkipBadOff);
  }
  // Subtracting kCfgOutputNormal moves the three supported formats to 0, 1 and 2. Any other code
  // falls outside the table and prints as Old Versions, the formats that WriteOutRecord refuses.
  WriteTextLine(f, "Output Format",
                NameOf(kOutputModes, s.outputMode - kCfgOutputNormal, "Old Versions"));
  WriteYesNoLine(f, "Write Sat Resid", s.writeResiduals);
  WriteYesNoLine(f, "Print Slip Warn", s.writeSlipMsg);
}

// A group's a-priori standard deviation, m (m/s for Doppler).
double GroupSd(const CMeasGroup& group) { return std::sqrt(group.variance); }

void WriteStdDevOptions(std::FILE* f, const EngineContext& ctx) {
  const ProcSettings& s = ctx.settings;
  const CKalmanFilter& k = ctx.filter;
  // rmsTol holds the carrier tolerance twice, then C/A, P code and the ppm.
  std::fputs(kStdDevHeading, f);
  // The deviations are square roots of the filter's group variances, so they show what the filter
  // holds: 4 m^2 prints as 2.00 m. The rejection tolerances come from the settings.
  WriteNumberLine(f, "C/A StdDev", GroupSd(k.CaGroup()), 2, "m");
  WriteNumberLine(f, "C/A Rej Tol", s.rmsTol[2], 2, "m");
  if (s.codeOnly == 0) {
    WriteNumberLine(f, "Carrier StdDev", GroupSd(k.PhaseGroup()), 4, "m");
    WriteNumberLine(f, "Carrier Rej Tol", s.rmsTol[0], 4, "m");
  }
  if (s.useDoppler != 0) {
    WriteNumberLine(f, "Doppler StdDev", GroupSd(k.DopplerGroup()), 3, "m/s");
    WriteNumberLine(f, "Doppler Rej Tol", s.dopplerTol, 3, "m/s");
  }
  // The P code lines need a dual-frequency run as well as the setting, since the deviation is that
  // of the P2 group.
  if (s.usePCode != 0 && s.dualFrequency != 0) {
    WriteNumberLine(f, "P-Code StdDev", GroupSd(k.P2Group()), 2, "m");
    WriteNumberLine(f, "P-Code Rej Tol", s.rmsTol[3], 2, "m");
  }
  WriteNumberLine(f, "Additive PPM", s.rmsTol[4], 1, "ppm");
}

void WriteDualFrequencyOptions(std::FILE* f, const ProcSettings& s) {
  std::fputs(kDualHeading, f);
  WriteYesNoLine(f, "Use P-Code", Flag(s.usePCode != 0));
  WriteYesNoLine(f, "Use L2 for Amb", Flag(s.l2Ambiguity != 0));
  char text[kTextSize] = "";
  // An ionoModel of 0 matches no branch and leaves the remark empty; any other unknown code still
  // answers Yes, with the Unknown model remark. Distances are held in metres: 10000 prints as 10.0
  // km.
  if (s.ionoModel == kCfgIonoRelative) {
    platform::FormatText(text, sizeof text, kRelativeIono, s.ionoDist / kMetresPerKilometre);
  } else if (s.ionoModel == kCfgIonoFree) {
    platform::FormatText(text, sizeof text, "%s", kIonoFreeModel);
  } else if (s.ionoModel != 0) {
    platform::FormatText(text, sizeof text, "%s", kUnknownIono);
  }
  WriteYesNoLine(f, "Iono Correction", Flag(s.ionoModel != 0), text);
  WriteNumberLine(f, "Small L2 Slip", s.l2SlipTol, 2, "(tolerance)");
  WriteYesNoLine(f, "Use L2 Locktime", s.l2Locktime);
  // Raw and smoothed correction both answer Yes; only the smoothed one adds a remark.
  WriteYesNoLine(f, "Corr. Code Iono",
                 Flag(s.caIonoCorr == kCfgCodeIonoRaw || s.caIonoCorr == kCfgCodeIonoSmoothed),
                 s.caIonoCorr == kCfgCodeIonoSmoothed ? kSmoother : "");
}

void WriteGeneralKarOptions(std::FILE* f, const ProcSettings& s) {
  // The values of KAR with L2 when L2 serves for the ambiguities, else those
  // of L1 alone.
  const std::size_t l2 = s.l2Ambiguity != 0 ? 1 : 0;
  std::fputs(kKarHeading, f);
  WriteNumberLine(f, "Minimum Time", s.karMinTime[l2], 2, "minutes");
  WriteNumberLine(f, "Additive Time", s.karMinAdd, 2, "minutes/10-km");
  char text[kTextSize];
  // The adaptive region is reported only for KAR with L2; with L1 alone karCovL2 has no say and
  // the fixed size at index 0 is printed.
  if (l2 != 0 && s.karCovL2 != 0) {
    platform::FormatText(text, sizeof text, kAdaptiveRegion, s.karCovL2Scale);
  } else {
    platform::FormatText(text, sizeof text, kFixedRegion, static_cast<double>(s.karCube[l2]));
  }
  WriteTextLine(f, "Search Region", text);
  WriteNumberLine(f, "Maximum Time", s.karMaxTime, 2, "minutes");
  // A karDistance of 0 drops the line. The value printed is the karDistances entry of the chosen
  // frequencies, in metres: 7500 gives 7.50 km.
  if (s.karDistance != 0.0)
    WriteNumberLine(f, "Max. distance", s.karDistances[l2] / kMetresPerKilometre, 2, "km");
  WriteYesNoLine(f, "Use More Data", s.karUseFar, kUseFarRemark);
  WriteYesNoLine(f, "Start in Static", s.karStatic);
  // `text` still holds the search region, which would become the remark when engaging on time is
  // off.
  text[0] = '\0';
  if (s.issueKarTime != 0)
    platform::FormatText(text, sizeof text, kEveryMinutes, s.issueKarTimeValue);
  WriteYesNoLine(f, "Engage on Time", s.issueKarTime, text);
}

void WriteAdvancedKarOptions(std::FILE* f, const ProcSettings& s) {
  const std::size_t l2 = s.l2Ambiguity != 0 ? 1 : 0;
  std::fputs(kAdvancedKarHeading, f);
  WriteYesNoLine(f, "Strict Rel. Tol", s.karStrictTol[0]);
  WriteYesNoLine(f, "Strict RMS Tol", s.karStrictTol[1]);
  WriteYesNoLine(f, "Distance Weight", s.karDistWeight);
  // karFast: 1 when on, then the two KAR_FAST values.
  WriteYesNoLine(f, "Fast KAR", s.karFast[0]);
  // This line depends on the main switch: with karFast[0] at 0 it answers No even when karFast[2]
  // is set.
  WriteYesNoLine(f, "Fast KAR (5SV)", Flag(s.karFast[0] != 0 && s.karFast[2] != 0));
  WriteYesNoLine(f, "Refine L1/L2", s.karRefine);
  WriteNumberLine(f, "Maximum DOP", s.karMaxDop, 2, "");
  char text[kTextSize] = "";
  if (s.issueKarDop != 0)
    platform::FormatText(text, sizeof text, kBadDopRemark, s.issueKarDopValue);
  WriteYesNoLine(f, "Engage Bad DOP", s.issueKarDop, text);
  WriteNumberLine(f, "Data Filter", s.karEpochFilter, 1, "s");
  WriteYesNoLine(f, "Exact Interval", s.karExactInterval);
  WriteNumberLine(f, "Search Interval", s.karEpochSize[l2], 1, "s");
  // Automatic noise is tested before the table lookup and prints its ionosphere distance tolerance
  // instead of a model name.
  if (s.karL2Noise[0] == kCfgKarL2NoiseAuto) {
    platform::FormatText(text, sizeof text, kAutoNoise, s.karIonoDist / kMetresPerKilometre);
    WriteTextLine(f, "L2 Noise Model", text);
  } else {
    WriteTextLine(f, "L2 Noise Model", NameOf(kNoiseModels, s.karL2Noise[0], "UNKNOWN"));
  }
  const std::int32_t requests = s.userKarCount < kCfgMaxUserKar ? s.userKarCount : kCfgMaxUserKar;
  for (std::int32_t i = 0; i < requests; ++i) {
    const UserKarEntry& e = s.userKar[i];
    // A direction code without a name prints as BOTH, and the reset text begins with its own blank
    // because the format has none before it.
    platform::FormatText(text, sizeof text, kManualEngage, e.time,
                         NameOf(kUserKarDirections, e.direction, "BOTH"),
                         e.reset != 0 ? kWithReset : "");
    WriteTextLine(f, "Manual Engage", text);
  }
}

void WriteGlonassOptions(std::FILE* f, const EngineContext& ctx) {
  const ProcSettings& s = ctx.settings;
  std::fputs(kGlonassHeading, f);
  WriteYesNoLine(f, "Solve for Time", s.glnToff);
  // Start values mean nothing for an offset that is not solved for, so the section ends at the No
  // line.
  if (s.glnToff == 0) return;
  // The filter's time-offset state as the configuration set it up: its
  // estimate, at the first GLN_TOFF value until the first epoch, and its
  // process noise (third value).
  WriteNumberLine(f, "Initial Value", ctx.filter.TimeOffset(), 1, "m");
  WriteNumberLine(f, "Initial StdDev", kGlnToffInitialSd, 3, "m");
  WriteNumberLine(f, "Initial Density", s.timeOffset.processNoise, 3, "m^2/s");
}

}  // namespace

void WriteSettingsReport(const EngineContext& ctx) {
  std::FILE* f = ctx.dataSet.summaryFile;
  // Without a summary file there is no report; the section writers rely on this test and use the
  // stream directly.
  if (f == nullptr) return;
  const ProcSettings& s = ctx.settings;
  WriteBanner(f, kTitle, BannerStart::kSemicolonLine);
  WriteProjectSettings(f, ctx.dataSet);
  WriteRunSettings(f, ctx);
  // The lines so far go into every summary; detailedSum adds the option sections.
  if (s.detailedSum != 0) {
    WriteGeneralOptions(f, s);
    WriteAdvancedOptions(f, s);
    WriteStdDevOptions(f, ctx);
    // Sections of features that are off are left out entirely, here dual frequency, then KAR and
    // GLONASS. The KAR sections go by the settings' karMode, as the Use KAR line does, so the two
    // agree.
    if (s.dualFrequency != 0) WriteDualFrequencyOptions(f, s);
    if (s.karMode != 0) {
      WriteGeneralKarOptions(f, s);
      WriteAdvancedKarOptions(f, s);
    }
    if (s.useGlonass != 0) WriteGlonassOptions(f, ctx);
  }
  // Written in the short report as well, so that whatever follows starts after a separator.
  std::fputs(kClosingLine, f);
}

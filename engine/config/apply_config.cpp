// ApplyConfig, in the order of its steps; the settings reports are in
// apply_config_report.cpp.
#include "engine/config/apply_config.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/config/apply_config_steps.h"
#include "engine/config/baseline_list.h"
#include "engine/config/cfg_parser.h"
#include "engine/context/engine_context.h"
#include "engine/context/file_header.h"
#include "engine/context/message_sink.h"
#include "gnss/core/last_error.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/datum/processing_datum.h"
#include "gnss/text/name_text.h"
#include "gnss/text/path_text.h"
#include "platform/number_text.h"

namespace {

// Texts of the configuration step.
constexpr const char* kNoSource =
    "Error: Input configuration structure has neither file or buffer defined";
constexpr const char* kOpenFailed = "Unable to open file '%s' for writing";
constexpr const char* kRemoteSd =
    "REMOTE_SD = (small value)' no longer supported--use INITEX command";
constexpr const char* kLoadingDatums = "Loading datum information...";
constexpr const char* kTimes = "START_TIME=%.1lf, END_TIME=%.1lf";
constexpr const char* kNoMasterFile = "Missing RVX file name for master station # %d";
constexpr const char* kNoMasterPos = "Missing coordinates from master station %s";
constexpr const char* kNoRemoteFile = "Missing RVX file name for remote station # %d";
constexpr const char* kMasterName = "Master#%d";
constexpr const char* kRemoteName = "Remote#%d";
constexpr const char* kBaselinePrefix = "BL";  // followed by the raw file's short name
constexpr const char* kBaselineByNumber = "BL%d";

constexpr float kMinRemoteSd = 0.02f;             // m: smaller values were position fixes
constexpr std::size_t kMaxBaselineFileName = 16;  // longer file names name by number
constexpr double kMsPerSecond = 1000.0;
constexpr double kMaxIntervalSeconds = 604800.0;    // s: one week
constexpr std::int32_t kMaxIntervalMs = 604800000;  // ms: one week
constexpr float kCycleTolPerSecond = 10.0f;         // cycles per second of interval
constexpr float kMaxCycleTol = 150.0f;              // cycles

// Returns 1 so that a failing step can store its reason and leave in one statement, as in `return
// Fail(kNoSource)`.
int Fail(const char* text) {
  SetLastErrorText(text);
  return 1;
}

// The options from the .cfg file or text.
int ParseOptions(EngineContext& c) {
  CfgOptions& o = c.options;
  InitCfgOptions(o);
  char file_name[kHostTextSize];
  file_name[0] = '\0';
  const char* text = nullptr;
  // The file flag wins when both flags are set; the text is then not looked at. The parser gets a
  // file name or a text, and the other stays empty or null. A text flag with a null pointer counts
  // as no source at all.
  if ((c.config.flags & TALVO_FLAG_CFG_FILE) != 0) {
    CopyHostText(file_name, sizeof file_name, c.config.cfgFileName);
  } else if ((c.config.flags & TALVO_FLAG_CFG_TEXT) != 0 && c.config.cfgText != nullptr) {
    text = c.config.cfgText;
  } else {
    return Fail(kNoSource);
  }
  return ParseCfg(o, file_name, text) != 0 ? 1 : 0;
}

// The message log with its header line.
int OpenMessageLog(EngineContext& c) {
  CDataSet& d = c.dataSet;
  char base[kHostTextSize];
  CopyHostText(base, sizeof base, c.config.outputName);
  std::snprintf(d.logName, sizeof d.logName, "%s", base);
  // The direction picks the extension, so a forward and a reverse run with the same output name
  // write to different logs. It must therefore be settled before this step runs.
  const char* extension = c.settings.direction != 0 ? ".rml" : ".fml";
  // A name that does not fit its field is refused: cut, it would name
  // another file.
  if (ChangeExtension(d.logName, sizeof d.logName, extension) == 0)
    d.messageLog = std::fopen(d.logName, "w");
  // This one test covers both a refused name and a failed open, since the pointer is assigned only
  // when the extension fitted. It relies on messageLog being null on entry.
  if (d.messageLog == nullptr) {
    SetLastError(kOpenFailed, d.logName);
    return 1;
  }
  WriteFileHeader(d.messageLog, "$MSGLOG", c.settings.verbose != 0 ? "Verbose" : "Normal",
                  c.settings.direction);
  return 0;
}

// The datum library and the processing datum.
int LoadDatums(EngineContext& c) {
  CDataSet& d = c.dataSet;
  ProcSettings& s = c.settings;
  LogText(c, kLoadingDatums);
  char directory[kHostTextSize];
  CopyHostText(directory, sizeof directory, c.config.programDir);
  // The directory and the message function go in before Load, which works with both. Without
  // verbose the library gets a null function.
  d.datums.SetDirectory(directory);
  d.datums.SetMessageFunc(s.verbose != 0 ? d.log.func : nullptr);
  if (d.datums.Load() != 0) return Fail(d.datums.ErrorText());

  DatumChoice chosen{};
  const DatumSetup result =
      SetUpProcessingDatum(d.datums, c.options.datum, c.options.datumConversion, &chosen);
  s.datum = chosen.datum;
  s.datumConversion = chosen.conversion;
  // For a missing ellipsoid the reason is fetched from the library and stored as the last error.
  // The other failures return without touching that text.
  if (result == DatumSetup::kNoEllipsoid) return Fail(d.datums.ErrorText());
  if (result != DatumSetup::kOk) return 1;
  char text[kLastErrorSize];
  // The datum and conversion pointers are dereferenced only here, after the result has been tested
  // for kOk.
  FormatDatumInUse(text, sizeof text, s.datum->Name, *s.datumConversion);
  LogText(c, text);
  s.ellipsoid = chosen.ellipsoid;
  s.notWgs84 = chosen.not_wgs84;
  return 0;
}

// Times, interval and the tolerances that depend on it.
void SetTimesAndInterval(EngineContext& c) {
  const CfgOptions& o = c.options;
  ProcSettings& s = c.settings;
  s.elevMask = o.elevMask * kDegreesToRadians;
  s.startTime = o.startTime;
  s.endTime = o.endTime;
  s.baseSat = o.baseSat;
  s.dataInterval = o.interval;
  if (s.verbose != 0) {
    char text[kLastErrorSize];
    platform::FormatText(text, sizeof text, kTimes, s.startTime, s.endTime);
    LogText(c, text);
  }
  // Computed in floating point and capped at a week: a longer interval
  // would overflow the integer milliseconds.
  const double seconds = std::fabs(o.interval);
  // Adding 0.5 before the cast rounds to the nearest millisecond: 0.05 s gives 50.5 and is stored
  // as 50. The sign is dropped, so -1 s also gives 1000.
  s.dataIntervalMs = seconds <= kMaxIntervalSeconds
                         ? static_cast<std::int32_t>(seconds * kMsPerSecond + 0.5)
                         : kMaxIntervalMs;
  // This comes after the milliseconds are set, so an interval of 0 leaves dataIntervalMs at 0
  // while dataInterval becomes 1 s. The cycle tolerance below then has a nonzero interval to work
  // from.
  if (s.dataInterval == 0.0) s.dataInterval = 1.0;
  s.cycleTol = o.cycleTol;
  // A tolerance of 0 asks for one derived from the interval: 1 s gives 10 cycles, 5 s gives 50,
  // and from 15 s upwards the result stays at 150.
  if (s.cycleTol == 0.0f) {
    const double tol = kCycleTolPerSecond * std::fabs(s.dataInterval);
    s.cycleTol = tol < kMaxCycleTol ? static_cast<float>(tol) : kMaxCycleTol;
  }
  // Five tolerances are filled from four options: the first option serves the first two entries,
  // and the rest move up by one.
  s.rmsTol[0] = o.rmsTol[0];
  s.rmsTol[1] = o.rmsTol[0];
  s.rmsTol[2] = o.rmsTol[1];
  s.rmsTol[3] = o.rmsTol[2];
  s.rmsTol[4] = o.rmsTol[3];
  s.dopplerTol = o.dopplerTol;
  s.cycleTest = o.cycleTest;
  s.searchForward = o.searchForward;
}

// The station's file name and the short name (file part without extension).
void NameStationFile(StationData& st, const char* rawFile) {
  std::snprintf(st.rawFile, sizeof st.rawFile, "%s", rawFile);
  char directory[kDataSetPathSize];
  char file[kDataSetPathSize];
  // A path that cannot be split leaves an empty short name instead of failing the run; rawFile
  // still holds the name as given.
  if (SplitPath(rawFile, directory, sizeof directory, file, sizeof file) != 0) file[0] = '\0';
  // Cutting at the last dot keeps earlier ones, so "site.a.rvx" becomes "site.a".
  char* dot = std::strrchr(file, '.');
  if (dot != nullptr) *dot = '\0';
  // A longer file part is cut: it only names the station in messages.
  CopyBounded(st.baseName, file, sizeof st.baseName - 1);
}

// The reference position: geodetic with the antenna height added and its
// earth-centred coordinates on the processing datum.
void PlaceStation(EngineContext& c, StationData& st, double latitude, double longitude,
                  float height, const StationCfg& cfg) {
  // The station's position record must already exist, and the processing datum must be in the
  // settings, because the conversion below uses it. That is why the stations follow LoadDatums.
  StationPosRecord& p = *st.pos;
  p.positionSet = 1;
  p.latitude = latitude;
  p.longitude = longitude;
  // The antenna height comes from cfg while the position comes from the arguments, so a remote
  // placed at a master's position still gets its own antenna height.
  p.height = height + cfg.antennaHeight;
  const GeodeticPoint point{p.latitude, p.longitude, p.height};
  DatumGeodeticToEcef(point, &p.ecef[0], &p.ecef[1], &p.ecef[2], c.settings.datum);
  st.antennaHeight = cfg.antennaHeight;
  st.l2Offset = static_cast<double>(cfg.antennaSecond);
  std::snprintf(st.antennaType, sizeof st.antennaType, "%s", cfg.antennaProfile);
  st.antenna = nullptr;
}

// The masters, then the remotes.
int SetUpStations(EngineContext& c) {
  const CfgOptions& o = c.options;
  CDataSet& d = c.dataSet;
  for (std::int32_t i = 0; i < d.masterCount; ++i) {
    const StationCfg& cfg = o.masters[i];
    StationData& st = d.masters[i];
    if (cfg.rawFile[0] == '\0') {
      // Stations are counted from 0 in the arrays and from 1 in messages and display names, hence
      // i + 1.
      SetLastError(kNoMasterFile, i + 1);
      return 1;
    }
    NameStationFile(st, cfg.rawFile);
    if (d.masterCount == 1) {
      std::snprintf(st.displayName, sizeof st.displayName, "Master");
    } else {
      std::snprintf(st.displayName, sizeof st.displayName, kMasterName, i + 1);
    }
    if (cfg.positionGiven == 0) {
      SetLastError(kNoMasterPos, st.baseName);
      return 1;
    }
    PlaceStation(c, st, cfg.latitude, cfg.longitude, cfg.height, cfg);
    if (i < d.baselineCount) {
      BaselineData& b = d.baselines[i];
      // With several masters, the short name "base01" gives "BLbase01". A name over 16 characters
      // falls back to the number, so the second master gives "BL2"; a single master always gives
      // "BL1".
      if (d.masterCount > 1 && std::strlen(st.baseName) <= kMaxBaselineFileName) {
        // "BL" and the short name, which fits (at most 16 characters).
        std::snprintf(b.name, sizeof b.name, "%s", kBaselinePrefix);
        CopyBounded(b.name + 2, st.baseName, kMaxBaselineFileName);
      } else {
        std::snprintf(b.name, sizeof b.name, kBaselineByNumber, i + 1);
      }
    }
  }
  for (std::int32_t j = 0; j < d.remoteCount; ++j) {
    const StationCfg& cfg = o.remotes[j];
    StationData& st = d.remotes[j];
    if (cfg.rawFile[0] == '\0') {
      SetLastError(kNoRemoteFile, j + 1);
      return 1;
    }
    NameStationFile(st, cfg.rawFile);
    if (d.remoteCount == 1) {
      std::snprintf(st.displayName, sizeof st.displayName, "Remote");
    } else {
      std::snprintf(st.displayName, sizeof st.displayName, kRemoteName, j + 1);
    }
    // A remote without a position starts from the first master's. The loop above has already
    // refused a master without one, so this position was really given.
    const StationCfg& from = cfg.positionGiven != 0 ? cfg : o.masters[0];
    PlaceStation(c, st, from.latitude, from.longitude, from.height, cfg);
  }
  return 0;
}

}  // namespace

// The steps share the context and build on each other, so their order matters. The first failure
// returns at once and undoes nothing: a message log opened earlier stays open in the data set.
int ApplyConfig(EngineContext& c) {
  CfgOptions& o = c.options;
  ProcSettings& s = c.settings;
  CDataSet& d = c.dataSet;

  if (ParseOptions(c) != 0) return 1;

  std::uint32_t words[kMaxBaselines];
  // The builder stops at kMaxBaselines words, which is the size of this array, so large station
  // counts cannot overrun it.
  const std::int32_t count = BuildBaselineList(o.masterCount, o.remoteCount, words);
  if (AllocDataArrays(d, o.masterCount, o.remoteCount, count, words) != 0) return 1;

  // Set before the log is opened and the datums are loaded: the log's extension and header use the
  // direction, and both steps use the verbose flag.
  s.verbose = o.verbose != 0 ? 1u : 0u;
  s.locktimeCutoff = o.locktimeCutoff;
  // The comparison is case-sensitive, which works because ReadProcessDir stores the word in upper
  // case. Any other text means forward.
  s.direction = std::strcmp(o.processDir, "REVERSE") == 0 ? 1u : 0u;

  if ((c.config.flags & TALVO_FLAG_WRITE_FILES) != 0 && OpenMessageLog(c) != 0) return 1;
  if (o.remoteSd < kMinRemoteSd) return Fail(kRemoteSd);
  if (LoadDatums(c) != 0) return 1;
  CopyAltFiles(&d.altFiles, &o.altFiles);
  SetTimesAndInterval(c);
  if (SetUpStations(c) != 0) return 1;
  d.baselineCount = count;

  // The frequency step must run before the KAR step, which chooses its distance by the l2Ambiguity
  // flag set there.
  ApplyFrequencySettings(c);
  ApplyKarSettings(c);
  ApplyRemainingSettings(c);
  ApplyFilterSettings(c);
  return 0;
}

// The .cfg text and the configuration structure a static session hands to
// the legacy engine.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/cfg_codes.h"
#include "engine/settings/proc_settings.h"
#include "engine/static/fixed_static.h"
#include "gnss/antenna/antenna_spec.h"
#include "gnss/core/error_text.h"
#include "gnss/datum/datum_cfg.h"
#include "gnss/math/dms.h"
#include "gnss/text/name_text.h"

namespace {

// Texts of the .cfg text and the structure.
constexpr const char* kNoSession = "NULL pCurFS in MakeCfgString()";
constexpr const char* kNoSessionForStruct =
    "Could not create talvo_config_type structure--no static session defined";
constexpr const char* kBadFileName = "Cannot pass file name '%s' to the fixed static engine";
constexpr const char* kOutputSent = "Fixed static output sent to '%s.*'";
constexpr const char* kNameTooLong = "Fixed static output not written for %s: name too long";
// The conversions here and in the .cfg formats below must match, in number and type, the arguments
// MakeCfgString passes to Add; a mismatch is undefined behaviour in vsnprintf.
constexpr const char* kHeader =
    "; ----------------------------------------------\n"
    ";   Created from CFixed in TALVO32.DLL v%.2lf\n"
    ";   Station: %s, AntHgt: %.3lf,\n"
    ";   Start: %.1lf s, End: %.1lf s\n"
    "; ----------------------------------------------\n\n";
constexpr const char* kMaster = "MASTER_FILE = %s\nMASTER_POS = %s %s %.4lf\n%s\n";
constexpr const char* kRemote = "REMOTE_FILE = %s\nREMOTE_POS = %s %s %.4lf\n%s\n";
constexpr const char* kProcessing =
    "\nPROCESS_DIR = %s\nELEV_MASK = %.1lf\nTROPO_MODEL = SAAS\nLOCKTIME_CUTOFF = %.1lf\n\n";
constexpr const char* kCycleTests =
    "CYCLE_TEST        = BOTH\nSTATIC_CYCLE_TEST = TREND\nTREND_CYCLE_TOL   = %.2lf\n"
    "DOPPLER_TOL       = %.1lf\nUSE_DOPPLER       = OFF OFF\n\n";
constexpr const char* kTimes = "TIMERANGE   = RANGE %.1lf %.1lf %d 0\nINTERVAL    = %.2lf\n";
constexpr const char* kFixedWords =
    "SHOTGUN = ON\nWRITE_BAD_EPOCHS = OFF\nOUTPUT_MODE = EXTENDED\n";
constexpr const char* kCorrectSlip = "FIX_CORRECT_SLIP = %s\n";
constexpr const char* kFrequencies =
    "DUAL_FREQUENCY = %s %s %s %s\nIONO_DIST = %.1lf\nL2_SLIP_TOL = %.3lf\n";
constexpr const char* kDeviations =
    "RANGE_SD = %.2lf\nPHASE_SD = %.4lf\nPHASE_RATE_SD = %.4lf\nPCODE_SD = %.2lf\n"
    "RMS_TOL = %.2lf %.1lf %.1lf %.1lf\n";
constexpr const char* kApplyAnt = "APPLY_ANT = %s\n";
constexpr const char* kGlonassOffset = "GLN_TOFF = ON 0.0000 1000.0000 0.000000\n";
constexpr const char* kVerbose = "VERBOSE = ON\n";
constexpr const char* kSessionSuffix = " (%s)";
constexpr const char* kCfgExtension = ".cfg";

constexpr const char* kDefaultDatum = "WGS84";
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kCfgTextVersion = 7.0;
constexpr std::int32_t kRangeFlag = 1;  // TIMERANGE's third value
constexpr std::int32_t kFixCubeEnd = -1;
constexpr std::uint32_t kLegacyRunWord = 4;
constexpr std::size_t kLineSize = 1024;

const char* OnOff(std::uint32_t on) { return on != 0 ? "ON" : "OFF"; }

// The text being built: appends stop at the first that does not fit.
class CfgText {
 public:
  // The buffer stays the caller's and must hold at least one byte, since the terminating zero is
  // written at once.
  CfgText(char* buffer, std::size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
  void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (!fits_) return;
    std::va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer_ + used_, size_ - used_, fmt, args);
    va_end(args);
    // vsnprintf answers the length the whole text needs without its zero, so equality is already
    // too long: with 10 bytes left, 9 characters fit and 10 do not. The cut text stays in the
    // buffer, which is why callers must ask Fits() before using it.
    if (n < 0 || static_cast<std::size_t>(n) >= size_ - used_) {
      fits_ = false;
      return;
    }
    used_ += static_cast<std::size_t>(n);
  }
  // Goes through "%s" so that a percent sign in a finished line, such as one in a file name, is
  // not read as a conversion.
  void Put(const char* text) { Add("%s", text); }
  bool Fits() const { return fits_; }

 private:
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
  bool fits_ = true;
};

// A name the legacy line can carry: no line break or control character
// (it would end the line), no ';' (a comment) and no '*' or '`' (read back
// as blanks).
bool CarriesName(const char* name) {
  for (const char* c = name; *c != '\0'; ++c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters;
    // the cast keeps accented and UTF-8 names acceptable.
    const unsigned char u = static_cast<unsigned char>(*c);
    if (u < 0x20 || u == 0x7f || *c == ';' || *c == '*' || *c == '`') return false;
  }
  return true;
}

// `name` with '/', '\' and control characters as '_' (for a file name) or
// only the control characters as blanks (for a comment).
void CleanName(const char* name, char* out, std::size_t size, bool forPath) {
  // Cuts the name to size - 1 characters and always terminates it, so the loop below can edit in
  // place. "A/B", a tab and "1" become "A_B_1" for a path and "A/B 1" for a comment.
  std::snprintf(out, size, "%s", name);
  for (char* c = out; *c != '\0'; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    const bool control = u < 0x20 || u == 0x7f;
    if (forPath && (control || *c == '/' || *c == '\\')) *c = '_';
    if (!forPath && control) *c = ' ';
  }
}

}  // namespace

FixedStaticSession* CFixed::SessionOrCurrent(const FixedStaticSession* session) const {
  // A given session wins over the current one. The engine's callbacks have no session to name and
  // pass null, so they depend on Process having set currentSession before the engine runs.
  if (session != nullptr) return const_cast<FixedStaticSession*>(session);
  if (sessions == nullptr || currentSession < 0 || currentSession >= sessionCount) return nullptr;
  return &sessions[currentSession];
}

// Builds the whole command text in one heap buffer and hands it to the caller, who must release it
// with delete[]; Process keeps it in the session's cfgText. Null means no text. The reason is in
// `failure` for a missing session or an unusable name, but a failed allocation, a line that cannot
// be written or a text that is too long leaves `failure` as it was.
char* CFixed::MakeCfgString(const FixedStaticSession* session) {
  const FixedStaticSession* f = SessionOrCurrent(session);
  if (f == nullptr || data == nullptr || f->master >= data->masterCount ||
      f->remote >= data->remoteCount) {
    failure.SetText(kNoSession);
    return nullptr;
  }
  const ProcSettings& s = settings_;
  const StationData& master = data->masters[f->master];
  const StationData& remote = data->remotes[f->remote];

  // Every name the text carries, checked before anything is built.
  const char* names[2 + 2 + kMaxAltFiles] = {master.rawFile, remote.rawFile, master.antennaType,
                                             remote.antennaType};
  std::int32_t nameCount = 4;
  // Takes the same entries as the loop that writes the alternate files further down, so a name
  // written there has been checked here. The kMaxAltFiles bound also keeps nameCount within the
  // array.
  for (std::int32_t i = 0; i < data->altFiles.count && i < kMaxAltFiles; ++i)
    if (data->altFiles.entries[i].enabled != 0)
      names[nameCount++] = data->altFiles.entries[i].file_name;
  for (std::int32_t i = 0; i < nameCount; ++i) {
    if (CarriesName(names[i])) continue;
    failure.Format(kBadFileName, names[i]);
    return nullptr;
  }

  char* text = new (std::nothrow) char[kFixedCfgTextSize];
  if (text == nullptr) return nullptr;
  CfgText cfg(text, kFixedCfgTextSize);

  char comment[kFixedSessionNameSize];
  // A line break in the session's name would end the comment line and let the rest be read as a
  // command, so the name is cleaned rather than refused.
  CleanName(f->name, comment, sizeof comment, false);
  cfg.Add(kHeader, kCfgTextVersion, comment, f->antennaHeight, f->start, f->end);

  // The two stations: file, mark position, antenna line.
  const struct {
    bool isMaster;
    const char* keyword;
    const StationData& station;
    // The master uses its station's own height, the remote the session's height, which can differ
    // from one session to the next.
    double antennaHeight;
  } stations[] = {{true, "MASTER_ANT", master, master.antennaHeight},
                  {false, "REMOTE_ANT", remote, f->antennaHeight}};
  for (const auto& st : stations) {
    char file[kDataSetPathSize];
    char latitude[48];
    char longitude[48];
    char antenna[kLineSize];
    AntennaSpec spec{};
    spec.antenna_height = st.antennaHeight;
    // Without an antenna type just the height is set; the L2 offset and the profile name go out
    // together with a type.
    if (st.station.antennaType[0] != '\0') {
      spec.second_flag = 1;
      spec.second_value = st.station.l2Offset;
      std::snprintf(spec.profile_name, sizeof spec.profile_name, "%s", st.station.antennaType);
    }
    // Blanks in the path are encoded because the line's values are separated by blanks. A file
    // name or antenna line that cannot be written gives up the whole text, as a station is
    // indispensable to the run.
    if (EncodeSpaces(st.station.rawFile, file, sizeof file) != 0 ||
        WriteAntennaSpec(antenna, sizeof antenna, st.keyword, spec) != 0) {
      delete[] text;
      return nullptr;
    }
    FormatDms(st.station.pos->latitude, latitude, sizeof latitude);
    FormatDms(st.station.pos->longitude, longitude, sizeof longitude);
    // The position's height lies above the mark by the antenna height, so 102.5 m with an antenna
    // of 2.0 m is written as 100.5000. The antenna line carries the 2.0 m separately.
    const double markHeight = static_cast<double>(st.station.pos->height) - st.antennaHeight;
    if (st.isMaster) {
      cfg.Add(kMaster, file, latitude, longitude, markHeight, antenna);
    } else {
      cfg.Add(kRemote, file, latitude, longitude, markHeight, antenna);
    }
  }

  // Shared by the alternate files, the datum and the ambiguity-fix lines; each writer fills it
  // anew and Put copies it before the next use.
  char line[kLineSize];
  for (std::int32_t i = 0; i < data->altFiles.count && i < kMaxAltFiles; ++i) {
    const AltFileEntry& entry = data->altFiles.entries[i];
    if (entry.enabled == 0) continue;
    WriteAltFileCommand(line, sizeof line, entry);
    cfg.Put(line);
  }

  DatumCfgRecord datum{};
  std::snprintf(datum.datum_name, sizeof datum.datum_name, "%s",
                s.datum != nullptr ? s.datum->Name : kDefaultDatum);
  // Automatic conversion is asked for exactly when no conversion is set; otherwise the name for
  // the set direction is filled in below.
  datum.conversion_auto = s.datumConversion == nullptr ? 1 : 0;
  if (s.datumConversion != nullptr)
    std::snprintf(datum.conversion_name, sizeof datum.conversion_name, "%s",
                  s.datumConversion->direction == 0 ? s.datumConversion->forward_name
                                                    : s.datumConversion->reverse_name);
  datum.input_is_processing = 1;
  // Unlike a station line, a datum line that cannot be written is left out and the text goes on.
  if (WriteDatumCfg(line, sizeof line, datum) == 0) cfg.Put(line);

  // The mask is held in radians and written in degrees: 0.2618 becomes 15.0.
  cfg.Add(kProcessing, s.direction != 0 ? "REVERSE" : "FORWARD", s.elevMask * kDegreesPerRadian,
          static_cast<double>(s.locktimeCutoff));
  cfg.Add(kCycleTests, s.staticSlipTol, static_cast<double>(s.cycleTol));
  cfg.Add(kTimes, f->start, f->end, kRangeFlag, s.fixInterval);
  cfg.Put(kFixedWords);
  if (WriteFixCfgLines(line, sizeof line, s.fixOptions, kFixCubeEnd) == 0) cfg.Put(line);
  cfg.Add(kCorrectSlip, OnOff(s.fixCorrectSlip != 0 ? 1u : 0u));
  // 0 is off and kCfgIonoRelative is relative; any other value is written as FREE.
  const char* iono = s.ionoModel == 0                  ? "OFF"
                     : s.ionoModel == kCfgIonoRelative ? "RELATIVE"
                                                       : "FREE";
  const bool smoothed = s.caIonoCorr == kCfgCodeIonoRaw || s.caIonoCorr == kCfgCodeIonoSmoothed;
  cfg.Add(kFrequencies, OnOff(s.usePCode), OnOff(s.l2Ambiguity), iono,
          smoothed ? "SMOOTHED" : "OFF", s.ionoDist, static_cast<double>(s.l2SlipTol));
  const CKalmanFilter& filter = filter_;
  // The filter holds variances while the text wants standard deviations: a C/A variance of 0.09 is
  // written as RANGE_SD 0.30. The RMS tolerances follow in the order phase, C/A, P code, ppm,
  // which is not to be changed without the format.
  cfg.Add(kDeviations, std::sqrt(filter.CaGroup().variance),
          std::sqrt(filter.PhaseGroup().variance), std::sqrt(filter.DopplerGroup().variance),
          std::sqrt(filter.P2Group().variance), static_cast<double>(s.rmsTol[kRmsTolPhase]),
          static_cast<double>(s.rmsTol[kRmsTolCa]), static_cast<double>(s.rmsTol[kRmsTolPcode]),
          static_cast<double>(s.rmsTol[kRmsTolPpm]));
  // The sign decides: negative is REV, positive ON and zero OFF.
  cfg.Add(kApplyAnt, s.antennaModel < 0 ? "REV" : s.antennaModel > 0 ? "ON" : "OFF");
  cfg.Put(kGlonassOffset);
  if (s.verbose != 0) cfg.Put(kVerbose);
  // One check at the end is enough, because the first append that does not fit blocks all later
  // ones. A shortened text is never returned, since it could lack commands without notice.
  if (!cfg.Fits()) {
    delete[] text;
    return nullptr;
  }
  return text;
}

// Fills the structure that starts the legacy engine and, in verbose runs, also writes a copy of
// the text to disk. `text` is stored as a pointer, so it must outlive the engine's use of the
// structure.
void CFixed::MakeConfigStruct(talvo_config_struct* config, const char* text,
                              const FixedStaticSession* session) {
  if (config == nullptr) return;
  std::memset(config, 0, sizeof *config);
  const FixedStaticSession* f = SessionOrCurrent(session);
  if (f == nullptr) {
    Log(kNoSessionForStruct);
    // Everything is still zero here, the size and version words included.
    return;
  }
  const ProcSettings& s = settings_;
  config->size = TALVO_CONFIG_STRUCT_SIZE;
  config->version = TALVO_CONFIG_VERSION;
  config->flags = TALVO_FLAG_CFG_TEXT;
  config->cfgText = text;
  if (s.verbose != 0) {
    // The base name without its extension, the session's name in brackets.
    char base[sizeof hostConfig.outputName];
    // The precision stops the read at the array's last byte, even if the name there has no
    // terminating zero.
    std::snprintf(base, sizeof base, "%.*s", static_cast<int>(sizeof base - 1),
                  hostConfig.outputName);
    char* dot = std::strrchr(base, '.');
    const char* slash = std::strrchr(base, '/');
    const char* backslash = std::strrchr(base, '\\');
    if (backslash > slash) slash = backslash;
    // Only a dot behind the last separator starts an extension: "/out.v2/run" stays whole, while
    // "/out/run.txt" becomes "/out/run". With a session "A/B" the result is "/out/run (A_B)".
    if (dot != nullptr && (slash == nullptr || dot > slash)) *dot = '\0';
    char name[kFixedSessionNameSize];
    CleanName(f->name, name, sizeof name, true);
    // The brackets, the blank and the terminating zero need four bytes beyond the name's
    // characters, so the longest name fits.
    char suffix[kFixedSessionNameSize + 4];
    std::snprintf(suffix, sizeof suffix, kSessionSuffix, name);
    char full[sizeof base + sizeof suffix];
    std::snprintf(full, sizeof full, "%s%s", base, suffix);
    const std::size_t length = std::strlen(full);
    // A name that is too long is not cut, as two sessions could then share one file. The run goes
    // on without output files, because the flag is set only in the other branch.
    if (length >= sizeof config->outputName) {
      LogFormat(kNameTooLong, f->name);
    } else {
      config->flags |= TALVO_FLAG_WRITE_FILES;
      std::memcpy(config->outputName, full, length + 1);
      LogFormat(kOutputSent, config->outputName);
      char copy[sizeof config->outputName + sizeof ".cfg"];
      std::snprintf(copy, sizeof copy, "%s%s", config->outputName, kCfgExtension);
      // The copy is a convenience for the reader: if the file cannot be opened, the run continues,
      // as the engine takes the text from cfgText.
      if (std::FILE* file = std::fopen(copy, "w"); file != nullptr) {
        if (text != nullptr) std::fputs(text, file);
        std::fclose(file);
      }
    }
  }
  config->processingMode = s.dualFrequency != 0 ? TALVO_MODE_DF_CARRIER : TALVO_MODE_SF_CARRIER;
  config->staticMode = TALVO_STATIC_FIXED;
  config->karMode = 0;
  config->glonassMode = 0;
  config->runMode = kLegacyRunWord;
  std::memcpy(config->programDir, hostConfig.programDir, sizeof config->programDir);
  // Text and progress go straight to the host's functions. Messages, solutions, results and
  // satellite values get the functions in services_ instead, so the host's own are not handed to
  // the engine here.
  config->ShowTextFunc = hostConfig.ShowTextFunc;
  config->MessageFunc = services_.message;
  config->ProgressFunc = hostConfig.ProgressFunc;
  config->SolutionFunc = services_.solution;
  config->ResultFunc = services_.result;
  config->ResidValueFunc = services_.satValue;
}

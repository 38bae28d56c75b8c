/*
 * Turns the values of one .cfg line into fields of the options, one reader per command or group of
 * similar commands. A reader returns 0 when the line is accepted or deliberately ignored and a
 * failure otherwise. Most convert their values into locals first and store them after the last
 * check, so a refused line leaves the options as they were. Required values are indexed without
 * testing the count, so the caller must have checked the minimum; optional ones are guarded by
 * a.count. Line order matters for stations, because the last index line decides which station the
 * following lines fill.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/config/cfg_readers.h"
#include "engine/config/static_sess_lines.h"
#include "engine/settings/cfg_tuning.h"
#include "gnss/antenna/antenna_spec.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/dms.h"
#include "gnss/text/cfg_line.h"
#include "gnss/text/cfg_number.h"
#include "gnss/text/name_text.h"
#include "gnss/text/path_text.h"

namespace {

constexpr char kUnknownDirection[] = "Error: Unknown process direction type %s";
constexpr char kSaas1[] = "Error: Invalid usage of %s command--SAAS1 model has bugs!!!";
constexpr char kUnknownType[] = "Error: Invalid usage of %s command--unknown type %s";
constexpr char kBadTimes[] = "Error: Invalid begin/end times for %s";
constexpr char kMissingTimes[] = "Error: Missing begin/end times for %s";

// The station that MASTER_ and REMOTE_ lines address: the one of the last
// index line (both indexes are checked when they are read).
StationCfg& CurrentStation(const CfgKeyword& k, CfgOptions& o) {
  // The keyword carries a pointer to the member array it addresses. Comparing it with the masters'
  // array tells which of the two current indexes applies.
  const bool master = k.field.own.stations == &CfgOptions::masters;
  return (o.*k.field.own.stations)[master ? o.masterIndex : o.remoteIndex];
}

// A file name value with its blanks decoded and `extension` added when its
// file part has none; false when it does not fit in kCfgFileNameSize.
bool FileName(const char* value, const char* extension, char* out) {
  // Blanks are decoded before the extension is added, so the size check of each step sees the real
  // characters.
  if (!CfgDecodedName(value, out, kCfgFileNameSize)) return false;
  return AddExtension(out, kCfgFileNameSize, extension) == 0;
}

// Refuses an empty text and any sign, so callers that allow a sign must step over it first.
bool AllDigits(const char* p) {
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// Seconds of arc: digits with at most one decimal point.
bool IsSeconds(const char* p) {
  // Tracks whether a digit was seen, so "12.5" and ".5" pass while "." and an empty text do not.
  // Signs and exponents are refused as well.
  bool digit = false;
  bool point = false;
  for (; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') {
      digit = true;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Degrees of three values: integer degrees with an optional sign, integer
// minutes, seconds; false for anything else, so that a mistyped position
// is refused instead of reading as 0 degrees.
bool ReadDms(char** values, double* degrees) {
  const char* d = values[0];
  // The sign is skipped for the digit test only; the full text is what gets read and converted.
  if (*d == '+' || *d == '-') ++d;
  // Receives numbers that are then thrown away: the integer reads only prove that degrees and
  // minutes are in range.
  std::int32_t whole = 0;
  if (!AllDigits(d) || ReadCfgInt(values[0], &whole) != CfgNumber::kRead) return false;
  if (!AllDigits(values[1]) || ReadCfgInt(values[1], &whole) != CfgNumber::kRead) return false;
  if (!IsSeconds(values[2])) return false;
  // Room for three values of kCfgLineChars characters, two blanks and the terminator. The sign
  // goes along as text because "-0 30 0" would lose it as an integer, where -0 equals 0.
  char text[3 * (kCfgLineChars + 1)];
  std::snprintf(text, sizeof text, "%s %s %s", values[0], values[1], values[2]);
  *degrees = ParseDms(text);
  return std::isfinite(*degrees);
}

// Adds a correction file of an EPH_FILE or PRECISE_EPH_FILE line, without
// the time-range probe; a full table's text is followed by the key.
int AddCorrectionFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o, std::int32_t type,
                      std::int32_t enabled) {
  char name[kAltFileNameSize];
  // A name that does not decode or fit refuses the whole line, whereas a failure to add the file
  // is reported with the command's key.
  if (!CfgDecodedName(a.values[0], name, sizeof name)) return RefuseLine(k, a);
  if (AddAltFile(&o.altFiles, name, type, enabled, 0) != 0) return RefuseCfgCommand(a.key);
  return 0;
}

}  // namespace

// Files of this command are always added enabled.
int ReadEphFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  return AddCorrectionFile(k, a, o, kAltFileEpp, 1);
}

int ReadPreciseEphFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  // The second value is not read; a third other than ON adds the file disabled.
  const std::int32_t enabled = (a.count >= 3 && CfgSwitch(a.values[2]) == 0) ? 0 : 1;
  return AddCorrectionFile(k, a, o, kAltFileSp3, enabled);
}

int ReadAltFile(const CfgKeyword&, const CfgArgs& a, CfgOptions& o) {
  // Any failure of the parser becomes -1, and no further text is added here.
  return ParseAltFileCommand(a.count, a.values, &o.altFiles, 0) == 0 ? 0 : -1;
}

int ReadMasterIndex(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t v = 0;
  // The range check is what keeps CurrentStation inside the masters' array, since that function
  // does not check again.
  if (!CfgInt(a.values[0], &v) || v < 0 || v >= kCfgMaxMasters) return RefuseLine(k, a);
  o.masterIndex = v;
  return 0;
}

int ReadRemoteIndex(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t v = 0;
  // Index 0 is the only one accepted, so every REMOTE_ line fills the first remote.
  if (!CfgInt(a.values[0], &v) || v != 0) return RefuseLine(k, a);
  o.remoteIndex = v;
  return 0;
}

int ReadStationFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  char name[kCfgFileNameSize];
  // A name without an extension gets ".rvx", so "site1" is stored as "site1.rvx"; one that has an
  // extension keeps it.
  if (!FileName(a.values[0], ".rvx", name)) return RefuseLine(k, a);
  StationCfg& station = CurrentStation(k, o);
  CopyBounded(station.rawFile, name, sizeof station.rawFile - 1);
  return 0;
}

int ReadStationPos(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  double latitude = 0.0;
  double longitude = 0.0;
  float height = 0.0f;
  // Values 0 to 2 are the latitude, 3 to 5 the longitude and 6 the height. All must read before
  // the station is touched, so a bad line cannot leave half a position.
  if (!ReadDms(a.values, &latitude) || !ReadDms(a.values + 3, &longitude) ||
      !CfgFloat(a.values[6], &height))
    return RefuseLine(k, a);
  StationCfg& station = CurrentStation(k, o);
  station.latitude = latitude;
  station.longitude = longitude;
  station.height = height;
  // Marks the position as real. SetUpStations refuses a master without this flag and gives a
  // remote without it the first master's position.
  station.positionGiven = 1;
  return 0;
}

int ReadStationAnt(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  AntennaSpec spec;
  ParseAntennaSpec(a.count, a.values, &spec);
  // The numbers as the language reads them (decimal only, in range); the
  // parsed AntennaSpec gives which values are present and the profile name.
  float height = 0.0f;
  float second = 0.0f;
  if (!CfgFloat(a.values[0], &height)) return RefuseLine(k, a);
  if (spec.second_flag != 0 && !CfgFloat(a.values[1], &second)) return RefuseLine(k, a);
  // A profile name that is too long refuses the line, since a cut name could match a different
  // profile.
  if (spec.profile_requested != 0 && std::strlen(a.values[4]) >= kCfgNameSize)
    return RefuseLine(k, a);
  StationCfg& station = CurrentStation(k, o);
  station.antennaHeight = height;
  station.antennaSecond = second;
  // Cleared first so that a later line without a profile removes the one an earlier line had set.
  station.antennaProfile[0] = '\0';
  if (spec.profile_requested != 0)
    CopyBounded(station.antennaProfile, spec.profile_name, sizeof station.antennaProfile - 1);
  return 0;
}

int ReadDatum(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  char conversion[kCfgConversionSize];
  // Both names are checked before either is stored, so the datum and its conversion always come
  // from the same line.
  if (std::strlen(a.values[0]) >= sizeof o.datum) return RefuseLine(k, a);
  if (a.count >= 2) {
    if (!CfgDecodedName(a.values[1], conversion, sizeof conversion)) return RefuseLine(k, a);
  } else {
    // Without a second value the conversion is "AUTO", which also replaces a conversion named on
    // an earlier line.
    CopyBounded(conversion, "AUTO", sizeof conversion - 1);
  }
  CopyBounded(o.datum, a.values[0], sizeof o.datum - 1);
  CopyBounded(o.datumConversion, conversion, sizeof o.datumConversion - 1);
  return 0;
}

int ReadBaseSat(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t v = 0;
  if (!CfgInt(a.values[0], &v)) return RefuseLine(k, a);
  // A 0 on the line means that no base satellite is chosen and is stored as the code for that.
  o.baseSat = v == 0 ? kCfgNoBaseSat : v;
  return 0;
}

int ReadEndTime(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  double v = 0.0;
  if (!CfgReal(a.values[0], &v)) return RefuseLine(k, a);
  // An end time of 0 stands for the end of the data, so it is replaced by a limit that later
  // comparisons can use directly.
  o.endTime = v == 0.0 ? kCfgWholeDataEnd : v;
  return 0;
}

int ReadRemoteSd(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  float v = 0.0f;
  if (!CfgFloat(a.values[0], &v)) return RefuseLine(k, a);
  // A value of exactly 0 is replaced by a constant; other values are stored as read, and
  // ApplyConfig later refuses those below 0.02.
  o.remoteSd = v == 0.0f ? kCfgRemoteSdOfZero : v;
  return 0;
}

int ReadOmitSats(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  // The first 12 values replace the first entries; further values are not read.
  return StoreCfgList(a.values, a.count, o.omitSats, CfgInt) ? 0 : RefuseLine(k, a);
}

int ReadProcessDir(const CfgKeyword&, const CfgArgs& a, CfgOptions& o) {
  char word[kCfgLineChars + 1];
  CopyBounded(word, a.values[0], sizeof word - 1);
  // Upper case is made by hand for the letters a to z, independent of the locale. ApplyConfig
  // compares the stored word exactly with "REVERSE", so lower case must not get through.
  for (char* p = word; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  if (std::strcmp(word, "FORWARD") != 0 && std::strcmp(word, "REVERSE") != 0) {
    SetLastError(kUnknownDirection, word);
    return -1;
  }
  CopyBounded(o.processDir, word, sizeof o.processDir - 1);
  return 0;
}

int ReadRmsTol(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  const int n = a.count == 4 ? 4 : 3;  // a fourth only when the line has exactly four
  // With three values the fourth tolerance keeps what it had. A line of five values is also read
  // as three.
  return StoreCfgList(a.values, n, o.rmsTol, CfgFloat) ? 0 : RefuseLine(k, a);
}

int ReadDualFrequency(const CfgKeyword&, const CfgArgs& a, CfgOptions& o) {
  o.dualFrequency[0] = CfgSwitch(a.values[0]);
  o.dualFrequency[1] = CfgSwitch(a.values[1]);
  const char* model = a.values[2];
  // "ON" and "RELATIVE" both give 1, "FREE" gives 2 and any other word gives 0. Unknown words
  // therefore switch the model off without an error.
  o.dualFrequency[2] = (EqualNoCase(model, "ON") != 0 || EqualNoCase(model, "RELATIVE") != 0) ? 1
                       : EqualNoCase(model, "FREE") != 0                                      ? 2
                                                                                              : 0;
  // Without a fourth value the C/A correction choice stays as it was.
  if (a.count >= 4) {
    const char* code = a.values[3];
    o.dualFrequency[3] = EqualNoCase(code, "ON") != 0         ? 1
                         : EqualNoCase(code, "SMOOTHED") != 0 ? 2
                                                              : 0;
  }
  return 0;
}

int ReadTropoModel(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  // This word is caught ahead of the table lookup so that it gets its own message; the remaining
  // words go through the keyword's table.
  if (EqualNoCase(a.values[0], "SAAS1") != 0) {
    SetLastError(kSaas1, a.key);
    return -1;
  }
  return ReadWord(k, a, o);
}

int ReadNowriteHigh(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t quality = 0;
  double sd = 0.0;
  // The numbers are checked even when the switch is off, so an OFF line with a bad number is
  // refused too.
  if (!CfgInt(a.values[1], &quality) || !CfgReal(a.values[2], &sd)) return RefuseLine(k, a);
  o.nowriteHigh = CfgSwitch(a.values[0]);
  o.nowriteHighQuality = quality;
  o.nowriteHighSd = sd;
  return 0;
}

int ReadKarUseDist(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  double v[2] = {};
  if (!CfgReal(a.values[1], &v[0]) || !CfgReal(a.values[2], &v[1])) return RefuseLine(k, a);
  // Records that the line was present, which the switch alone cannot tell because it is 0 both for
  // OFF and for no line.
  o.karUseDistGiven = 1;
  o.karUseDist = CfgSwitch(a.values[0]);
  o.karUseDistValues[0] = v[0];
  o.karUseDistValues[1] = v[1];
  return 0;
}

int ReadOmitSatsEx(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  // A full list refuses the line, unlike INITEX, where surplus lines are passed over.
  if (o.omitSpanCount >= kCfgMaxOmitSpans) return RefuseLine(k, a);
  OmitSatEntry e{};
  std::int32_t start = 0;
  std::int32_t end = 0;
  // Start and end go through integers, so fractions of a second do not reach the entry. Both are
  // read even for "ALL", whose span kind is 0.
  if (!CfgInt(a.values[0], &e.prn) || !CfgIntPart(a.values[2], &start) ||
      !CfgIntPart(a.values[3], &end))
    return RefuseLine(k, a);
  e.spanKind = EqualNoCase(a.values[1], "ALL") != 0 ? 0 : 1;
  e.start = static_cast<double>(start);
  e.end = static_cast<double>(end);
  o.omitSpans[o.omitSpanCount++] = e;
  return 0;
}

int ReadUserKar(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  static constexpr CfgWord kDirections[] = {{"FORWARD", 0}, {"REVERSE", 1}, {"BOTH", 2}};
  static constexpr CfgWord kResets[] = {{"RESET", 1}, {"NORESET", 0}};
  static constexpr CfgWordSet kDirectionSet = {kDirections, 3, CfgOther::kError, 0};
  static constexpr CfgWordSet kResetSet = {kResets, 2, CfgOther::kError, 0};
  if (o.userKarCount >= kCfgMaxUserKar) return RefuseLine(k, a);
  // Starts zeroed, so a line without a third value means NORESET.
  UserKarEntry e{};
  if (!CfgReal(a.values[0], &e.time) ||
      MatchCfgWord(kDirectionSet, a.values[1], &e.direction) != CfgMatch::kStore ||
      (a.count >= 3 && MatchCfgWord(kResetSet, a.values[2], &e.reset) != CfgMatch::kStore))
    return RefuseLine(k, a);
  // The entry is appended after all its values were accepted, so a refused line never takes up a
  // slot.
  o.userKar[o.userKarCount++] = e;
  return 0;
}

int ReadInitex(const CfgKeyword&, const CfgArgs& a, CfgOptions& o) {
  if (o.initexCount >= kCfgMaxInitex) return 0;  // further INITEX lines are ignored
  // Decodes straight into the first free slot. The count advances only on success, so a failed
  // line leaves nothing that counts as an entry.
  if (DecodeInitex(a.count, a.values, &o.initex[o.initexCount]) != 0) return -1;
  ++o.initexCount;
  return 0;
}

int ReadGlnToff(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  const std::int32_t on = CfgSwitch(a.values[0]);
  if (on != 0) {
    if (!StoreCfgList(a.values + 1, 3, o.glnToffValues, CfgReal)) return RefuseLine(k, a);
  } else {
    // Switching off clears the initial value only. The other two may keep old numbers, which
    // ApplyFilterSettings does not use while the option is off.
    o.glnToffValues[0] = 0.0;
  }
  o.glnToff = on;
  return 0;
}

int ReadKarCovL2(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  // Starting from the current values means that a missing scale or offset keeps what was set
  // before, while the switch is always replaced.
  double scale = o.karCovL2Scale;
  double offset = o.karCovL2Offset;
  if ((a.count >= 2 && !CfgReal(a.values[1], &scale)) ||
      (a.count >= 3 && !CfgReal(a.values[2], &offset)))
    return RefuseLine(k, a);
  o.karCovL2 = CfgSwitch(a.values[0]);
  o.karCovL2Scale = scale;
  o.karCovL2Offset = offset;
  return 0;
}

int ReadKarFast(const CfgKeyword&, const CfgArgs& a, CfgOptions& o) {
  o.karFast[0] = CfgSwitch(a.values[0]);
  // A missing second value counts as off, so a later short line also resets it.
  o.karFast[1] = a.count >= 2 ? CfgSwitch(a.values[1]) : 0;
  return 0;
}

int ReadSkipEpoch(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  if (CfgSwitch(a.values[0]) == 0) return 0;  // nothing is stored unless ON
  std::int32_t count = 0;
  if (!CfgInt(a.values[2], &count)) return RefuseLine(k, a);
  o.skipEpoch[0] = 1;
  // 1 selects the master and 2 the remote; any other word gives 3.
  o.skipEpoch[1] = EqualNoCase(a.values[1], "MASTER") != 0   ? 1
                   : EqualNoCase(a.values[1], "REMOTE") != 0 ? 2
                                                             : 3;
  o.skipEpoch[2] = count;
  return 0;
}

int ReadDynamics(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  static constexpr CfgWord kModes[] = {{"ON", 1}, {"OFF", 0}, {"AUTO", -1}};
  static constexpr CfgWord kLevels[] = {{"LOW", 0}, {"MEDIUM", 1}, {"HIGH", 2}};
  static constexpr CfgWordSet kModeSet = {kModes, 3, CfgOther::kError, 0};
  static constexpr CfgWordSet kLevelSet = {kLevels, 3, CfgOther::kError, 0};
  // A valid mode is stored before the level is checked.
  if (MatchCfgWord(kModeSet, a.values[0], &o.dynamics[0]) != CfgMatch::kStore)
    return RefuseLine(k, a);
  if (MatchCfgWord(kLevelSet, a.values[1], &o.dynamics[1]) != CfgMatch::kStore)
    return RefuseLine(k, a);
  return 0;
}

int ReadTimeRange(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  // "ALL" needs no further values: it stores the widest range and marks the data as whole.
  if (EqualNoCase(a.values[0], "ALL") != 0) {
    o.timeRange[0] = 0.0;
    o.timeRange[1] = kCfgWholeDataEnd;
    o.wholeData = 1;
    o.timeRangeGiven = 1;
    return 0;
  }
  if (EqualNoCase(a.values[0], "RANGE") == 0) return RefuseLine(k, a);
  // Cleared before the times are checked, so a refused RANGE line has already ended the whole-data
  // setting.
  o.wholeData = 0;
  double t1 = 0.0;
  double t2 = 0.0;
  std::int32_t kind = 0;
  if (!CfgReal(a.values[1], &t1) || !CfgReal(a.values[2], &t2) || !CfgInt(a.values[3], &kind))
    return RefuseLine(k, a);
  std::int32_t crossing = 0;
  if (kind == 2) {
    // Full GPS seconds, each reduced to seconds of its own week.
    if (t1 > t2) {
      SetLastError(kBadTimes, a.key);
      return -1;
    }
    // For example, 1209000 to 1210000 lies in weeks 1 and 2 of 604800 s. The times become 604200
    // and 400, and the crossing flag is set because the week numbers differ. Without the flag the
    // range would seem to end before it starts.
    const double week1 = std::trunc(t1 / kSecondsPerWeek);
    const double week2 = std::trunc(t2 / kSecondsPerWeek);
    t1 -= week1 * kSecondsPerWeek;
    t2 -= week2 * kSecondsPerWeek;
    crossing = week1 != week2 ? 1 : 0;
  } else if (kind == 1) {
    if (t1 < 0.0 || t1 > kCfgWholeDataEnd || t2 < 0.0 || t2 > kCfgWholeDataEnd) {
      SetLastError(kBadTimes, a.key);
      return -1;
    }
    // Week seconds carry no week number, so a start later than the end is taken as running into
    // the next week: 604000 to 500 crosses, 500 to 604000 does not.
    crossing = (t1 < kSecondsPerWeek && t2 > 0.0 && t2 <= kSecondsPerWeek && t1 > t2) ? 1 : 0;
  } else {
    SetLastError(kMissingTimes, a.key);
    return -1;
  }
  o.timeRange[0] = t1;
  o.timeRange[1] = t2;
  o.weekCrossing = crossing;
  o.timeRangeGiven = 1;
  return 0;
}

int ReadFixCube(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  static constexpr CfgWord kModes[] = {{"NORMAL", 0}, {"AUTOREDUCE", 1}, {"USER", 2}};
  static constexpr CfgWordSet kModeSet = {kModes, 3, CfgOther::kError, 0};
  std::int32_t mode = 0;
  if (MatchCfgWord(kModeSet, a.values[0], &mode) != CfgMatch::kStore) return RefuseLine(k, a);
  // USER needs both cube values. The other modes may leave them out and then keep the earlier
  // ones; a single extra value is not read.
  if (mode == 2 && a.count < 3) return RefuseLine(k, a);
  double cube[2] = {o.fixOptions.cube1, o.fixOptions.cube2};
  if (a.count >= 3 && (!CfgReal(a.values[1], &cube[0]) || !CfgReal(a.values[2], &cube[1])))
    return RefuseLine(k, a);
  o.fixOptions.cubeMode = static_cast<std::uint32_t>(mode);
  o.fixOptions.cube1 = cube[0];
  o.fixOptions.cube2 = cube[1];
  return 0;
}

int ReadFixStrict(const CfgKeyword&, const CfgArgs& a, CfgOptions& o) {
  if (a.count < 2) return 0;  // one value changes nothing
  o.fixOptions.strict1 = static_cast<std::uint32_t>(CfgSwitch(a.values[0]));
  o.fixOptions.strict2 = static_cast<std::uint32_t>(CfgSwitch(a.values[1]));
  return 0;
}

int ReadStaticSess(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  // Only as many records as lines were counted before the parse.
  if (o.staticSess == nullptr || o.staticSessCount >= o.staticSessCapacity) return 0;
  // The record is filled in place and counts only after a full decode, so the next line reuses the
  // slot of a skipped one. The fix options are passed as they stand at this line, so commands that
  // change them must come earlier to matter.
  StaticSessRec& next = o.staticSess[static_cast<std::size_t>(o.staticSessCount)];
  switch (DecodeStaticSess(a.count, a.values, o.fixOptions, &next)) {
    case 0:
      ++o.staticSessCount;
      return 0;
    case 2:
      return RefuseLine(k, a);
    default:
      return 0;  // a line that does not decode is skipped
  }
}

int ReadStaName(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  char name[kCfgNameSize];
  // Decoding into a local buffer keeps the previous station name when the new one is refused.
  if (!CfgDecodedName(a.values[0], name, sizeof name)) return RefuseLine(k, a);
  CopyBounded(o.staName, name, sizeof o.staName - 1);
  return 0;
}

int ReadAtmosFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  char name[kCfgFileNameSize];
  // Works like the station files, with ".atm" as the extension to add.
  if (!FileName(a.values[0], ".atm", name)) return RefuseLine(k, a);
  CopyBounded(o.atmosFile, name, sizeof o.atmosFile - 1);
  return 0;
}

int ReadSfIonoMode(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t code = 0;
  // An unknown word is reported together with the command's key, in place of the general refusal,
  // and the earlier mode stays.
  if (MatchCfgWord(*k.words, a.values[0], &code) != CfgMatch::kStore) {
    SetLastError(kUnknownType, a.key, a.values[0]);
    return -1;
  }
  o.sfIonoMode = code;
  return 0;
}

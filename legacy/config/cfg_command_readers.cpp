// The readers of the keywords for stations, files, times and output that
// have rules of their own.
#include <cmath>
#include <cstring>

#include "gnss/antenna/antenna_spec.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/text/cfg_line.h"
#include "gnss/text/cfg_number.h"
#include "gnss/text/initex.h"
#include "gnss/text/name_text.h"
#include "legacy/config/cfg_readers.h"

namespace {

constexpr char kUnknownDirection[] = "Error: Unknown process direction type %s";
constexpr char kBadTimes[] = "Error: Invalid begin/end times for %s";
constexpr char kMissingTimes[] = "Error: Missing begin/end times for %s";
constexpr char kBadIonoSat[] = "Error: Bad satellite number in write iono";

constexpr std::int32_t kMaxIonoPrn = 36;  // WRITE_IONO: PRNs 0 (none) to 36

// TIMERANGE kinds as the reader remembers them.
constexpr std::int32_t kRangeAll = 1;
constexpr std::int32_t kRangeGiven = 2;
// TIMERANGE time types.
constexpr std::int32_t kSecondsOfWeek = 1;
constexpr std::int32_t kFullSeconds = 2;

// An angle of three values, degrees, minutes and seconds:
//   s x (|degrees| + minutes / 60 + seconds / 3600) x t
// with s = -1 for negative degrees and t = -1 when the degrees are 0 but
// written with a '-' (so "-0 30 0" is -0.5 degrees); the seconds are read
// in single precision and the sum is formed in double precision. False when
// a value does not begin with a number or lies beyond its type.
bool read_angle(char* const* values, double* degrees) {
  std::int32_t whole = 0;
  std::int32_t minutes = 0;
  float seconds = 0.0f;
  if (ReadCfgInt(values[0], &whole) != CfgNumber::kRead ||
      ReadCfgInt(values[1], &minutes) != CfgNumber::kRead ||
      ReadCfgFloat(values[2], &seconds) != CfgNumber::kRead)
    return false;
  const double sign = whole < 0 ? -1.0 : 1.0;
  const double minus_zero = (whole == 0 && values[0][0] == '-') ? -1.0 : 1.0;
  *degrees = sign *
             (std::fabs(static_cast<double>(whole)) + minutes / 60.0 +
              static_cast<double>(seconds) / 3600.0) *
             minus_zero;
  return true;
}

// Adds a correction file of an EPH_FILE or PRECISE_EPH_FILE line without the
// time-range probe; the text of a full table is followed by the key.
int add_correction_file(const cfg_keyword& k, const cfg_line& l, cfg_options& o, std::int32_t type,
                        std::int32_t enabled) {
  char name[kAltFileNameSize];
  if (!CfgDecodedName(l.values[0], name, sizeof name)) return RefuseLine(k, l);
  if (AddAltFile(&o.alt_files, name, type, enabled, 0) != 0) return RefuseCfgCommand(l.key);
  return 0;
}

}  // namespace

int read_station_pos(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  double latitude = 0.0;
  double longitude = 0.0;
  double height = 0.0;
  float antenna = 0.0f;
  const bool with_antenna = l.count >= 8;
  if (!read_angle(l.values, &latitude) || !read_angle(l.values + 3, &longitude) ||
      !CfgReal(l.values[6], &height) || (with_antenna && !CfgFloat(l.values[7], &antenna)))
    return RefuseLine(k, l);
  station_position& station = o.*k.field.own.station;
  station.latitude = latitude;
  station.longitude = longitude;
  station.height = height;
  station.flags |= kPositionGiven;
  if (with_antenna) {
    station.antenna_height = antenna;
    station.flags |= kAntennaHeightGiven;
  }
  return 0;
}

int read_station_ant(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  // ParseAntennaSpec says which values the line holds and gives the profile
  // name (cut at 31 characters); the numbers are read as the dialect reads
  // them (decimal only, inside their type).
  AntennaSpec spec;
  ParseAntennaSpec(l.count, l.values, &spec);
  float height = 0.0f;
  double offset = 0.0;
  if (!CfgFloat(l.values[0], &height) || (spec.second_flag != 0 && !CfgReal(l.values[1], &offset)))
    return RefuseLine(k, l);
  const bool master = k.field.own.station == &cfg_options::master;
  (o.*k.field.own.station).antenna_height = height;
  (master ? o.master_l2_offset : o.remote_l2_offset) = offset;
  CopyBounded(master ? o.master_profile : o.remote_profile, spec.profile_name,
              kLegacyProfileSize - 1);
  return 0;
}

int read_eph_file(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  return add_correction_file(k, l, o, kAltFileEpp, 1);
}

int read_precise_eph_file(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  // The second value is not read; a third other than ON adds the file disabled.
  const std::int32_t enabled = (l.count >= 3 && CfgSwitch(l.values[2]) == 0) ? 0 : 1;
  return add_correction_file(k, l, o, kAltFileSp3, enabled);
}

int read_alt_file(const cfg_keyword&, const cfg_line& l, cfg_options& o) {
  return ParseAltFileCommand(l.count, l.values, &o.alt_files, 0) == 0 ? 0 : -1;
}

int read_datum(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  // Both names with the blanks that the session text writes as '*'.
  char datum[kLegacyDatumNameSize];
  char conversion[kLegacyConversionSize];
  if (!CfgDecodedName(l.values[0], datum, sizeof datum)) return RefuseLine(k, l);
  if (l.count < 2) {
    CopyBounded(conversion, "AUTO", sizeof conversion - 1);
  } else if (!CfgDecodedName(l.values[1], conversion, sizeof conversion)) {
    return RefuseLine(k, l);
  }
  std::memcpy(o.datum_name, datum, sizeof datum);
  std::memcpy(o.datum_conversion, conversion, sizeof conversion);
  return 0;
}

int read_process_dir(const cfg_keyword&, const cfg_line& l, cfg_options& o) {
  char* word = l.values[0];
  UpperCase(word);
  if (std::strcmp(word, "FORWARD") != 0 && std::strcmp(word, "REVERSE") != 0) {
    SetLastError(kUnknownDirection, word);
    return -1;
  }
  CopyBounded(o.process_dir, word, sizeof o.process_dir - 1);
  return 0;
}

int read_end_time(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  if (StoreCfgValue(k, l, o.end_time, CfgReal) != 0) return -1;
  if (o.end_time == 0.0) o.end_time = kLegacyWholeDataEnd;
  return 0;
}

int read_time_range(const cfg_keyword& k, const cfg_line& l, cfg_options&) {
  cfg_parse_memory& memory = *l.memory;
  if (EqualNoCase(l.values[0], "ALL") != 0) {
    memory.time_range_kind = kRangeAll;
    memory.time_range[0] = 0.0;
    memory.time_range[1] = kLegacyWholeDataEnd;
    return 0;
  }
  if (EqualNoCase(l.values[0], "RANGE") == 0) return RefuseLine(k, l);
  double t1 = 0.0;
  double t2 = 0.0;
  std::int32_t type = 0;
  if (!CfgReal(l.values[1], &t1) || !CfgReal(l.values[2], &t2) || !CfgInt(l.values[3], &type))
    return RefuseLine(k, l);
  if (type == kFullSeconds) {
    if (t1 > t2) {
      SetLastError(kBadTimes, l.key);
      return -1;
    }
    // Each time to seconds of its own week.
    t1 -= std::trunc(t1 / kSecondsPerWeek) * kSecondsPerWeek;
    t2 -= std::trunc(t2 / kSecondsPerWeek) * kSecondsPerWeek;
  } else if (type == kSecondsOfWeek) {
    if (t1 < 0.0 || t1 > kLegacyWholeDataEnd || t2 < 0.0 || t2 > kLegacyWholeDataEnd) {
      SetLastError(kBadTimes, l.key);
      return -1;
    }
  } else {
    SetLastError(kMissingTimes, l.key);
    return -1;
  }
  memory.time_range_kind = kRangeGiven;
  memory.time_range[0] = t1;
  memory.time_range[1] = t2;
  return 0;
}

int read_write_iono(const cfg_keyword&, const cfg_line& l, cfg_options& o) {
  std::int32_t prn = 0;
  if (!CfgInt(l.values[0], &prn) || prn < 0 || prn > kMaxIonoPrn) {
    SetLastError(kBadIonoSat);
    return -1;
  }
  o.write_iono = prn;
  return 0;
}

int read_nowrite_high(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  std::int32_t quality = 0;
  double sd = 0.0;
  if (!CfgInt(l.values[1], &quality) || !CfgReal(l.values[2], &sd)) return RefuseLine(k, l);
  o.nowrite_high.on = CfgSwitch(l.values[0]);
  o.nowrite_high.quality = quality;
  o.nowrite_high.sd = sd;
  return 0;
}

int read_initex(const cfg_keyword&, const cfg_line& l, cfg_options& o) {
  if (o.initex_count >= kLegacyMaxInitex) return 0;  // further lines are ignored
  if (DecodeInitex(l.count, l.values, &o.initex[o.initex_count]) != 0) return -1;
  ++o.initex_count;
  return 0;
}

int read_skip_epoch(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  if (CfgSwitch(l.values[0]) == 0) return 0;  // nothing changes unless ON
  std::int32_t count = 0;
  if (!CfgInt(l.values[2], &count)) return RefuseLine(k, l);
  o.skip_epoch[0] = 1;
  o.skip_epoch[1] = EqualNoCase(l.values[1], "MASTER") != 0   ? 1
                    : EqualNoCase(l.values[1], "REMOTE") != 0 ? 2
                                                              : 3;
  o.skip_epoch[2] = count;
  return 0;
}

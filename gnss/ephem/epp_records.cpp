// The keyword form of .epp files: "$EPHREC" and brace-block records.
//
// GLONASS records are dated from the GPS records around them: a GLONASS
// reference time is a time of day in Moscow time, turned into GPS time with
// the GPS-UTC offset and placed in the week by the last GPS TOE. A GLONASS
// record met before the offset is known, or before any valid GPS record,
// cannot be dated; the file is then read again from its start once what was
// missing is known (records stored in an earlier pass come back as
// duplicates and are passed over).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/epp_common.h"
#include "gnss/text/block_record.h"
#include "gnss/text/line_read.h"
#include "gnss/text/name_text.h"
#include "gnss/text/scan_fields.h"
#include "gnss/time/leap_seconds.h"

namespace {

// Messages of this file.
constexpr const char* kIncorrectFormat = "Ephemeris file '%s' has incorrect format";
constexpr const char* kProcessing = "  Processing ephemeris file '%s'";
constexpr const char* kNoBlockMemory = "Not enough memory";
constexpr const char* kBadHealth = "Warning: GLONASS PRN %d had BAD HEALTH flagged!!!";
constexpr const char* kUtcComputed = "  Missing UTC, offset computed to be %d s";
constexpr const char* kMissingUtc =
    "Missing UTC/GPS offset for glonass processing, Add:\n"
    "GpsIon { Utc: value\n"
    "}\n"
    "to .epp file";
constexpr const char* kDetected =
    "    Detected %d GpsEph, %d GlonassEph, %d GpsIono and %d GpsAlmanac records";
constexpr const char* kUtcOnly =
    "    GpsIono record only has UTC info (no broadcast ICD-200 ionospheric model present)";

constexpr const char* kEphrecMarker = "$EPHREC";
constexpr std::size_t kMarkerLength = 7;
constexpr std::size_t kMarkerLineSize = 60;  // the marker test reads 59 characters

constexpr int kDaysPerWeek = 7;

}  // namespace

// What the keyword reader keeps while it reads one file.
struct CEphemeris::EppReadState {
  std::FILE* file;
  const char* path;
  std::int32_t gps_records;
  std::int32_t gln_records;
  std::int32_t ion_records;
  std::int32_t alm_records;
  std::int32_t waiting_for_utc;  // GLONASS records met while the UTC offset was unknown
  std::int32_t early_glonass;    // GLONASS records met before any valid GPS record
  bool seen_gps;                 // a valid GPS record was read (survives restarts)
  std::int32_t rereads;
};

std::int32_t HasEphrecMarker(std::FILE* file) {
  char line[kMarkerLineSize];
  if (file == nullptr || ReadFileLine(file, line, sizeof line) < 0) return 0;
  return std::strncmp(line, kEphrecMarker, kMarkerLength) == 0 ? 1 : 0;
}

std::int32_t CEphemeris::IsEppRecordFile(const char* path) {
  if (path == nullptr) return 0;
  EppFilePtr file = OpenEppFile(path);
  if (!file) return 0;
  return HasEphrecMarker(file.get());
}

bool CEphemeris::RestartRead(EppReadState* state) {
  if (state->rereads >= kMaxEppRereads) {
    SetText(kIncorrectFormat, state->path);
    return false;
  }
  ++state->rereads;
  state->gps_records = 0;
  state->gln_records = 0;
  state->ion_records = 0;
  state->alm_records = 0;
  state->waiting_for_utc = 0;
  state->early_glonass = 0;
  // Behind the marker line, as on the first pass.
  std::rewind(state->file);
  char line[kFileLineSize];
  ReadFileLine(state->file, line, sizeof line);
  return true;
}

CEphemeris::RecordStep CEphemeris::ReadGpsEphBlock(BlockRecord* block, EppReadState* state) {
  ++state->gps_records;
  GpsEphRecord r{};
  if (GetBlockValue("Prn:", block, "%d", &r.prn) != 1) return RecordStep::kNext;
  for (int line = 1; line <= kGpsEphLines; ++line) {
    char keyword[8];
    std::snprintf(keyword, sizeof keyword, "El%d:", line);
    char text[kScanFieldSize];
    if (GetBlockValue(keyword, block, "%S", text) != 1) return RecordStep::kNext;
    if (ScanGpsEphLine(line, text, &r) != kGpsEphLineValues[line]) return RecordStep::kNext;
  }
  if (!CheckGpsEph(r)) {
    SendText(r.toe);
    return RecordStep::kNext;
  }
  last_gps_toe_ = r.toe;
  last_gps_week_ = r.week;
  state->seen_gps = true;
  if (state->early_glonass > 0) return RecordStep::kRestart;
  return AddGpsEph(r) == 1 ? RecordStep::kFail : RecordStep::kNext;
}

CEphemeris::RecordStep CEphemeris::ReadGlnEphBlock(BlockRecord* block, EppReadState* state) {
  ++state->gln_records;
  GlnEphRecord r{};
  if (GetBlockValue("Prn:", block, "%d %d", &r.slot, &r.prn_int) != 2 ||
      GetBlockValue("Tkb:", block, "%d %d", &r.tkb_int, &r.tod) != 2 ||
      GetBlockValue("Lte:", block, "%lf %lf %d", &r.drift, &r.bias, &r.lte_int) != 3 ||
      GetBlockValue("Pos:", block, "%lf %lf %lf", &r.pos[0], &r.pos[1], &r.pos[2]) != 3 ||
      GetBlockValue("Vel:", block, "%lf %lf %lf", &r.vel[0], &r.vel[1], &r.vel[2]) != 3 ||
      GetBlockValue("Acc:", block, "%lf %lf %lf", &r.acc[0], &r.acc[1], &r.acc[2]) != 3 ||
      GetBlockValue("Flg:", block, "%d %d", &r.flg_int, &r.health) != 2 ||
      GetBlockValue("Ash:", block, "%d %lf %d %d", &r.ash_int1, &r.clock_offset, &r.channel,
                    &r.ash_int2) != 4)
    return RecordStep::kNext;
  if (utc_offset_ == 0) {
    ++state->waiting_for_utc;
    return RecordStep::kNext;
  }
  if (!CheckGlnSlot(r)) {
    SendText(-1.0);
    return RecordStep::kNext;
  }
  r.l1_freq = kGlonassL1Base + r.channel * kGlonassL1Step;
  r.l2_freq = kGlonassL2Base + r.channel * kGlonassL2Step;
  // Moscow time of day to GPS time of day.
  double t = r.tod + r.bias + r.clock_offset - kMoscowTimeOffset + utc_offset_;
  if (t < 0.0) t += kSecondsPerDay;
  // A time that is not a number cannot be dated: such a record counts as
  // one whose values could not be read.
  if (!std::isfinite(t)) return RecordStep::kNext;
  if (!state->seen_gps) {
    ++state->early_glonass;
    return RecordStep::kNext;
  }
  // The day of the week nearest to the last GPS TOE.
  double day = std::floor((last_gps_toe_ - t) / kSecondsPerDay + 0.5);
  if (day < 0.0)
    day += kDaysPerWeek;
  else if (day > kDaysPerWeek - 1)
    day -= kDaysPerWeek;
  r.gps_ref_time = day * kSecondsPerDay + t;
  if (!std::isfinite(r.gps_ref_time)) return RecordStep::kNext;
  if (r.health != 0) Report(-1.0, kBadHealth, r.slot);
  if (AddGlnEph(r) == 1) {
    status_ = 1;
    return RecordStep::kFail;
  }
  return RecordStep::kNext;
}

CEphemeris::RecordStep CEphemeris::ReadGpsIonBlock(BlockRecord* block, EppReadState* state) {
  ++state->ion_records;
  std::int32_t utc = 0;
  // A record without a non-zero offset is skipped whole, its terms included.
  if (GetBlockValue("Utc:", block, "%d", &utc) != 1 || utc == 0) return RecordStep::kNext;
  utc_offset_ = utc;
  if (state->waiting_for_utc > 0) return RecordStep::kRestart;
  ion_.utc_offset = utc;
  ion_.flags |= kIonHasUtc;
  double c[4];
  if (GetBlockValue("Cfa:", block, "%lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3]) == 4) {
    for (int i = 0; i < 4; ++i) ion_.alpha[i] = c[i];
    ion_.flags |= kIonHasAlpha;
  }
  if (GetBlockValue("Cfb:", block, "%lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3]) == 4) {
    for (int i = 0; i < 4; ++i) ion_.beta[i] = c[i];
    ion_.flags |= kIonHasBeta;
  }
  return RecordStep::kNext;
}

std::int32_t CEphemeris::ReadEppRecords(const char* path) {
  message_text_[0] = '\0';
  const char* name = path != nullptr ? path : "";
  EppFilePtr file = OpenEppFile(path);
  if (!file) {
    SetText(kEppMissingFile, name);
    return 1;
  }
  if (HasEphrecMarker(file.get()) == 0) {
    SetText(kIncorrectFormat, name);
    return 1;
  }
  Report(-1.0, kProcessing, name);
  // About 186 KB: on the heap, for the length of the read.
  std::unique_ptr<BlockRecord> block(new (std::nothrow) BlockRecord);
  if (!block) {
    SetText("%s", kNoBlockMemory);
    return 1;
  }

  EppReadState state{};
  state.file = file.get();
  state.path = name;
  for (;;) {
    const int rc = ReadBlockRecord(state.file, block.get());
    if (rc > 0) continue;  // a header without a usable name: its lines are skipped
    if (rc < 0) {
      // End of the file: GLONASS records still wait for the offset, which
      // the leap-second table gives for the time of the last GPS record.
      if (state.waiting_for_utc == 0 || !state.seen_gps) break;
      const std::int32_t leap = GetLeapSeconds(last_gps_toe_, last_gps_week_, last_gps_toe_);
      if (leap <= 0) break;
      Report(-1.0, kUtcComputed, leap);
      utc_offset_ = leap;
      if (!RestartRead(&state)) return 1;
      continue;
    }
    RecordStep step = RecordStep::kNext;
    if (EqualNoCase(block->name, "GpsEph") != 0)
      step = ReadGpsEphBlock(block.get(), &state);
    else if (EqualNoCase(block->name, "GlnEph") != 0)
      step = ReadGlnEphBlock(block.get(), &state);
    else if (EqualNoCase(block->name, "GpsIon") != 0)
      step = ReadGpsIonBlock(block.get(), &state);
    else if (EqualNoCase(block->name, "GpsAlm") != 0)
      ++state.alm_records;
    if (step == RecordStep::kFail) return 1;
    if (step == RecordStep::kRestart && !RestartRead(&state)) return 1;
  }

  file.reset();
  ClearPrnCache(1);
  if (state.waiting_for_utc > 0) {
    SetText("%s", kMissingUtc);
    return 1;
  }
  Report(-1.0, kDetected, state.gps_records, state.gln_records, state.ion_records,
         state.alm_records);
  if (state.ion_records > 0 && (ion_.flags & kIonHasUtc) != 0 &&
      (ion_.flags & (kIonHasAlpha | kIonHasBeta)) == 0)
    Report(-1.0, "%s", kUtcOnly);
  return 0;
}

/*
 * Prepares a run in four steps that share the LegacyContext: clearing it, turning the host
 * structure into mode settings, loading ephemerides, and opening the raw and output files.
 * Settings written early steer the later steps, so the reset has to come first; run later, it
 * would wipe modes and file names. The ephemerides must be loaded before the files are opened when
 * GLONASS ionosphere is smoothed, because the carriers come from the loaded records. A step that
 * fails returns 1 with its reason in the last error text.
 */
#include "legacy/session/session_start.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gnss/core/last_error.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/text/path_text.h"
#include "gnss/tropo/tropo_file.h"
#include "legacy/session/legacy_log.h"
#include "legacy/session/legacy_progress.h"
#include "platform/ticks.h"

namespace {

// Texts of the start-up steps.
constexpr const char* kBadProcessingMode = "This is an invalid/unsupported processing mode";
constexpr const char* kBadStaticMode = "Error: invalid/unsupported static processing mode";
constexpr const char* kScanning = "Scanning RVX Files...";
constexpr const char* kScanningProgress = "Scanning RVX Files";
constexpr const char* kIonoFor = "Computing ionospheric corrections for '%s'";
constexpr const char* kLoadingBuffers = "Loading epoch data into buffers...";
constexpr const char* kBufferRange = "  UseAll = %d, Start = %.1lf, End = %.2lf";
constexpr const char* kMasterLoaded = "  %d buffers loaded from master file %s";
constexpr const char* kRemoteLoaded = "  %d buffers loaded from remote file %s";
constexpr const char* kMasterUnbuffered =
    "Warning: Internal buffer not enabled (master)--processing may be slower";
constexpr const char* kRemoteUnbuffered =
    "Warning: Internal buffer not enabled (remote)--processing may be slower";
constexpr const char* kNoSolutionFile = "Error: Could not open %s file";
constexpr const char* kNoFileBuffer = "Error: Unable to open file buffer";
constexpr const char* kNoDiagnosticFile = "Error: Unable to open %s";
constexpr const char* kIonoWriting = "Writing ionospheric residuals for satellite %d to %s";
constexpr const char* kIonoColumns =
    "GPS_time,Range-Diono,I_resid,Dist(km),phase-diono,AbsIono,SmoothedIono,ICDIono,ICDError,"
    "Elev\n";
constexpr const char* kEphColumns = "TIME,X,Y,Z,VX,VY,VZ,SVCLK\n";
constexpr const char* kEphWriting = "Writing ephemeris coordinates for PRN %d to '%s'";
constexpr const char* kTropoOneStation =
    "Warning: Tropospheric values not present for both stations";
constexpr const char* kTropoMasterForRemote = "  Using master values for remote";
constexpr const char* kTropoRemoteForMaster = "  Using remote values for master";
constexpr const char* kLoadingEphemeris = "Loading ephemeris and correction files...";
constexpr const char* kReadingEpp = "Reading master/remote epp file(s)...";
constexpr const char* kReadingAlt = "Reading alternate file(s)...";

// Solution file header and legend.
constexpr const char* kHeaderLine = "$OUTREC Ver%.2lf %s %s %s\n";
constexpr double kHeaderVersion = 7.00;
constexpr const char* kLegend =
    "Eg {\tTim: even_sec_time corrected_time WkNum  ; GPS seconds of the week, week number\n"
    "\tGeo: latitude longitude height               ; Degrees minutes seconds, metres\n"
    "\tLoc: d-east d-north d-height v-east v-north v-height ; local level pos+vel, metres, m/s\n"
    "\tPrn: sv1 sv2 sv3 ...                         ; satellite prn numbers\n"
    "\tSta: quality amb_drift dd_dop pdop hdop vdop ; 1-6, cycles/sec, dops\n"
    "\tRms: l1_phase ca_range p1_range l1_doppler   ; m, m/s\n"
    "\tVar: cee cnn czz cve cvn cvz cpos            ; Position + velocity variance + trace with "
    "ppm, m^2, m^2/s^2\n"
    "\tFlg: S/K L/F NumGps NumGlonass SolType       ; (S)tatic, (K)inematic, f(L)oat amb., (F)ixed "
    "amb.\n"
    "                                               ; SolType: (S)-SF carrier, (D)-DF carrier, "
    "(I)-IonoFree, (R)-RelIono, (C)-C/A Only\n";
constexpr const char* kLegendExtended =
    "\tCov: cne cze czn cvne cvze cvzn              ; Position and velocity covariance\n"
    "\tAmb: double-diff ambiguity values            ; cycles\n"
    "\tEcf: dx dy dz                                ; ECEF base->remote vector\n";
constexpr const char* kLegendClock =
    "\tClk: ClkCorr ClkCorrRms ClkCorrStDev         ; Clock Correction + stats. (ns)\n";
constexpr const char* kLegendGlonass = "\tGln: TimeOffset ToffSd NGps NGln             ; m\n";
constexpr const char* kLegendEnd = "}\n";

constexpr int kForwardBuffer = 8192;  // bytes of the raw files' stream buffers
constexpr int kReverseBuffer = 512;
constexpr int kSolutionBuffer = 8192;  // bytes
constexpr int kIonoBuffer = 2048;
constexpr double kWeekSeconds = 604800.0;
constexpr std::int32_t kSmoothed = 2;      // DUAL_FREQUENCY fourth value SMOOTHED
constexpr std::int32_t kTropoOff = 3;      // TROPO_MODEL OFF
constexpr std::int32_t kBothTests = 2;     // CYCLE_TEST BOTH
constexpr std::int32_t kTrendTest = 3;     // STATIC_CYCLE_TEST TREND
constexpr std::uint32_t kScanPause = 750;  // ms the finished scan stays shown
// Arc smoothing of the raw-file ionosphere: cutoff period (s), raw limit (m),
// levelling, carrier jump (cycles).
constexpr double kIonoCutoff = 180.0;
constexpr double kIonoRawLimit = 200.0;
constexpr int kIonoLevelling = 2;
constexpr double kIonoJump = 2.0;

constexpr std::int32_t kDopplerPrediction = 2;  // slip test: predict the phase from both Dopplers
constexpr int kHostTextChars = 255;             // host name fields need not hold their zero

template <typename T>
void ZeroTable(owned_table<T>& table) {
  if (table != nullptr) std::fill(table.get(), table.get() + kSatSlots, T{});
}

// The processing-mode row of the settings; false for a mode without one.
bool SetProcessingMode(proc_settings& s, std::uint32_t mode) {
  // Each case writes just the fields listed and the others keep their value: the two carrier modes
  // leave code_only alone and so count on the zero from reset_engine_state. The P-code and L2
  // choices of the dual-frequency mode are provisional, since setup_processing replaces them with
  // the configured ones.
  switch (mode) {
    case TALVO_MODE_CODE_ONLY:
      s.dual_frequency = 0;
      s.use_pcode = 0;
      s.code_only = 1;
      s.code_only_kinematic = 0;
      return true;
    case TALVO_MODE_SF_CARRIER:
      s.dual_frequency = 0;
      s.use_pcode = 0;
      s.use_l2 = 0;
      s.code_only_kinematic = 0;
      return true;
    case TALVO_MODE_DF_CARRIER:
      s.dual_frequency = 1;
      s.use_pcode = 1;
      s.use_l2 = 1;
      s.code_only_kinematic = 0;
      return true;
    case TALVO_MODE_OCCUPATION:
      s.use_pcode = 0;
      s.occupation = 1;
      s.code_only_kinematic = 0;
      s.dual_frequency = 0;
      s.code_only = 0;
      return true;
    case TALVO_MODE_DGPS:
      s.use_pcode = 0;
      s.code_only_kinematic = 1;
      s.code_only = 1;
      s.dual_frequency = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

void reset_engine_state(LegacyContext& context) {
  // Assigning a fresh object clears a block whole, so a field added to one of these structures
  // needs no line here. The tables behind pointers are cleared in place instead, which keeps their
  // storage.
  context.settings = proc_settings{};
  context.names = session_names{};
  context.lists = epoch_lists{};
  context.raw_screen = raw_screen_state{};
  sat_tables& t = context.tables;
  ZeroTable(t.master_meas);
  ZeroTable(t.remote_meas);
  ZeroTable(t.master_sats);
  ZeroTable(t.remote_sats);
  ZeroTable(t.channels);
  ZeroTable(t.saved_channels);
  context.master = pos_rec{};
  context.master_frame = station_frame{};
  context.remote_frame = station_frame{};
  context.remote = pos_rec{};
  std::fill(std::begin(context.filter.proc_noise), std::end(context.filter.proc_noise), 0.0);
  std::fill(std::begin(context.filter.state_corr), std::end(context.filter.state_corr), 0.0);
  matrix_zero(context.matrices.P.get(), kMaxStates, kMaxStates);
  matrix_zero(context.matrices.P_post.get(), kMaxStates, kMaxStates);
  context.lists.prev_epoch_time = 0.0;
  context.lists.epoch_time = 0.0;
  context.repair.residual_check_state = 0;
}

std::int32_t apply_config(LegacyContext& context, const talvo_config_struct* config) {
  // 1-2. The datum files of the program directory.
  char directory[kHostTextChars + 1];
  // The precision stops the read after 255 characters even when the host's field has no zero, and
  // the extra byte of the buffer holds the terminator.
  std::snprintf(directory, sizeof directory, "%.*s", kHostTextChars, config->programDir);
  context.datums.SetDirectory(directory);
  context.datums.SetMessageFunc(message_adapter);
  if (context.datums.Load() != 0) {
    SetLastErrorText(context.datums.ErrorText());
    return 1;
  }

  // The modes.
  proc_settings& s = context.settings;
  // Settings are written as the checks go along, so a refused static mode returns 1 with the
  // processing mode's fields already changed.
  if (!SetProcessingMode(s, config->processingMode)) {
    SetLastErrorText(kBadProcessingMode);
    return 1;
  }
  switch (config->staticMode) {
    case TALVO_STATIC_NONE:
      s.fixed_static = 0;
      s.quick_static = 0;
      break;
    case TALVO_STATIC_FIXED:
      // Reads code_only_kinematic, so the processing mode must be settled before this switch. With
      // TALVO_MODE_DGPS a request for fixed static ends with both static flags at 0, the same as
      // no static mode.
      s.fixed_static = s.code_only_kinematic != 0 ? 0 : 1;
      s.quick_static = 0;
      break;
    case TALVO_STATIC_QUICK:
      s.fixed_static = 0;
      s.quick_static = 1;
      break;
    default:
      SetLastErrorText(kBadStaticMode);
      return 1;
  }
  switch (config->karMode) {
    case 1:
      s.kar_mode = 2;
      break;
    case 2:
      s.kar_mode = 3;
      break;
    default:
      s.kar_mode = 0;
      break;
  }
  // Placed after the switch to override it: in the code-only and DGPS modes a host KAR word of 1
  // is first mapped to 2 and then ends as 0. setup_processing can still turn KAR on through
  // do_kar_l1.
  if (s.code_only != 0) s.kar_mode = 0;
  s.glonass = static_cast<std::int32_t>(config->glonassMode);
  s.doppler_predict = kDopplerPrediction;
  return 0;
}

namespace {

// Each GLONASS slot's carriers from its first broadcast record (L1 above
// L2 above 0); a slot without one keeps the GPS carriers.
void SetGlonassFrequencies(RvxClass& rvx, const CEphemeris& store) {
  // GLONASS slots follow the GPS numbers. The GPS carriers go in first, so a slot whose search
  // finds nothing still has frequencies; the break ends just the list walk, and the outer loop
  // goes on to the next slot.
  for (int slot = kMaxGpsPrn + 1; slot < kSatSlots; ++slot) {
    rvx.l1_freq[slot] = kGpsL1Freq;
    rvx.l2_freq[slot] = kGpsL2Freq;
    for (const GlnEphNode* n = store.GlonassList(); n != nullptr; n = n->next) {
      const GlnEphRecord& r = n->record;
      // A record with missing or swapped carriers is passed over, and the search goes on to later
      // records of the same slot.
      if (r.slot == slot && r.l2_freq > 0.0 && r.l1_freq > r.l2_freq) {
        rvx.l1_freq[slot] = r.l1_freq;
        rvx.l2_freq[slot] = r.l2_freq;
        break;
      }
    }
  }
}

// 1 with the reader's text.
std::int32_t ReaderFailed(const RvxClass& rvx) {
  SetLastErrorText(rvx.error_text);
  return 1;
}

// The station's epochs into memory. 0, or 1 with the reader's text.
std::int32_t LoadBuffers(LegacyContext& c, bool master, std::int32_t use_all, const double range[2],
                         double interval) {
  RvxClass& rvx = master ? c.master_rvx : c.remote_rvx;
  // A full load passes no range at all. The || keeps the load from being tried after a failed
  // allocation, so the text reported belongs to the call that failed.
  if (rvx.AllocEpochBuf(use_all, use_all != 0 ? nullptr : range, interval, -1) < 0 ||
      rvx.LoadEpochBuf(0, 0) < 0) {
    return ReaderFailed(rvx);
  }
  // in_memory is set just for a load of the whole file that gave at least one slot. A load limited
  // to a time range leaves the flag as it was and logs the unbuffered message, yet still returns
  // 0.
  if (use_all != 0 && rvx.slots_loaded > 0) {
    rvx.in_memory = 1;
    if (master) {
      log_format(c, kMasterLoaded, rvx.slots_loaded, rvx.file_name);
    } else {
      log_format(c, kRemoteLoaded, rvx.slots_loaded, rvx.file_name);
    }
  } else {
    log_message(c, master ? kMasterUnbuffered : kRemoteUnbuffered);
  }
  return 0;
}

// `name` (the output base) with the extension added where its file part
// has none, opened for writing with a stream buffer of `buffer` bytes (0:
// the system's). 0, or 1 with the failure's text.
std::int32_t OpenDiagnostic(owned_file& file, char (&name)[kLegacyFileNameSize], const char* base,
                            const char* extension, int buffer) {
  // `name` doubles as an output, which open_session logs after the call. An extension that cannot
  // be added is reported with the base name, a failed open with the full one.
  std::snprintf(name, sizeof name, "%s", base);
  if (AddExtension(name, sizeof name, extension) != 0) {
    SetLastError(kNoDiagnosticFile, base);
    return 1;
  }
  file.reset(std::fopen(name, "w"));
  if (file == nullptr) {
    SetLastError(kNoDiagnosticFile, name);
    return 1;
  }
  // setvbuf has to precede any other operation on the stream, so it stands directly after the open
  // and ahead of the column titles that the caller writes. If it fails, the open file stays owned
  // by `file`.
  if (buffer > 0 &&
      std::setvbuf(file.get(), nullptr, _IOFBF, static_cast<std::size_t>(buffer)) != 0) {
    SetLastErrorText(kNoFileBuffer);
    return 1;
  }
  return 0;
}

// The station's .trp records beside its raw file; none is no failure.
void ReadStationTropo(LegacyContext& c, const char* raw_file, owned_table<TropoRecord>& records,
                      std::int32_t& count) {
  char name[kLegacyFileNameSize];
  std::snprintf(name, sizeof name, "%s", raw_file);
  count = 0;
  if (ChangeExtension(name, sizeof name, ".trp") == 0) records.reset(ReadTropoFile(name, &count));
  if (records == nullptr && c.settings.tropo_model != kTropoOff) log_message(c, GetLastErrorText());
}

// The other station gets a copy of the first record (none when it cannot be
// allocated).
void CopyTropo(const owned_table<TropoRecord>& from, owned_table<TropoRecord>& to,
               std::int32_t& count) {
  // Needs `from` to hold at least one record. If the allocation fails, the count keeps the 0 that
  // ReadStationTropo gave it, so table and count still agree.
  to.reset(new (std::nothrow) TropoRecord[1]);
  if (to == nullptr) return;
  to[0] = from[0];
  count = 1;
}

}  // namespace

std::int32_t open_session(LegacyContext& context, std::int32_t write_files, const char* base_name) {
  LegacyContext& c = context;
  proc_settings& s = c.settings;
  session_names& names = c.names;
  const bool reverse = s.reverse != 0;
  const bool smoothed = s.ca_iono_corr == kSmoothed;

  // Counts the reasons for scanning; both readers get the number when they are opened. It also
  // scales the progress bar: a reverse run with SMOOTHED has n = 2 and steps = 3, so the bar goes
  // from 10 to 36.7 after the master file, 63.3 after the remote file and 90 after the master's
  // ionosphere.
  const std::int32_t n = (reverse ? 1 : 0) + (smoothed ? 1 : 0) + (s.buffering != 0 ? 1 : 0);
  c.run.scan_count = n;
  const float steps = static_cast<float>(n + 1);
  if (n != 0) {
    log_message(c, kScanning);
    SetProgressText(c, kScanningProgress);
    SetProgressPercent(c, 10.0f);
  }

  const int buffer = reverse ? kReverseBuffer : kForwardBuffer;
  if (c.master_rvx.Open(names.master_file, n, buffer, kRvxModeRead, 0) != 0)
    return ReaderFailed(c.master_rvx);
  if (n > 0) SetProgressPercent(c, 80.0f / steps + 10.0f);
  if (c.remote_rvx.Open(names.remote_file, n, buffer, kRvxModeRead, 0) != 0)
    return ReaderFailed(c.remote_rvx);
  if (n > 0) SetProgressPercent(c, 160.0f / steps + 10.0f);

  // The arcs' ionosphere; GLONASS slots on their own carriers where the
  // ephemerides are already loaded.
  if (smoothed) {
    // The carriers must be in the reader before ComputeIonoCorrections is called. If
    // load_ephemerides has not run, the store has no GLONASS records and those slots are computed
    // on the GPS carriers.
    for (RvxClass* rvx : {&c.master_rvx, &c.remote_rvx}) {
      log_format(c, kIonoFor, rvx->file_name);
      if (s.glonass != 0) SetGlonassFrequencies(*rvx, c.ephemeris);
      if (rvx->ComputeIonoCorrections(kIonoCutoff, kIonoRawLimit, kIonoLevelling, kIonoJump) != 0)
        return ReaderFailed(*rvx);
      if (rvx == &c.master_rvx) SetProgressPercent(c, 240.0f / steps + 10.0f);
    }
  }

  if (n > 0) {
    SetProgressPercent(c, 90.0f);
    platform::Sleep(kScanPause);
    EndProgress(c);
  }

  if (s.buffering != 0) {
    log_message(c, kLoadingBuffers);
    const double start = s.start_time;
    const double end = s.end_time;
    // The limits count as the whole week in either order: 0 to 604800 and 604800 to 0 both give 1,
    // while 100 to 604800 gives 0 and loads a range.
    const std::int32_t use_all =
        (start <= 0.0 && end >= kWeekSeconds) || (end <= 0.0 && start >= kWeekSeconds) ? 1 : 0;
    // The range follows the direction of travel: limits of 1000 and 5000 become {5000, 1000} in a
    // reverse run.
    const double range[2] = {reverse ? end : start, reverse ? start : end};
    if (s.verbose != 0) log_format(c, kBufferRange, use_all, range[0], range[1]);
    if (LoadBuffers(c, true, use_all, range, s.interval[0]) != 0 ||
        LoadBuffers(c, false, use_all, range, s.interval[1]) != 0) {
      return 1;
    }
  }

  // Stands after scanning, ionosphere and buffering, so that processing starts at the proper end
  // of the files wherever those steps left the readers.
  if (reverse) {
    c.master_rvx.GoToEnd();
    c.remote_rvx.GoToEnd();
  } else {
    c.master_rvx.Rewind();
    c.remote_rvx.Rewind();
  }

  // -1 marks a test still to be chosen. The general test is settled first because the static one
  // may copy it: with both at -1, a fixed-static run gets 2 and 3, other runs 2 and 2.
  if (s.cycle_test == -1) s.cycle_test = kBothTests;
  if (s.static_cycle_test == -1)
    s.static_cycle_test = s.fixed_static != 0 ? kTrendTest : s.cycle_test;

  // The solution file.
  if (write_files != 0) {
    // Replaces the prefix that setup_processing chose, and the .ION and .EPH files below follow
    // it. Without write_files they use the earlier prefix.
    std::snprintf(names.output_prefix, sizeof names.output_prefix, "%s", base_name);
    char name[kLegacyFileNameSize];
    std::snprintf(name, sizeof name, "%s", names.output_prefix);
    if (ChangeExtension(name, sizeof name, reverse ? ".rev" : ".fwd") != 0) {
      SetLastError(kNoSolutionFile, names.output_prefix);
      return 1;
    }
    c.files.solution.reset(std::fopen(name, "w"));
    if (c.files.solution == nullptr) {
      SetLastError(kNoSolutionFile, name);
      return 1;
    }
    std::snprintf(c.files.solution_name, sizeof c.files.solution_name, "%s", name);
    // Has to come before the header, which is the first output to this stream.
    if (std::setvbuf(c.files.solution.get(), nullptr, _IOFBF, kSolutionBuffer) != 0) {
      SetLastErrorText(kNoFileBuffer);
      return 1;
    }
    if (s.output_mode != 0) write_solution_header(c, c.files.solution.get());
  }

  char name[kLegacyFileNameSize];
  if (names.iono_prn != 0) {
    if (OpenDiagnostic(c.files.iono, name, names.output_prefix, ".ION", kIonoBuffer) != 0) return 1;
    log_format(c, kIonoWriting, names.iono_prn, name);
    std::fputs(kIonoColumns, c.files.iono.get());
  }
  if (names.eph_prn > 0) {
    if (OpenDiagnostic(c.files.eph, name, names.output_prefix, ".EPH", 0) != 0) return 1;
    std::fputs(kEphColumns, c.files.eph.get());
    log_format(c, kEphWriting, names.eph_prn, name);
  }

  session_files& f = c.files;
  ReadStationTropo(c, names.master_file, f.master_tropo, f.master_tropo_count);
  ReadStationTropo(c, names.remote_file, f.remote_tropo, f.remote_tropo_count);
  // True when exactly one station has records. If neither has any, both tables stay empty and the
  // session still opens.
  if ((f.master_tropo == nullptr) != (f.remote_tropo == nullptr)) {
    log_message(c, kTropoOneStation);
    if (f.master_tropo != nullptr) {
      log_message(c, kTropoMasterForRemote);
      CopyTropo(f.master_tropo, f.remote_tropo, f.remote_tropo_count);
    } else {
      log_message(c, kTropoRemoteForMaster);
      CopyTropo(f.remote_tropo, f.master_tropo, f.master_tropo_count);
    }
  }
  return 0;
}

void write_solution_header(const LegacyContext& context, std::FILE* file) {
  const proc_settings& s = context.settings;
  // A forward run with OUTPUT_MODE 1 gives "$OUTREC Ver7.00 TALVO32 Forward Normal". Other modes
  // are labelled Extended, but the extra legend lines need exactly 2.
  std::fprintf(file, kHeaderLine, kHeaderVersion, "TALVO32", s.reverse != 0 ? "Reverse" : "Forward",
               s.output_mode == 1 ? "Normal" : "Extended");
  // kLegend opens a brace that kLegendEnd closes, so optional lines belong between the two.
  std::fputs(kLegend, file);
  if (s.output_mode == 2) std::fputs(kLegendExtended, file);
  if (s.compute_clock != 0) std::fputs(kLegendClock, file);
  if (s.glonass != 0 && context.options.gln_toff.on != 0) std::fputs(kLegendGlonass, file);
  std::fputs(kLegendEnd, file);
}

std::int32_t load_ephemerides(LegacyContext& context) {
  LegacyContext& c = context;
  c.ephemeris.SetGlonassProcessing(c.settings.glonass);
  log_message(c, kLoadingEphemeris);
  c.ephemeris.SetMessageFunc(message_adapter);
  const AltFileTable* table = &c.names.alt_files;
  // The station files are looked for under the raw files' names with the extension .epp. A single
  // enabled EPP entry in the alternate list is enough to skip both stations' files, not just one.
  if (CountAltFiles(table, kAltFileEpp, 1) == 0) {
    log_message(c, kReadingEpp);
    char master[kLegacyFileNameSize];
    char remote[kLegacyFileNameSize];
    std::snprintf(master, sizeof master, "%s", c.names.master_file);
    std::snprintf(remote, sizeof remote, "%s", c.names.remote_file);
    ChangeExtension(master, sizeof master, ".epp");
    ChangeExtension(remote, sizeof remote, ".epp");
    if (c.ephemeris.LoadStationEpp(master, remote) != 0) {
      SetLastErrorText(c.ephemeris.MessageText());
      return 1;
    }
  }
  // The alternate files go into the same store after any station files, and an empty list is no
  // error.
  if (table->count > 0) {
    log_message(c, kReadingAlt);
    if (LoadAltFiles(table, &c.ephemeris, nullptr, nullptr, message_adapter) != 0) return 1;
  }
  if (c.settings.verbose != 0) c.ephemeris.ReportGpsEph();
  return 0;
}

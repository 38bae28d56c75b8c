#include "engine/epoch/startup_files.h"

#include <cstdio>
#include <new>

#include "engine/context/file_header.h"
#include "engine/context/message_sink.h"
#include "engine/output/solution_header.h"
#include "engine/settings/cfg_codes.h"
#include "gnss/core/last_error.h"
#include "gnss/text/path_text.h"
#include "platform/dynlib.h"
#include "platform/ticks.h"

namespace {

// Messages of the raw-file scan and the output files.
constexpr const char* kScanning = "Scanning RVX Files...";
constexpr const char* kScanProgress = "Scanning RVX Files";
constexpr const char* kComputingIono = "Computing ionospheric corrections for '%s'";
constexpr const char* kMasterP1 = "  Using P1 instead of CA for Master L1 pseudorange";
constexpr const char* kRemoteP1 = "  Using P1 instead of CA for Remote L1 pseudorange";
constexpr const char* kOpeningOutput = "Opening output data files with prefix '%s'";
constexpr const char* kCannotWrite = "Unable to open file '%s' for writing";
constexpr const char* kResidInit =
    "Initialization failure trying to start up satellite residual files on baseline %s";
constexpr const char* kResidCreate = "Unable to create satellite residual files for baseline %s";
constexpr const char* kResidUnknown =
    "Unknown error creating satellite residual files on baseline %s";
constexpr const char* kAtmosHeader =
    "Sta,Prn,Time,Week,JulDay,Lat,Lon,Hgt,Elev,Az,SvX,svY,SvZ,Temp(k),Press(mbar),WV(mbar),dTrop,"
    "dIono\n";
constexpr const char* kWritingAtmos = "Writing atmospheric values to %s";
// Messages of the ephemeris and correction files.
constexpr const char* kLoadingEphemeris = "Loading ephemeris and correction files...";
constexpr const char* kReadingMasterEpp = "Reading master epp file(s)...";
constexpr const char* kReadingRemoteEpp = "Reading remote epp file(s)...";
constexpr const char* kNoEphemeris =
    "No ephemeris files properly loaded--Try selecting another file";
constexpr const char* kReadingAlt = "Reading alternate file(s)...";
constexpr const char* kNoMemory = "Not enough memory";

// Stream buffers of the raw files: long sequential reads forward; in
// reverse every epoch is a seek, which a large buffer would only refill.
constexpr int kForwardRawBuffer = 8192;        // bytes
constexpr int kReverseRawBuffer = 512;         // bytes
constexpr std::size_t kSolutionBuffer = 8192;  // bytes

// Progress of the scan, percent: the start, the share of the files, the
// last report before the pause that lets the host show it.
constexpr float kScanStartPercent = 10.0f;
constexpr float kScanFilesPercent = 80.0f;
constexpr float kScanEndPercent = 99.0f;
constexpr std::uint32_t kScanEndPause = 750;  // ms

// The filtered C/A-code ionosphere correction: low-pass cutoff period (s),
// limit of a raw value (m), levelling of the carrier onto the code, and the
// carrier jump that breaks a levelled sub-arc (L1 cycles).
constexpr double kIonoCutoffPeriod = 180.0;
constexpr double kIonoRawLimit = 200.0;
constexpr int kIonoLevelling = 2;
constexpr double kIonoJumpCycles = 2.0;

// A station takes P1 for its L1 code when more than three quarters of its
// code observations carry P1.
constexpr std::int64_t kP1ShareNumerator = 3;
constexpr std::int64_t kP1ShareDenominator = 4;

bool FilteredIono(const ProcSettings& s) { return s.caIonoCorr == kCfgCodeIonoSmoothed; }

std::int32_t ScanCount(const ProcSettings& s) {
  std::int32_t count = 0;
  if (s.writeResiduals != 0) ++count;
  if (s.direction != 0) ++count;
  if (FilteredIono(s)) ++count;
  if (s.fixedStatic != 0) ++count;
  return count;
}

// The first broadcast record of a GLONASS slot whose frequencies are those
// of a carrier pair (L1 above L2 above 0); null when the store has none.
const GlnEphRecord* SlotRecord(const CEphemeris& store, int slot) {
  for (const GlnEphNode* n = store.GlonassList(); n != nullptr; n = n->next) {
    const GlnEphRecord& r = n->record;
    if (r.slot == slot && r.l2_freq > 0.0 && r.l1_freq > r.l2_freq) return &r;
  }
  return nullptr;
}

// Each GLONASS slot's frequencies from its channel number as broadcast; a
// slot without a record keeps the GPS frequencies (and loses its
// corrections afterwards, DropUnratedSlots).
void SetGlonassFrequencies(RvxClass& rvx, const CEphemeris& store) {
  for (int slot = kFirstGlonassPrn; slot <= kMaxPrn; ++slot) {
    const GlnEphRecord* r = SlotRecord(store, slot);
    rvx.l1_freq[slot] = r != nullptr ? r->l1_freq : kGpsL1Freq;
    rvx.l2_freq[slot] = r != nullptr ? r->l2_freq : kGpsL2Freq;
  }
}

// A GLONASS slot without a broadcast record has no known frequencies: the
// values computed with the GPS ones would be wrong by the ratio of the
// frequency factors, so its corrections are removed (GetIonoCorrection then
// gives 0.0 for it).
void DropUnratedSlots(RvxClass& rvx, const CEphemeris& store) {
  RvxIonoTable& table = rvx.iono_table;
  if (!table.epochs || !table.entries) return;
  for (int slot = kFirstGlonassPrn; slot <= kMaxPrn; ++slot) {
    if (rvx.prn_counts[slot] <= 0 || SlotRecord(store, slot) != nullptr) continue;
    for (int i = 0; i < table.epoch_count; ++i) {
      RvxIonoEntry* e = FindIonoEntry(table, i, slot);
      if (e != nullptr) e->flags = 0;
    }
  }
}

// The filtered ionospheric corrections of one station's file. 0, or 1 with
// the reader's text in the last-error text.
int ComputeStationIono(EngineContext& ctx, StationData& s) {
  RvxClass& rvx = s.rvx;
  LogFormat(ctx, kComputingIono, s.rawFile);
  const std::int64_t codes = rvx.stats.code_count;
  if (rvx.stats.p1_count > codes * kP1ShareNumerator / kP1ShareDenominator) {
    LogText(ctx, s.kind == kStationMaster ? kMasterP1 : kRemoteP1);
    rvx.use_p1 = 1;
  } else {
    rvx.use_p1 = 0;
  }
  const bool glonass = ctx.settings.useGlonass != 0;
  if (glonass) SetGlonassFrequencies(rvx, ctx.dataSet.ephemeris);
  if (rvx.ComputeIonoCorrections(kIonoCutoffPeriod, kIonoRawLimit, kIonoLevelling,
                                 kIonoJumpCycles) != 0) {
    SetLastErrorText(rvx.error_text);
    return 1;
  }
  if (glonass) DropUnratedSlots(rvx, ctx.dataSet.ephemeris);
  return 0;
}

// Every raw file opened (scanned with a scan count), the
// ionospheric corrections, the progress, the readers at the end in reverse.
int OpenRawFiles(EngineContext& ctx) {
  CDataSet& d = ctx.dataSet;
  const ProcSettings& s = ctx.settings;
  const bool reverse = s.direction != 0;
  const bool filtered = FilteredIono(s);
  d.scanCount = static_cast<std::uint32_t>(ScanCount(s));
  const bool scanning = d.scanCount != 0;
  if (scanning) {
    LogText(ctx, kScanning);
    SetProgressText(ctx, kScanProgress);
    SetProgressPercent(ctx, kScanStartPercent);
  }
  // Files done count on through the ionosphere pass, which reads every file
  // once more.
  std::int32_t total = d.masterCount + d.remoteCount;
  if (filtered) total *= 2;
  std::int32_t done = 0;
  const auto step = [&]() {
    ++done;
    if (scanning && total > 0)
      SetProgressPercent(ctx, kScanStartPercent + kScanFilesPercent * static_cast<float>(done) /
                                                      static_cast<float>(total));
  };

  int failed = 0;
  ForEachStation(d, [&](StationData& st) {
    if (failed != 0) return;
    st.reader = &st.rvx;
    if (st.rvx.Open(st.rawFile, scanning ? 1 : 0, reverse ? kReverseRawBuffer : kForwardRawBuffer,
                    kRvxModeRead, 0) != 0) {
      SetLastErrorText(st.rvx.error_text);
      failed = 1;
      return;
    }
    step();
  });
  if (failed != 0) return 1;

  if (filtered) {
    ForEachStation(d, [&](StationData& st) {
      if (failed != 0) return;
      failed = ComputeStationIono(ctx, st);
      if (failed == 0) step();
    });
    if (failed != 0) return 1;
  }

  if (scanning) {
    SetProgressPercent(ctx, kScanEndPercent);
    platform::Sleep(kScanEndPause);
    EndProgress(ctx);
  }
  if (reverse) ForEachStation(d, [](StationData& st) { st.rvx.GoToEnd(); });
  return 0;
}

// Only the presence of the outside GPS/INS library's file in the
// program directory counts; the library is never loaded.
std::uint32_t OutsideLibraryPresent(const char* programDir) {
  char path[kDataSetPathSize];
  if (JoinPath(programDir, platform::kOrtheonFile, path, sizeof path) != 0) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  std::fclose(f);
  return 1;
}

void CloseFile(std::FILE*& file) {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

// `name` = base with `extension`, opened for writing. A name that does not
// fit its field is refused: cut, it would name another file.
std::FILE* OpenOutput(const char* base, const char* extension, char (&name)[kDataSetPathSize]) {
  std::snprintf(name, sizeof name, "%s", base);
  std::FILE* f = nullptr;
  if (ChangeExtension(name, sizeof name, extension) == 0) f = std::fopen(name, "w");
  if (f == nullptr) SetLastError(kCannotWrite, name);
  return f;
}

// The solution and summary files with their headers. 0, or 1.
int OpenSolutionAndSummary(EngineContext& ctx, const char* base) {
  CDataSet& d = ctx.dataSet;
  const std::uint32_t reverse = ctx.settings.direction;
  LogFormat(ctx, kOpeningOutput, base);
  std::snprintf(d.outputBase, sizeof d.outputBase, "%s", base);
  d.solutionFile = OpenOutput(base, reverse != 0 ? ".rev" : ".fwd", d.solutionName);
  if (d.solutionFile == nullptr) return 1;
  std::setvbuf(d.solutionFile, nullptr, _IOFBF, kSolutionBuffer);
  d.summaryFile = OpenOutput(base, reverse != 0 ? ".rss" : ".fss", d.summaryName);
  if (d.summaryFile == nullptr) return 1;
  WriteSolutionHeader(ctx.settings, d.outsideLibrary, d.solutionFile);
  WriteFileHeader(d.summaryFile, "$SUMREC", "Summary", reverse);
  return 0;
}

// Each baseline's satellite residual files. 0, or 1.
int OpenResidualFiles(EngineContext& ctx) {
  CDataSet& d = ctx.dataSet;
  const std::int32_t forward = ctx.settings.direction != 0 ? 0 : 1;
  for (std::int32_t i = 0; i < d.baselineCount; ++i) {
    BaselineData& b = d.baselines[i];
    const CSatResid::OpenResult rc =
        b.resid.Open(d.outputBase, *b.master->reader, forward, b.index, b.name);
    if (rc == CSatResid::kOpened) continue;
    SetLastError(rc == CSatResid::kNoEntries    ? kResidInit
                 : rc == CSatResid::kNotCreated ? kResidCreate
                                                : kResidUnknown,
                 b.name);
    return 1;
  }
  return 0;
}

// The atmosphere file; one that cannot be opened is left out.
void OpenAtmosphereFile(EngineContext& ctx) {
  CDataSet& d = ctx.dataSet;
  if (d.atmosName[0] == '\0') return;
  CloseFile(d.atmosFile);
  d.atmosFile = std::fopen(d.atmosName, "w");
  if (d.atmosFile == nullptr) return;
  std::fputs(kAtmosHeader, d.atmosFile);
  LogFormat(ctx, kWritingAtmos, d.atmosName);
}

}  // namespace

int ScanFilesAndOpenOutput(EngineContext& ctx, std::uint32_t writeOutput, const char* base,
                           const char* programDir) {
  CDataSet& d = ctx.dataSet;
  ProcSettings& s = ctx.settings;
  if (base == nullptr) base = "";
  if (programDir == nullptr) programDir = "";

  if (OpenRawFiles(ctx) != 0) return 1;

  // CYCLE_TEST not given tests both the Doppler and the lock time.
  if (s.cycleTest < 0) s.cycleTest = kCfgCycleTestBoth;

  d.outsideLibrary = OutsideLibraryPresent(programDir);

  d.writeOutput = writeOutput;
  if (writeOutput != 0) {
    if (OpenSolutionAndSummary(ctx, base) != 0) return 1;
    if (s.writeResiduals != 0 && OpenResidualFiles(ctx) != 0) return 1;
  } else {
    // Without output files nothing is written; a file open now would only be
    // left behind.
    CloseFile(d.solutionFile);
    CloseFile(d.summaryFile);
    CloseFile(d.messageLog);
  }

  OpenAtmosphereFile(ctx);
  return 0;
}

int LoadEphemerisFiles(EngineContext& ctx) {
  CDataSet& d = ctx.dataSet;
  CEphemeris& store = d.ephemeris;
  // The data set's message function is the engine's sink.
  const MessageHookType sink = d.log.func;
  store.SetGlonassProcessing(static_cast<std::int32_t>(ctx.settings.useGlonass));
  store.SetMessageFunc(sink);
  LogText(ctx, kLoadingEphemeris);

  if (CountAltFiles(&d.altFiles, kAltFileEpp, 1) == 0) {
    std::int32_t loaded = 0;
    const auto load = [&](StationData& st) {
      char path[kDataSetPathSize];
      std::snprintf(path, sizeof path, "%s", st.rawFile);
      // A name that does not fit is refused with its text, like a file
      // that fails to load.
      if (ChangeExtension(path, sizeof path, ".epp") != 0) {
        LogLastError(ctx);
      } else if (store.LoadEppFile(path, 0) != 0) {
        LogText(ctx, store.MessageText());
      } else {
        ++loaded;
      }
    };
    LogText(ctx, kReadingMasterEpp);
    for (std::int32_t i = 0; i < d.masterCount; ++i) load(d.masters[i]);
    LogText(ctx, kReadingRemoteEpp);
    for (std::int32_t i = 0; i < d.remoteCount; ++i) load(d.remotes[i]);
    if (loaded == 0) {
      SetLastErrorText(kNoEphemeris);
      return 1;
    }
  }

  if (d.altFiles.count == 0) return 0;
  LogText(ctx, kReadingAlt);
  if (ctx.settings.sfIonoMode != 0 && ctx.settings.ionoModel == 0) {
    delete d.ionex;
    d.ionex = new (std::nothrow) cIonex;
    if (d.ionex == nullptr) {
      SetLastErrorText(kNoMemory);
      return 1;
    }
  }
  return LoadAltFiles(&d.altFiles, &store, nullptr, d.ionex, sink) != 0 ? 1 : 0;
}

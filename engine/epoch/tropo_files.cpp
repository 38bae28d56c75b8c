// The stations' troposphere files (.trp): read at start-up, one station's
// measured values shared with the stations that have none.
#include <cstdio>
#include <new>

#include "engine/context/message_sink.h"
#include "engine/epoch/startup_files.h"
#include "gnss/text/path_text.h"
#include "gnss/tropo/tropo_file.h"
#include "gnss/tropo/tropo_record.h"
#include "platform/number_text.h"

namespace {

// Messages of the troposphere files.
constexpr const char* kReadValues =
    "Read tropospheric values for %s are: Temp=%.1lf C, Pressure=%.1lf mbar, RH=%.1lf%%,  "
    "Height=%.1lf m";
constexpr const char* kEstimating = "Estimating troposperic values for %s";
constexpr const char* kNotFromAll =
    "Warning: Tropospheric files detected but not from all stations--Using values from %s for "
    "others";
constexpr const char* kMasterInaccurate =
    "  Tropospheric values for Master # %d (%s) may be inaccurate";
constexpr const char* kRemoteInaccurate =
    "  Tropospheric values for Remote # %d (%s) may be inaccurate";
constexpr const char* kMasterLabel = "Master#%d";
constexpr const char* kRemoteLabel = "Remote";

constexpr std::size_t kTextSize = 768;
constexpr std::size_t kLabelSize = 32;

}  // namespace

// Swaps the extension of the station's raw data file for .trp and replaces the station's records
// whatever comes of it: when none are read, tropo ends null and tropoCount 0. LoadTropoFiles
// relies on that null to find the stations in need.
void LoadStationTropo(EngineContext& ctx, StationData& station, [[maybe_unused]] double epochTime,
                      [[maybe_unused]] std::int32_t week, const char* label) {
  char text[kTextSize];
  char path[kDataSetPathSize];
  std::snprintf(path, sizeof path, "%s", station.rawFile);
  std::int32_t count = 0;
  TropoRecord* records = nullptr;
  // A name that does not fit its field would name another file: no records.
  if (ChangeExtension(path, sizeof path, ".trp") == 0) records = ReadTropoFile(path, &count);
  // The station owns its array, so the old one is released here; on entry tropo must be null or
  // come from new[].
  delete[] station.tropo;
  station.tropo = records;
  station.tropoCount = records != nullptr ? count : 0;
  if (records != nullptr) {
    // Reading records[0] takes a non-null array to hold at least one record; station.pos must be
    // set by now as well.
    platform::FormatText(text, sizeof text, kReadValues, label, records[0].temperature,
                         records[0].pressure, records[0].humidity,
                         static_cast<double>(station.pos->height));
    LogText(ctx, text);
  } else if (ctx.settings.verbose != 0) {
    std::snprintf(text, sizeof text, kEstimating, station.displayName);
    LogText(ctx, text);
  }
}

// Every station loads its own file before any sharing, because the source is known only then. If
// the one master has no records and two remotes do, the first remote lends its values to the
// master.
void LoadTropoFiles(EngineContext& ctx) {
  CDataSet& d = ctx.dataSet;
  char label[kLabelSize];
  for (std::int32_t i = 0; i < d.masterCount; ++i) {
    std::snprintf(label, sizeof label, kMasterLabel, i + 1);
    LoadStationTropo(ctx, d.masters[i], d.epochTime, d.week, label);
  }
  for (std::int32_t i = 0; i < d.remoteCount; ++i)
    LoadStationTropo(ctx, d.remotes[i], d.epochTime, d.week, kRemoteLabel);

  // The first station with records, masters before remotes.
  const StationData* source = nullptr;
  std::int32_t without = 0;
  ForEachStation(d, [&](StationData& s) {
    if (s.tropo == nullptr) {
      ++without;
    } else if (source == nullptr) {
      source = &s;
    }
  });
  // Nothing to lend if no station has records, nobody to fill if all have.
  if (source == nullptr || without == 0) return;

  char text[kTextSize];
  std::snprintf(text, sizeof text, kNotFromAll, source->baseName);
  LogText(ctx, text);
  ForEachStation(d, [&](StationData& s) {
    if (s.tropo != nullptr) return;
    s.tropo = new (std::nothrow) TropoRecord[1];
    if (s.tropo == nullptr) return;  // no memory: the station keeps the model's values
    // Only the first record is copied, into an array of the station's own, so that each station
    // can delete[] its records independently.
    s.tropo[0] = source->tropo[0];
    s.tropoCount = 1;
    // Both texts take a number and then a name, so one argument list serves either; index 0 is
    // reported as # 1.
    std::snprintf(text, sizeof text,
                  s.kind == kStationMaster ? kMasterInaccurate : kRemoteInaccurate, s.index + 1,
                  s.baseName);
    LogText(ctx, text);
  });
}

/*
 * Simulates a scenario into a temporary folder, then brings an engine context to the point where
 * epochs can be processed. MakeSimRun must succeed first, because PrepareContext takes its .cfg
 * text, data file names, true positions and datum folder from the filled SimRun. NextComputedEpoch
 * then advances the prepared context one common epoch per call. Both set-up functions return an
 * empty string on success and stop at the first failure, leaving earlier changes in place.
 */
#include "tests/engine/epoch/sim_run.h"

#include <cstdio>

#include "engine/config/apply_config.h"
#include "engine/dataset/station_services.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "engine/settings/cfg_codes.h"
#include "gnss/core/last_error.h"
#include "tests/support/text_file.h"

namespace sat_test {

namespace {

// The f entry holds the inverse flattening, 1/f, not the flattening itself.
constexpr const char kWgs84Datum[] =
    "Ellipse {\n Name: WGS84\n a: 6378137.0\n f: 298.257223563\n}\n"
    "Datum {\n Name: WGS84\n EllName: WGS84\n}\n";

}  // namespace

std::string MakeSimRun(const std::string& scenarioText, SimRun* run) {
  const sim::ScenarioParse parsed = sim::ParseScenario(scenarioText);
  if (!parsed.ok()) return parsed.error;
  run->scenario = parsed.scenario;
  run->result = sim::Simulate(run->scenario, run->dir.Path(), "s");
  if (!run->result.ok()) return run->result.error;
  run->sky = sim::ScenarioSky(run->scenario);
  run->dir.Write("Manufact.dtm", kWgs84Datum);
  run->cfg = test_support::ReadTextFile(run->result.files.cfg);
  return "";
}

std::string PrepareContext(const SimRun& run, EngineContext& ctx, MessageHookType log,
                           const char* atmosPath) {
  talvo_config_struct& c = ctx.config;
  c.flags = TALVO_FLAG_CFG_TEXT;
  // Borrowed pointer: `run` must outlive the context's use of this text, with its cfg unchanged.
  c.cfgText = run.cfg.c_str();
  c.processingMode = 1;
  c.glonassMode = 1;
  std::snprintf(c.programDir, sizeof c.programDir, "%s", run.dir.Path().c_str());
  if (SetProcessingMode(c, ctx.settings) != 0 || ApplyConfig(ctx) != 0) return GetLastErrorText();
  CDataSet& d = ctx.dataSet;
  d.log.func = log;
  if (d.ephemeris.LoadEppFile(run.result.files.epp.c_str(), 1) != 0)
    return d.ephemeris.MessageText();
  d.ionex = new cIonex;
  if (d.ionex->iAddFile(run.result.files.ionex.c_str()) != 0) return d.ionex->MessageText();
  // Set after ApplyConfig so that this choice replaces whatever the .cfg selected.
  ctx.settings.sfIonoMode = kSfIonoModeIonex;
  d.antennas.SetDirectory(run.dir.Path().c_str());
  d.antennas.Load(0);
  // The .cfg lists the masters and the remotes each in the scenario's order.
  const std::vector<sim::TruthStation>& truth = run.result.truth.stations;
  std::int32_t masters = 0, remotes = 0;
  for (const sim::TruthStation& t : truth) (t.master ? masters : remotes) += 1;
  // Equal counts keep the indices in the loop below within the configured stations.
  if (masters != d.masterCount || remotes != d.remoteCount) return "stations not as simulated";
  masters = remotes = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const sim::TruthStation& t = truth[i];
    // The counters, reset to zero, now serve as separate indices: truth order master, remote,
    // master fills masters[0], remotes[0], masters[1].
    StationData& s = t.master ? d.masters[masters++] : d.remotes[remotes++];
    if (AttachStationAntenna(d, s) != 0 || s.antenna == nullptr) return GetLastErrorText();
    s.reader = &s.rvx;
    if (s.rvx.Open(s.rawFile, 1, 4096, kRvxModeRead, 0) != 0) return s.rvx.error_text;
    s.pos->ecef[0] = t.arp_ecef.x;
    s.pos->ecef[1] = t.arp_ecef.y;
    s.pos->ecef[2] = t.arp_ecef.z;
    s.pos->positionSet = 1;
  }
  if (atmosPath != nullptr) {
    d.atmosFile = std::fopen(atmosPath, "w");
    if (d.atmosFile == nullptr) return std::string("cannot write ") + atmosPath;
  }
  // Processing has begun: the conditions message is due.
  d.epochsProcessed = 1;
  return "";
}

bool NextComputedEpoch(EngineContext& ctx) {
  for (int call = 0; call < 10; ++call) {
    // Any result other than end or common just uses up one of the ten calls; running out also
    // returns false.
    const int r = LineUpEpoch(ctx, 0, 0);
    if (r == kLineUpEnd) return false;
    if (r == kLineUpCommon) {
      ComputeAllSatInfo(ctx);
      return true;
    }
  }
  return false;
}

}  // namespace sat_test

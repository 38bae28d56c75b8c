/*
 * Turns scenario text into simulated files and truth, then loads them into a legacy context.
 * MakeSimSet must succeed first, since PrepareSimContext reads the file paths and true station
 * positions from its result; KeepSatCounts trims a satellite list separately.
 */
#include "tests/legacy/filter/legacy_sim_set.h"

#include "tests/legacy/filter/epoch_tables.h"

namespace legacy_test {

std::string MakeSimSet(const std::string& scenario_text, SimSet* set) {
  const sim::ScenarioParse parsed = sim::ParseScenario(scenario_text);
  if (!parsed.ok()) return parsed.error;
  set->scenario = parsed.scenario;
  set->result = sim::Simulate(set->scenario, set->dir.Path(), "s");
  // A parse error leaves the set untouched, but a failure here leaves the new scenario and result
  // beside the old sky.
  if (!set->result.ok()) return set->result.error;
  set->sky = sim::ScenarioSky(set->scenario);
  return "";
}

std::string PrepareSimContext(const SimSet& set, LegacyContext& c, std::int32_t tropo_model,
                              std::size_t remote) {
  AllocateEpochTables(c);
  proc_settings& s = c.settings;
  s.glonass = 1;
  s.interval[0] = s.interval[1] = static_cast<float>(set.scenario.interval_ms) / 1000.0f;
  s.tropo_model = tropo_model;
  s.cycle_test = -1;
  c.ephemeris.SetGlonassProcessing(1);
  if (c.ephemeris.LoadEppFile(set.result.files.epp.c_str(), 1) != 0)
    return c.ephemeris.MessageText();
  pos_rec* records[2] = {&c.master, &c.remote};
  RvxClass* readers[2] = {&c.master_rvx, &c.remote_rvx};
  // The index picks both the truth station and its raw file, so `remote` must be valid in both
  // arrays.
  const std::size_t stations[2] = {0, remote};
  for (std::size_t i = 0; i < 2; ++i) {
    const sim::TruthStation& t = set.result.truth.stations[stations[i]];
    records[i]->pos[0] = t.arp_ecef.x;
    records[i]->pos[1] = t.arp_ecef.y;
    records[i]->pos[2] = t.arp_ecef.z;
    records[i]->height = t.arp.height;
    if (readers[i]->Open(set.result.files.rvx[stations[i]].c_str(), 1, 8192, kRvxModeRead, 0) != 0)
      return readers[i]->error_text;
  }
  c.run.scan_count = 1;
  return "";
}

void KeepSatCounts(std::uint32_t* list, int gps, int glonass) {
  int kept_gps = 0, kept_glonass = 0, j = 0;
  for (int i = 0; i < kListEntries && list[i] != 0; ++i) {
    const bool is_gps = list[i] <= 32;
    int& n = is_gps ? kept_gps : kept_glonass;
    if (n < (is_gps ? gps : glonass)) {
      ++n;
      // Compacts in place: j never passes i, so no unread entry is overwritten. With limits 1 and
      // 2, {3, 40, 7, 41} becomes {3, 40, 41}.
      list[j++] = list[i];
    }
  }
  // Zeroing the tail removes leftover PRNs and ends the shortened list.
  for (int i = j; i < kListSize; ++i) list[i] = 0;
}

}  // namespace legacy_test

// The fixed-static scan through the legacy exports (InitializeGps with
// static mode 1, the library's own export workers) on simulated static
// sets, 1 Hz, 3 km, code 0.3 m, carrier 2.5 mm, no atmosphere, dual
// frequency: the chosen list's tracks against the truth's arcs, the static
// data set and the summary's segment list, a base slip and its second
// round, a remote that is not static, a stop, and the float run that
// follows the scan unchanged by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/kar_seed_sky.h"
#include "tests/support/text_file.h"
#include "tools/simulator/simulator.h"

namespace {

using legacy_test::Folders;
using legacy_test::LegacySimSet;

constexpr double kDuration = 1200.0;  // s, 20 minutes
constexpr double kMarginDegrees = 1.0;
// The processing texts of every run here: the slip tests of a static run,
// no lock-time cut-off (a satellite whose lock restarts stays in the
// epoch), dual frequency with the P code, no ionospheric model.
const std::string kLines =
    std::string(legacy_test::kSlipTests) + "LOCKTIME_CUTOFF = 0\nDUAL_FREQUENCY = ON ON OFF OFF\n";

// A static remote 3 km from its master from `minutes` after 00:00 of
// 2026-04-14 (a Tuesday), GPS and GLONASS above 7 degrees, carrier noise
// `carrier_mm`; `events` appended.
std::string Scenario(int minutes, double duration, const std::string& events,
                     double carrier_mm = 2.5, bool glonass = true) {
  char head[160];
  std::snprintf(head, sizeof head,
                "start = 2026-04-%02d %02d:%02d:00\ninterval = 1\nduration = %.0f\n"
                "noise = 0.3 %.6f 0.05\n",
                14 + minutes / 1440, minutes % 1440 / 60, minutes % 60, duration,
                carrier_mm * 1e-3 / 0.19029367279836487);
  std::string text = legacy_test::StaticScenario(duration, events);
  text.replace(0, text.find("mask"), head);
  if (!glonass) text.replace(text.find("glonass = on"), 12, "glonass = off");
  return text;
}

// The set's satellites: `gps` GPS and `glonass` GLONASS kept in view over
// the 20 minutes of the first start of the day that has them, the others
// left out; the kept GPS by elevation at the remote at the first epoch,
// highest first (the sky's own geometry).
struct Sky {
  int minutes = -1;
  std::vector<int> gps;  // highest first
  std::string omit;      // the OMIT_SATS line
  std::string scenario;  // of the start, without events
  std::string error;
};

// The PRNs by elevation at the remote `seconds` after the first epoch,
// highest first.
std::vector<int> ByElevation(const std::string& scenario, const std::vector<int>& prns,
                             double seconds) {
  const sim::ScenarioParse parsed = sim::ParseScenario(scenario);
  const sim::SimSky sky = sim::ScenarioSky(parsed.scenario);
  const std::vector<sim::TruthStation> stations = sim::ScenarioStations(parsed.scenario);
  const sim::GpsTime at = sim::GpsTimeFromMs(sim::GpsMsFromCalendar(parsed.scenario.start) +
                                             std::llround(seconds * 1000.0));
  std::vector<std::pair<double, int>> ranked;
  for (int prn : prns) {
    ranked.emplace_back(-sim::ModelAt(sky.gps, stations[1], prn, at, 0.0, 0.0).elevation, prn);
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<int> out;
  for (const auto& [elevation, prn] : ranked) out.push_back(prn);
  return out;
}

// The first start from `from` minutes on (up to a day later), every 20
// minutes, with `gps` GPS and `glonass` GLONASS satellites in view
// throughout (none: GLONASS off) and at most 12 others to leave out.
Sky ChooseSky(std::size_t gps, std::size_t glonass, int from = 0) {
  Sky s;
  for (int minutes = from; minutes < from + 24 * 60; minutes += 20) {
    const std::string text = Scenario(minutes, kDuration, "", 2.5, glonass != 0);
    const test_support::SkySelection g = test_support::SelectGps(text, gps, kMarginDegrees);
    if (g.kept.size() != gps) continue;
    std::vector<int> omit = g.dropped;
    if (glonass != 0) {
      const test_support::SkySelection r =
          test_support::SelectGlonass(text, glonass, kMarginDegrees);
      if (r.kept.size() != glonass) continue;
      omit.insert(omit.end(), r.dropped.begin(), r.dropped.end());
    }
    if (omit.size() > test_support::kOmitLimit) continue;
    s.minutes = minutes;
    s.omit = test_support::OmitLine(omit);
    s.scenario = text;
    s.gps = ByElevation(text, g.kept, 0.0);
    return s;
  }
  s.error = "no start of the day has the satellites";
  return s;
}

std::vector<std::pair<std::string, std::string>> g_shown;
bool g_stop_at_scan = false;
void TALVO_CALL Show(const char* title, const char* text, std::uint32_t) {
  g_shown.emplace_back(title, text);
  if (g_stop_at_scan && std::string(text) == "\nScanning Data for Optimal Times\n") {
    ExportStop(LibraryExportWorkers());
  }
}

// A start of the legacy library on `cfg`; the run, when `run`, and the
// close follow at Finish.
class ScanRun {
 public:
  std::int32_t Start(const std::string& cfg, std::uint32_t static_mode = TALVO_STATIC_FIXED,
                     bool write_files = false) {
    g_shown.clear();
    legacy_test::run_log() = legacy_test::RunLog{};
    cfg_ = cfg;
    config_ = legacy_test::TextConfig(cfg_, folders_.program.Path(), Base(), write_files,
                                      TALVO_MODE_DF_CARRIER, static_mode);
    config_.glonassMode = 1;
    config_.ShowTextFunc = Show;
    config_.MessageFunc = legacy_test::RecordMessage;
    config_.SolutionFunc = legacy_test::RecordSolution;
    const std::int32_t r = ExportInitialize(LibraryExportWorkers(), &config_);
    error_ = GetLastErrorText();
    return r;
  }
  // ProcessAllEpochs and CloseGps; ProcessAllEpochs' result.
  std::int32_t Finish() {
    const std::int32_t r = ExportAllEpochs(LibraryExportWorkers());
    ExportClose(LibraryExportWorkers());
    return r;
  }
  void Close() { ExportClose(LibraryExportWorkers()); }
  const LegacyContext& c() const { return TheLegacyLibrary().context; }
  std::string Base() const { return folders_.output.File("scan"); }
  const std::string& error() const { return error_; }
  int Logged(const std::string& text) const {
    const std::vector<std::string>& m = legacy_test::run_log().messages;
    return static_cast<int>(std::count(m.begin(), m.end(), text));
  }

 private:
  Folders folders_;
  std::string cfg_;
  talvo_config_struct config_{};
  std::string error_;
};

// One track as the tests compare it.
using Arc = std::tuple<int, int, double, double, double, int>;  // PRN, base, first, last, span,
                                                                // epochs
std::vector<Arc> TracksOf(const track_list* list) {
  std::vector<Arc> arcs;
  for (std::int32_t i = 0; list != nullptr && i < list->count; ++i) {
    const track_rec& t = list->tracks[i];
    arcs.emplace_back(t.prn, t.base, t.first_time, t.last_time, t.span, t.epochs);
  }
  std::sort(arcs.begin(), arcs.end());
  return arcs;
}

// The scan's first epoch: the start-up's first common epoch (0) stands
// before the reading position; epoch 1 names the base, epoch 2 is the first
// counted one and the tracks begin at the second, 3. The end time (the set's
// last epoch) ends the scan.
constexpr std::int64_t kFirstTracked = 3;
constexpr std::int64_t kLastScanned = 1199;

// The tracks the truth's L1 arcs at the remote give, `base` their base: a
// track from the arc's first scanned epoch (one later for an arc that a
// slip begins: the slip is found at its first epoch) to its last.
std::vector<Arc> TruthTracks(const sim::SimTruth& truth, int base, const std::vector<int>& gps) {
  std::map<int, bool> wanted;
  for (int prn : gps) wanted[prn] = prn != base;
  std::vector<Arc> arcs;
  for (const sim::TruthAmbiguity& a : truth.ambiguities) {
    if (a.station != 1 || a.frequency != 1 || !wanted[a.prn]) continue;
    bool slipped = false;
    for (const sim::TruthEvent& e : truth.events) {
      slipped = slipped || (e.kind == sim::TruthEventKind::kSlip && e.prn == a.prn &&
                            e.first == a.first_epoch);
    }
    const std::int64_t first = std::max(a.first_epoch + (slipped ? 1 : 0), kFirstTracked);
    const std::int64_t last = std::min(a.last_epoch, kLastScanned);
    const auto at = [&truth](std::int64_t epoch) {
      const double t = truth.first_epoch.sow + static_cast<double>(epoch);
      return t >= 604800.0 ? t - 604800.0 : t;  // seconds of the next week
    };
    arcs.emplace_back(a.prn, base, at(first), at(last), static_cast<double>(last - first),
                      static_cast<int>(last - first + 1));
  }
  std::sort(arcs.begin(), arcs.end());
  return arcs;
}

class FixedScanExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ten_ = ChooseSky(10, 6);
    eight_ = ChooseSky(8, 0);
  }
  static Sky ten_, eight_;
};
Sky FixedScanExports::ten_;
Sky FixedScanExports::eight_;

TEST_F(FixedScanExports, TheChosenTracksAreTheTruthsArcs) {
  ASSERT_EQ(ten_.error, "");
  const std::vector<int>& g = ten_.gps;
  ASSERT_EQ(g.size(), 10u);
  // The base the highest; at 3 min one rises, at 10 min a third slips 2
  // cycles with its lock restarting (no small-slip correction: the slip
  // splits its track), at 12 min one sets.
  const std::string rises = std::to_string(g[6]);
  const std::string events = "loss = m " + rises + " 0 179\nloss = r " + rises + " 0 179\n" +
                             "slip = r " + std::to_string(g[4]) + " L1L2 600 2 reset\n" +
                             "sets = " + std::to_string(g[5]) + " 720\n";
  LegacySimSet set;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(Scenario(ten_.minutes, kDuration, events), &set), "");
  ScanRun run;
  ASSERT_EQ(run.Start(set.cfg + ten_.omit + kLines +
                      "FIX_CORRECT_SLIP = OFF\nBASE_SAT = " + std::to_string(g[0]) + "\n"),
            0)
      << run.error();
  const fixed_static_state& f = run.c().fixed;
  ASSERT_NE(f.chosen, nullptr);
  EXPECT_EQ(f.chosen, &f.lists[0]);
  // Nine satellites beside the base, the slipped one in two tracks; no
  // GLONASS track.
  const std::vector<Arc> expected = TruthTracks(set.result.truth, g[0], g);
  EXPECT_EQ(expected.size(), 10u);
  EXPECT_EQ(TracksOf(f.chosen), expected);
  // The scan's reference times: the first counted and the last scanned
  // epoch, continuous GPS time.
  const sim::GpsTime& first = set.result.truth.first_epoch;
  EXPECT_DOUBLE_EQ(f.ref_first, first.week * 604800.0 + first.sow + 2.0);
  EXPECT_DOUBLE_EQ(f.ref_latest, first.week * 604800.0 + first.sow + 1199.0);
  run.Close();
}

TEST_F(FixedScanExports, TheDataSetIsTheLongestHeaviestRange) {
  ASSERT_EQ(eight_.error, "");
  const std::vector<int>& g = eight_.gps;
  ASSERT_EQ(g.size(), 8u);
  // One of 8 sets at 12 min: the 7 others over the whole span weigh
  // 5 x 1196 / 2 = 2990, the 8 over 716 s 6 x 716 / 2 = 2148.
  LegacySimSet set;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(
                Scenario(eight_.minutes, kDuration, "sets = " + std::to_string(g[3]) + " 720\n",
                         2.5, false),
                &set),
            "");
  const std::string cfg =
      set.cfg + eight_.omit + kLines + "BASE_SAT = " + std::to_string(g[0]) + "\n";
  std::vector<int> others(g.begin() + 1, g.end());
  others.erase(std::find(others.begin(), others.end(), g[3]));
  std::sort(others.begin(), others.end());
  const double t0 = set.result.truth.first_epoch.sow;

  struct Direction {
    bool reverse;
    double start, end, span;  // the set after its trimming
  };
  // Forward the tracks run 3-1199 s: 2 s off the start, 1 s off the end.
  // Reverse (no TIMERANGE, all the data) they run 1197-0 s: 1 s off the
  // start, 2 s off the end.
  for (const Direction d : {Direction{false, t0 + 5.0, t0 + 1198.0, 1193.0},
                            Direction{true, t0 + 1196.0, t0 + 2.0, 1194.0}}) {
    SCOPED_TRACE(d.reverse ? "reverse" : "forward");
    const std::string text =
        d.reverse ? legacy_test::Without(cfg, "TIMERANGE") + "PROCESS_DIR = REVERSE\n" : cfg;
    ScanRun run;
    ASSERT_EQ(run.Start(text, TALVO_STATIC_FIXED, true), 0) << run.error();
    const static_data_set& s = run.c().fixed.data_set;
    EXPECT_EQ(s.has_data, 1);
    EXPECT_EQ(s.sat_count, 7);
    EXPECT_DOUBLE_EQ(s.start, d.start);
    EXPECT_DOUBLE_EQ(s.end, d.end);
    EXPECT_DOUBLE_EQ(s.span, d.span);
    EXPECT_DOUBLE_EQ(s.weight, 5.0 * (d.span + 3.0) / 2.0);
    std::vector<int> prns;
    for (int i = 0; i < kListEntries && s.prns[i] != 0; ++i) {
      prns.push_back(static_cast<int>(s.prns[i]));
    }
    std::vector<int> expected = {g[0]};
    expected.insert(expected.end(), others.begin(), others.end());
    EXPECT_EQ(prns, expected);
    run.Close();

    // The summary's segment list: its header and the best range.
    char best[160];
    int at = std::snprintf(best, sizeof best, "%-2d  %7.1lf  %8.1lf %8.1lf %2d  ", 7, d.span,
                           d.start, d.end, g[0]);
    for (int prn : others) {
      at += std::snprintf(best + at, sizeof best - static_cast<std::size_t>(at), " %2d", prn);
    }
    const std::string summary =
        test_support::ReadTextFile(run.Base() + (d.reverse ? ".rss" : ".fss"));
    EXPECT_NE(summary.find(std::string("\n\nLIST OF CONTINUOUS SEGMENTS WITH NO LOSS OF LOCK\n"
                                       "NSATS  SPAN     START      END BASE SATELLITES...\n"
                                       "\nBEST:\n") +
                           best + "\n"),
              std::string::npos)
        << summary;
  }
}

TEST_F(FixedScanExports, ABaseSlipGivesASecondRoundWithTheHighestOther) {
  ASSERT_EQ(eight_.error, "");
  const std::vector<int>& g = eight_.gps;
  ASSERT_EQ(g.size(), 8u);
  // The base slips 2 cycles at the remote at 5 min, its lock restarting;
  // carrier noise 0.5 mm, so that the small-slip correction takes the 2
  // cycles off every double difference and the base's lock names the base.
  LegacySimSet set;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(
                Scenario(eight_.minutes, kDuration,
                         "slip = r " + std::to_string(g[0]) + " L1L2 300 2 reset\n", 0.5, false),
                &set),
            "");
  const std::vector<int> at_slip =
      ByElevation(eight_.scenario, std::vector<int>(g.begin() + 1, g.end()), 300.0);
  ScanRun run;
  ASSERT_EQ(run.Start(set.cfg + eight_.omit + kLines + "BASE_SAT = " + std::to_string(g[0]) + "\n"),
            0)
      << run.error();
  const fixed_static_state& f = run.c().fixed;
  EXPECT_EQ(run.Logged("  Cycle slip on base satellite"), 1);
  const int next = at_slip[0];
  EXPECT_EQ(run.Logged("  Testing base satellite " + std::to_string(next)), 1);
  // The second round's base is the highest other satellite then, tracked
  // over the whole span by all seven others (the old base among them): its
  // list is the longer one. That round starts with its base: the tracks
  // begin at the second scanned epoch, 2 s, and run to 1199 s.
  ASSERT_EQ(f.chosen, &f.lists[1]);
  ASSERT_EQ(f.chosen->count, 7);
  for (const Arc& a : TracksOf(f.chosen)) {
    EXPECT_EQ(std::get<1>(a), next);
    EXPECT_DOUBLE_EQ(std::get<4>(a), 1197.0);
  }
  EXPECT_EQ(f.data_set.prns[0], static_cast<std::uint32_t>(next));
  EXPECT_EQ(f.data_set.sat_count, 8);
  run.Close();
}

TEST_F(FixedScanExports, AStaticOccupationAcrossTheWeekEnd) {
  // From Saturday 23:50 GPS to Sunday 00:10: 604200 s of the old week to
  // 600 s of the new one, 6 GPS satellites in view throughout, GLONASS off.
  constexpr int kSaturday2350 = 4 * 1440 + 23 * 60 + 50;
  const Sky sky = ChooseSky(6, 0, kSaturday2350);
  ASSERT_EQ(sky.error, "");
  ASSERT_EQ(sky.minutes, kSaturday2350);
  LegacySimSet set;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(sky.scenario, &set), "");
  const sim::GpsTime& first = set.result.truth.first_epoch;
  ASSERT_DOUBLE_EQ(first.sow, 604200.0);
  ScanRun run;
  ASSERT_EQ(
      run.Start(set.cfg + sky.omit + kLines + "BASE_SAT = " + std::to_string(sky.gps[0]) + "\n"), 0)
      << run.error();
  const fixed_static_state& f = run.c().fixed;
  // Five tracks 604203 s to 599 s, 1196 s each, marked as crossing.
  EXPECT_EQ(TracksOf(f.chosen), TruthTracks(set.result.truth, sky.gps[0], sky.gps));
  ASSERT_EQ(f.chosen->count, 5);
  for (std::int32_t i = 0; i < f.chosen->count; ++i) {
    EXPECT_EQ(f.chosen->tracks[i].week_cross, 1);
    EXPECT_DOUBLE_EQ(f.chosen->tracks[i].span, 1196.0);
  }
  // The set over all six, 2 s off its start and 1 s off its end.
  EXPECT_EQ(f.data_set.sat_count, 6);
  EXPECT_DOUBLE_EQ(f.data_set.start, 604205.0);
  EXPECT_DOUBLE_EQ(f.data_set.end, 598.0);
  EXPECT_DOUBLE_EQ(f.data_set.span, 1193.0);
  // The continuous times of the first counted and the last scanned epoch.
  EXPECT_DOUBLE_EQ(f.ref_first, first.week * 604800.0 + 604202.0);
  EXPECT_DOUBLE_EQ(f.ref_latest, (first.week + 1) * 604800.0 + 599.0);
  run.Close();
}

TEST_F(FixedScanExports, StartFailsOnAMovingRemoteOrAStop) {
  LegacySimSet moving;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(legacy_test::StaticScenario(120.0) + "path = line 90 2\n",
                                          &moving),
            "");
  ScanRun run;
  EXPECT_EQ(run.Start(moving.cfg + kLines), TALVO_ERR_FIXED_STATIC);
  EXPECT_EQ(run.error(), "Error: Fixed solution failed, must be in static mode");
  run.Close();

  LegacySimSet still;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(legacy_test::StaticScenario(120.0), &still), "");
  g_stop_at_scan = true;
  EXPECT_EQ(run.Start(still.cfg + kLines), TALVO_ERR_FIXED_STATIC);
  g_stop_at_scan = false;
  EXPECT_EQ(run.error(), "User Quit--Fixed solution not completed");
  // The scan's title, then the window cleared.
  EXPECT_EQ(g_shown,
            (std::vector<std::pair<std::string, std::string>>{
                {"Init Fixed Static Solution", "\nScanning Data for Optimal Times\n"}, {"", ""}}));
  run.Close();
}

// The Geo, Loc and Var lines of a solution file.
std::vector<std::string> PositionLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = test_support::ReadTextFile(path);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    for (const char* key : {"\tGeo:", "\tLoc:", "\tVar:"}) {
      if (line.rfind(key, 0) == 0) lines.push_back(line);
    }
    at = end + 1;
  }
  return lines;
}

TEST_F(FixedScanExports, TheFloatRunAfterTheScanIsTheFloatRunWithoutIt) {
  ASSERT_EQ(ten_.error, "");
  const std::vector<int>& g = ten_.gps;
  LegacySimSet set;
  ASSERT_EQ(
      legacy_test::MakeLegacySimSet(
          Scenario(ten_.minutes, 600.0, "slip = r " + std::to_string(g[3]) + " L1L2 300 2 reset\n"),
          &set),
      "");
  const std::string cfg = set.cfg + ten_.omit + kLines;
  // Static mode 0 with the slip test the fixed-static set-up picks.
  ScanRun plain;
  ASSERT_EQ(plain.Start(cfg, TALVO_STATIC_NONE, true), 0) << plain.error();
  EXPECT_EQ(plain.Finish(), TALVO_END_TIME);
  const std::vector<std::string> float_lines = PositionLines(plain.Base() + ".fwd");
  ASSERT_GT(float_lines.size(), 2u * 500u);

  ScanRun scanned;
  ASSERT_EQ(scanned.Start(cfg, TALVO_STATIC_FIXED, true), 0) << scanned.error();
  EXPECT_TRUE(scanned.c().fixed.data_set.has_data);
  scanned.Finish();
  const std::vector<std::string> lines = PositionLines(scanned.Base() + ".fwd");
  // Every float epoch alike but the one at the end time, which the fixed
  // static run leaves to its solution (whose epoch may follow).
  const auto epochs = static_cast<std::size_t>(
      std::count_if(float_lines.begin(), float_lines.end(),
                    [](const std::string& line) { return line.rfind("\tGeo:", 0) == 0; }));
  const std::size_t epoch_lines = float_lines.size() / epochs;
  const auto n = static_cast<std::ptrdiff_t>(float_lines.size() - epoch_lines);
  ASSERT_GE(lines.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + n),
            std::vector<std::string>(float_lines.begin(), float_lines.begin() + n));
}

}  // namespace

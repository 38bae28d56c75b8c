// INITEX position fixes through the exports (InitializeGps,
// ProcessNextEpoch, CloseGps) on short simulated sets of a moving remote
// with KAR off, each entry at the truth's antenna reference point: the
// snaps' integers against the truth's, the held positions against the
// truth's, the entries' timing rules, the separation limit and the host's
// notification text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_fix.h"
#include "gnss/core/constants.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/math/dms.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/allocation_count.h"
#include "tests/support/example_set.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_truth.h"

namespace {

// 2026-04-14 12:00 GPS at 1 Hz, GPS only above a 7 degree mask, no
// troposphere, white noise of 0.3 m (code), 0.0105 cycles (2 mm, carrier)
// and 0.05 Hz (Doppler). The remote drives north-east at 5 m/s from its
// first epoch; each case gives the remote's mark (the baseline's length),
// the ionosphere, GLONASS and the duration.
std::string Scenario(double remoteLat, bool glonass, const char* ionosphere, int duration) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "start = 2026-04-14 12:00:00\ninterval = 1\nnoise = 0.3 0.0105 0.05\n"
                "mask = 7\nglonass = %s\nionosphere = %s\nduration = %d\n"
                "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
                "clock = 2.5e-4 1e-9\n"
                "station = r\nrole = remote\nmark = %.6f 8.53 455.3\nantenna = 1.8\n"
                "receiver = 1\nclock = -3.7e-4 1e-7\npath = line 45 5\n",
                glonass ? "on" : "off", ionosphere, duration, remoteLat);
  return text;
}
// Latitudes of the remote's mark: 3.0, 20.0 and 80.4 km from the master.
constexpr double kLat3km = 47.2658;
constexpr double kLat20km = 47.4273;
constexpr double kLat80km = 47.9705;
constexpr const char* kNoIonosphere = "0 0 0";
// 30 TECU with gradients of 2 and 1 TECU per degree.
constexpr const char* kIonosphere = "30 2 1";

constexpr const char* kDualRelative = "DUAL_FREQUENCY = ON ON RELATIVE\n";

// One call of the position fix that did something.
struct FixCall {
  std::int64_t epoch = 0;
  std::int32_t result = 0;
  std::int32_t basePrn = 0;
  std::vector<std::int32_t> prns, n1, n2;      // the last solved set (snaps)
  double rms = 0.0;                            // cycles, of that set
  std::vector<std::int32_t> truthN1, truthN2;  // the truth's, formed as KAR holds them
  double time = 0.0;                           // s of week
  double remote[3] = {0.0, 0.0, 0.0};          // m, the remote's position after the call
  long allocations = 0;                        // made inside the call
};

struct Notice {
  std::string title, text;
  std::uint32_t flags = 0;
};

struct FixRun {
  std::int32_t start = 0;
  std::vector<FixCall> calls;
  std::vector<Notice> notices;
  struct Message {
    std::int64_t epoch;
    std::string text;
  };
  std::vector<Message> messages;
  std::vector<double> error;  // m, 3D solution error against the truth's mark; -1 unsolved
  std::int64_t firstEpoch = 0;

  std::int64_t EpochOf(double sow) const {
    double d = sow - static_cast<double>(firstEpoch);
    if (d < -kSecondsPerWeek / 2) d += kSecondsPerWeek;
    return std::llround(d);
  }
  bool Said(const std::string& text) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const Message& m) { return m.text == text; });
  }
  std::int64_t FirstSaid(const std::string& prefix) const {
    for (const Message& m : messages)
      if (m.text.compare(0, prefix.size(), prefix) == 0) return m.epoch;
    return -1;
  }
};

// What the host callbacks and the scripted operation reach.
FixRun* g_run = nullptr;
// While the allocations of a fix are counted the callbacks keep their texts
// in this room made beforehand, and the fix's call moves them out after.
struct HeldTexts {
  static constexpr std::size_t kCount = 128;
  static constexpr std::size_t kSize = 1024;
  bool holding = false;
  std::size_t messages = 0;
  double times[kCount] = {};
  char message[kCount][kSize] = {};
  std::size_t notices = 0;
  std::uint32_t flags[kCount] = {};
  char title[kCount][kSize] = {};
  char notice[kCount][kSize] = {};
};
HeldTexts g_held;
const sim::SimTruth* g_truth = nullptr;
// Moves the due entries before the fix looks at them (null: nothing).
void (*g_adjust)(EngineContext& ctx) = nullptr;

void TALVO_CALL KeepMessage(double time, const char* text) {
  if (g_held.holding) {
    if (g_held.messages < HeldTexts::kCount) {
      g_held.times[g_held.messages] = time;
      std::snprintf(g_held.message[g_held.messages++], HeldTexts::kSize, "%s", text);
    }
    return;
  }
  if (g_run != nullptr) g_run->messages.push_back({g_run->EpochOf(time), text});
}
void TALVO_CALL KeepNotice(const char* title, const char* text, std::uint32_t flags) {
  if (g_held.holding) {
    if (g_held.notices < HeldTexts::kCount) {
      g_held.flags[g_held.notices] = flags;
      std::snprintf(g_held.title[g_held.notices], HeldTexts::kSize, "%s", title);
      std::snprintf(g_held.notice[g_held.notices++], HeldTexts::kSize, "%s", text);
    }
    return;
  }
  if (g_run != nullptr) g_run->notices.push_back({title, text, flags});
}

// The road's position-fix entry, watched: each call that did something
// keeps the fix object's last solved set and the truth's integers of it,
// and what it allocated.
std::int32_t WatchedFix(EngineContext& ctx) {
  if (g_adjust != nullptr) g_adjust(ctx);
  g_held.messages = 0;
  g_held.notices = 0;
  g_held.holding = true;
  test_support::StartCountingAllocations();
  const std::int32_t r = ctx.karFix.EngagePositionFix();
  const long allocations = test_support::StopCountingAllocations();
  g_held.holding = false;
  for (std::size_t i = 0; i < g_held.messages; ++i) KeepMessage(g_held.times[i], g_held.message[i]);
  for (std::size_t i = 0; i < g_held.notices; ++i)
    KeepNotice(g_held.title[i], g_held.notice[i], g_held.flags[i]);
  if (r == kFixNoneDue || g_run == nullptr) return r;
  FixCall call;
  call.allocations = allocations;
  call.epoch = g_run->EpochOf(ctx.dataSet.epochTime);
  call.result = r;
  call.time = ctx.dataSet.epochTime;
  const KarBaseline* block = ctx.karFix.FindShortestBaseline();
  if (block != nullptr)
    for (int c = 0; c < 3; ++c) call.remote[c] = block->baseline->remote->pos->ecef[c];
  if (block != nullptr && block->intersectionCount > 0) {
    call.basePrn = block->basePrn;
    call.prns.assign(block->prns, block->prns + block->prnCount);
    call.n1.assign(block->intersections[0].n1, block->intersections[0].n1 + block->prnCount);
    call.n2.assign(block->intersections[0].n2, block->intersections[0].n2 + block->prnCount);
    call.rms = block->intersections[0].rms;
    const std::vector<sim::DdInteger> dd =
        sim::DdIntegers(*g_truth, 0, 1, call.basePrn, call.epoch);
    for (std::int32_t prn : call.prns) {
      std::int64_t t1 = 1 << 30, t2 = 1 << 30;
      for (const sim::DdInteger& d : dd)
        if (d.prn == prn) {
          // KAR's integer solves DD range + (N + DD phase) x wavelength =
          // 0; the truth's DD phase is -DD range / wavelength + its integer.
          t1 = -d.l1;
          t2 = -d.l2;
        }
      call.truthN1.push_back(static_cast<std::int32_t>(t1));
      call.truthN2.push_back(static_cast<std::int32_t>(t2));
    }
  }
  g_run->calls.push_back(call);
  return r;
}

// The truth's antenna reference point of the remote at an epoch.
sim::Vec3 TruthArp(const sim::SimTruth& truth, std::int64_t epoch) {
  const sim::TruthMotion* m = truth.MotionAt(epoch, 1);
  return m != nullptr ? m->arp : truth.stations.at(1).arp_ecef;
}

// An INITEX line at the truth's antenna point at `epoch`: kind word, time
// (s of week), method word, window (s) and standard deviation (m), then the
// direction word and the station name or session number, when given.
std::string InitexLine(const sim::SimTruth& truth, const char* kind, std::int64_t epoch,
                       double timeOffset, const char* method, double window, double sd,
                       const char* direction = "BOTH", const char* eleventh = "",
                       double northMetres = 0.0) {
  sim::Geodetic g = sim::EcefToGeodetic(TruthArp(truth, epoch));
  // A metre of latitude is 1 / 111 km of a degree to well within 1 %.
  g.lat += northMetres / 111.2e3;
  char line[256];
  std::snprintf(line, sizeof line, "INITEX = %s %.3f %s %s %.1f %.4f 0 %.10f %.10f %.4f %s\n", kind,
                truth.first_epoch.sow + static_cast<double>(epoch) + timeOffset, method, direction,
                window, sd, g.lat, g.lon, g.height, eleventh);
  return line;
}

class InitexFix : public testing::Test {
 protected:
  InitexFix() {
    platform::SetSleepHook([](std::uint32_t) {});
  }
  ~InitexFix() override {
    platform::SetSleepHook(nullptr);
    g_adjust = nullptr;
  }

  // Simulates `scenario`, then runs it in `mode` with VERBOSE and the lines
  // `initex(truth)` gives added to its .cfg.
  template <typename Lines>
  FixRun Run(const std::string& scenario, std::uint32_t mode, const std::string& cfgExtra,
             Lines initex) {
    FixRun run;
    auto set = std::make_unique<sat_test::SimRun>();
    const std::string made = sat_test::MakeSimRun(scenario, set.get());
    EXPECT_EQ(made, "");
    if (!made.empty()) return run;
    const sim::SimTruth& truth = set->result.truth;
    run.firstEpoch = std::llround(truth.first_epoch.sow);
    const auto epochs = static_cast<std::size_t>(truth.epoch_count);
    run.error.assign(epochs, -1.0);
    const std::string cfg = set->cfg + "VERBOSE = ON\n" + cfgExtra + initex(truth);
    talvo_config_struct config = test_support::ExampleHostConfig(cfg, output_.File("fix"));
    std::snprintf(config.programDir, sizeof config.programDir, "%s", set->dir.Path().c_str());
    config.processingMode = mode;
    config.karMode = 0;
    config.MessageFunc = KeepMessage;
    config.ShowTextFunc = KeepNotice;
    EngineContext& ctx = TheEngineLibrary().context;
    ScriptedResults watch{};
    watch.engagePositionFix = WatchedFix;
    ctx.scripted = &watch;
    g_run = &run;
    g_truth = &truth;
    const ExportWorkers& workers = LibraryExportWorkers();
    run.start = ExportInitialize(workers, &config);
    talvo_solution_struct solution{};
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    for (std::size_t i = 0; run.start == 0 && i < epochs; ++i) {
      const std::int32_t code = ExportNextEpoch(workers, &solution);
      if (code < 0) break;
      if (code != TALVO_OK && code != TALVO_RESET_SOLUTION) continue;
      const std::int64_t k = run.EpochOf(solution.epochTime);
      if (k < 0 || k >= truth.epoch_count) continue;
      const sim::TruthMotion* motion = truth.MotionAt(k, 1);
      const sim::Vec3 mark = motion != nullptr ? motion->mark : truth.stations.at(1).mark_ecef;
      run.error[static_cast<std::size_t>(k)] = sim::Norm(
          sim::Vec3{solution.remoteEcef[0], solution.remoteEcef[1], solution.remoteEcef[2]} - mark);
    }
    ExportClose(workers);
    ctx.scripted = nullptr;
    g_run = nullptr;
    g_truth = nullptr;
    return run;
  }

  test_support::TempDir output_{"talvo_initex_fix"};
};

// The fix entry at epoch 10 (the float settled on the moving remote).
constexpr std::int64_t kFixEpoch = 10;

// --- Snaps: the integers against the truth's ---

TEST_F(InitexFix, SnapsFindTheTruthsIntegersAndHoldTheFixedPosition) {
  const struct Case {
    const char* name;
    std::string scenario;
    std::uint32_t mode;
    const char* method;
    double sd;              // m
    std::int32_t result;    // of EngagePositionFix
    const char* kindLine;   // "Snap:\t..." of the notification
    const char* message;    // logged on the way (its beginning)
    bool checkN2;           // the L2 integers are the snap's (iono snap)
    double rmsLimit;        // cycles
    std::int64_t heldFrom;  // epochs after the fix from which the solution is held
    double heldLimit;       // m, 3D, against the truth's mark
  } cases[] = {
      // 3 km, dual frequency: the widelane snap, then the L1 snap from its
      // position.
      {"dual 3 km", Scenario(kLat3km, false, kNoIonosphere, 20), TALVO_MODE_DF_CARRIER, "SNAP",
       0.02, kFixSnapApplied, "Snap:\tDual frequency\n", "  L1 snap succeeded with RMS of ", false,
       0.08, 0, 0.02},
      // 20 km under a 30 TECU ionosphere with gradients, the relative
      // ionospheric model: N1 and N2 from the widelanes and the ionosphere
      // K leaves in them.
      {"iono 20 km", Scenario(kLat20km, false, kIonosphere, 20), TALVO_MODE_DF_CARRIER, "SNAP",
       0.02, kFixSnapApplied, "Snap:\tDual frequency\n", " PRN: ", true, 0.1, 1, 0.03},
      // GLONASS in the sky: too few GPS satellites with L2 for the dual
      // snap, so the L1 snap from K.
      {"L1 with GLONASS", Scenario(kLat3km, true, kNoIonosphere, 20), TALVO_MODE_DF_CARRIER, "SNAP",
       0.02, kFixSnapApplied, "Snap:\tSingle frequency\n",
       "  Not enough GPS satellites with L2 phase available.  Will do a single frequency snap",
       false, 0.08, 0, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FixRun run = Run(c.scenario, c.mode, kDualRelative, [&](const sim::SimTruth& truth) {
      return InitexLine(truth, "TIME", kFixEpoch, 0.0, c.method, 5.0, c.sd);
    });
    ASSERT_EQ(run.start, 0);
    ASSERT_EQ(run.calls.size(), 1u);
    const FixCall& call = run.calls[0];
    EXPECT_EQ(call.epoch, kFixEpoch);
    EXPECT_EQ(call.result, c.result);
    EXPECT_GE(run.FirstSaid(c.message), 0) << c.message;
    ASSERT_GE(call.prns.size(), 4u);
    EXPECT_EQ(call.n1, call.truthN1);
    if (c.checkN2) {
      EXPECT_EQ(call.n2, call.truthN2);
    }
    EXPECT_LE(call.rms, c.rmsLimit);
    EXPECT_EQ(call.allocations, 0);
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_NE(run.notices[0].text.find(c.kindLine), std::string::npos) << run.notices[0].text;
    // The filter holds the integers: the fixed solution within 2 cm (3 cm
    // under the 20 km ionosphere, from the epoch after the fix: the fix
    // epoch's own solution there stays near the float's).
    for (std::int64_t k = kFixEpoch + c.heldFrom; k < kFixEpoch + 5; ++k)
      EXPECT_LT(run.error[static_cast<std::size_t>(k)], c.heldLimit) << k;
  }
}

// 80 km with no ionosphere (DD L1 delays 0, below 2 cm): the very long
// baseline holds the widelane position with 0.04 m, snap kind 3.
TEST_F(InitexFix, VeryLongBaselineHoldsTheWidelanePosition) {
  const FixRun run = Run(Scenario(kLat80km, false, kNoIonosphere, 16), TALVO_MODE_DF_CARRIER,
                         kDualRelative, [](const sim::SimTruth& truth) {
                           return InitexLine(truth, "TIME", kFixEpoch, 0.0, "SNAP", 5.0, 0.02);
                         });
  ASSERT_EQ(run.start, 0);
  ASSERT_EQ(run.calls.size(), 1u);
  EXPECT_EQ(run.calls[0].result, kFixSnapApplied);
  EXPECT_EQ(run.calls[0].allocations, 0);
  EXPECT_GE(run.FirstSaid("  Detected very long baseline (80."), 0);
  EXPECT_TRUE(run.Said("  Very long baseline snap succeeded, applying position fix"));
  EXPECT_TRUE(run.Said("  Standard deviation is 0.0400 m"));
  // The widelane position of the truth's widelane integers.
  const FixCall& call = run.calls[0];
  ASSERT_GE(call.prns.size(), 4u);
  for (std::size_t k = 0; k < call.prns.size(); ++k)
    EXPECT_EQ(call.n1[k], call.truthN1[k] - call.truthN2[k]) << call.prns[k];
  ASSERT_EQ(run.notices.size(), 1u);
  const std::string& text = run.notices[0].text;
  EXPECT_NE(text.find("Std. Dev.:\t0.0400 m\nSnap:\tLong baseline (DF)\nRMS:\t"), std::string::npos)
      << text;
}

// --- Position and ambiguity fixes, the notification ---

// A geodetic text of the notification: FormatDms's "%d %02d %08.5lf".
std::string Dms(double degrees) {
  char text[64];
  FormatDms(degrees, text, sizeof text);
  return text;
}

// POS with 0.05 m holds the remote at the point: the solution within 5 cm;
// the notification as the host gets it, written out in full. AMB fixes the
// float ambiguities the point implies.
TEST_F(InitexFix, PositionAndAmbiguityFixesAndTheNotificationText) {
  {
    SCOPED_TRACE("POS");
    const FixRun run = Run(Scenario(kLat3km, false, kNoIonosphere, 16), TALVO_MODE_DF_CARRIER,
                           kDualRelative, [](const sim::SimTruth& truth) {
                             return InitexLine(truth, "TIME", kFixEpoch, 0.0, "POS", 5.0, 0.05);
                           });
    ASSERT_EQ(run.start, 0);
    ASSERT_EQ(run.calls.size(), 1u);
    const FixCall& call = run.calls[0];
    EXPECT_EQ(call.result, kFixPositionApplied);
    EXPECT_EQ(call.allocations, 0);
    EXPECT_LT(run.error[kFixEpoch], 0.05);
    EXPECT_TRUE(run.Said("  Standard deviation is 0.0500 m"));
    ASSERT_EQ(run.notices.size(), 1u);
    GeodeticPoint g{0.0, 0.0, 0.0f};
    DatumEcefToGeodetic(call.remote[0], call.remote[1], call.remote[2], &g,
                        TheEngineLibrary().context.dataSet.datums.GetWgs84Datum());
    char expected[1024];
    std::snprintf(expected, sizeof expected,
                  "To:\tTIME %.1f\n\nTime:\t%.2f s\nLatitude:\t%s\nLongitude:\t%s\nHeight:\t%.3f "
                  "m\nStd. Dev.:\t0.0500 m\nSnap:\tNone, Position fixed\n",
                  call.time, call.time, Dms(g.latitude).c_str(), Dms(g.longitude).c_str(),
                  static_cast<double>(g.height));
    EXPECT_EQ(run.notices[0].title, "Fixed Antenna Position");
    EXPECT_EQ(run.notices[0].text, expected);
    EXPECT_EQ(run.notices[0].flags, 1u);
  }
  {
    SCOPED_TRACE("AMB");
    const FixRun run = Run(Scenario(kLat3km, false, kNoIonosphere, 16), TALVO_MODE_DF_CARRIER,
                           kDualRelative, [](const sim::SimTruth& truth) {
                             return InitexLine(truth, "TIME", kFixEpoch, 0.0, "AMB", 5.0, 0.02);
                           });
    ASSERT_EQ(run.start, 0);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result, kFixSnapApplied);
    EXPECT_EQ(run.calls[0].allocations, 0);
    EXPECT_TRUE(run.Said("  Ambiguity fix used"));
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_NE(run.notices[0].text.find("Std. Dev.:\t0.0010 m\nSnap:\tAmbiguity fix\n"),
              std::string::npos)
        << run.notices[0].text;
    for (std::int64_t k = kFixEpoch; k < kFixEpoch + 5; ++k)
      EXPECT_LT(run.error[static_cast<std::size_t>(k)], 0.03) << k;
  }
}

// The automatic method on a 3 km single-frequency baseline of a moving
// remote: 0.11 m holds the position; 0.1 m (between the two sigmas, on a
// short baseline) fixes the ambiguities the point implies.
TEST_F(InitexFix, AutomaticMethodByStandardDeviation) {
  const struct {
    const char* word;
    double sd;  // m
    std::int32_t result;
    const char* kindLine;
  } cases[] = {{"OFF", 0.11, kFixPositionApplied, "Snap:\tNone, Position fixed\n"},
               {"AUTO", 0.1, kFixSnapApplied, "Snap:\tAmbiguity fix\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sd);
    const FixRun run = Run(Scenario(kLat3km, false, kNoIonosphere, 12), TALVO_MODE_SF_CARRIER, "",
                           [&](const sim::SimTruth& truth) {
                             return InitexLine(truth, "TIME", kFixEpoch, 0.0, c.word, 5.0, c.sd);
                           });
    ASSERT_EQ(run.start, 0);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result, c.result);
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_NE(run.notices[0].text.find(c.kindLine), std::string::npos) << run.notices[0].text;
  }
}

// --- Which entry, when ---

// The remote's separation from the point the due entry names, set by
// moving its longitude (the height the float one of the remote's).
double g_separation = 0.0;  // m
void SeparateEntry(EngineContext& ctx) {
  const KarBaseline* block = ctx.karFix.FindShortestBaseline();
  if (block == nullptr || ctx.settings.initexCount < 1) return;
  InitexEntry& e = ctx.settings.initex[0];
  const double* r = block->baseline->remote->pos->ecef;
  const DatumRecord* datum = ctx.dataSet.datums.GetWgs84Datum();
  GeodeticPoint g{0.0, 0.0, 0.0f};
  DatumEcefToGeodetic(r[0], r[1], r[2], &g, datum);
  const auto distance = [&](double dlon) {
    double k[3];
    DatumGeodeticToEcef(GeodeticPoint{g.latitude, g.longitude + dlon, g.height}, &k[0], &k[1],
                        &k[2], datum);
    return std::sqrt((k[0] - r[0]) * (k[0] - r[0]) + (k[1] - r[1]) * (k[1] - r[1]) +
                     (k[2] - r[2]) * (k[2] - r[2]));
  };
  // Secant steps on the longitude offset: the distance is nearly linear in it.
  double a = 0.0005, b = 0.0007;
  for (int i = 0; i < 30 && std::fabs(distance(b) - g_separation) > 1e-9; ++i) {
    const double fa = distance(a) - g_separation, fb = distance(b) - g_separation;
    const double c = b - fb * (b - a) / (fb - fa);
    a = b;
    b = c;
  }
  e.latitude = g.latitude;
  e.longitude = g.longitude + b;
  e.height = g.height;
}

TEST_F(InitexFix, SeparationLimitStartEntriesAndTwoTimeEntries) {
  const std::string scenario = Scenario(kLat3km, false, kNoIonosphere, 14);
  // 50 m is within the limit (the distance can only come within 1e-9 m of
  // it); 50.01 m is refused with its text and the entry stays unapplied.
  const struct {
    double separation;
    bool rejected;
  } separations[] = {{50.0 - 1e-7, false}, {50.01, true}};
  for (const auto& c : separations) {
    SCOPED_TRACE(c.separation);
    g_separation = c.separation;
    g_adjust = SeparateEntry;
    const FixRun run =
        Run(scenario, TALVO_MODE_DF_CARRIER, kDualRelative, [](const sim::SimTruth& truth) {
          return InitexLine(truth, "TIME", kFixEpoch, 0.0, "POS", 0.0, 0.5);
        });
    g_adjust = nullptr;
    ASSERT_EQ(run.start, 0);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].epoch, kFixEpoch);
    EXPECT_EQ(run.FirstSaid("@@@ Engaging position fix for TIME "), kFixEpoch);
    EXPECT_EQ(run.Said("  FIX rejected due to position out of range. Separation is 50.0 m"),
              c.rejected);
    if (c.rejected) {
      EXPECT_EQ(run.calls[0].result, kFixRejected);
    }
    EXPECT_EQ(run.notices.empty(), c.rejected);
  }
  {
    // With the set's start time a START entry is taken while it is due
    // within the first 5 epochs, and never later. Without one (TIMERANGE =
    // ALL) it is taken at the first epoch the fix sees, the one after the
    // start-up's, whatever its time (here due from epoch 8).
    const struct {
      const char* name;
      const char* cfg;
      std::string (*lines)(const sim::SimTruth& truth);
      std::int64_t epoch;  // of the one call
    } starts[] = {{"START", "",
                   [](const sim::SimTruth& truth) {
                     return InitexLine(truth, "START", 3, 0.0, "POS", 2.0, 0.05) +
                            InitexLine(truth, "START", 6, 0.0, "POS", 2.0, 0.05);
                   },
                   3},
                  {"START without start time", "TIMERANGE = ALL 0 0 0\n",
                   [](const sim::SimTruth& truth) {
                     return InitexLine(truth, "START", 1, 7.0, "POS", 0.0, 0.05);
                   },
                   1}};
    for (const auto& c : starts) {
      SCOPED_TRACE(c.name);
      const FixRun run =
          Run(scenario, TALVO_MODE_DF_CARRIER, std::string(kDualRelative) + c.cfg, c.lines);
      ASSERT_EQ(run.start, 0);
      ASSERT_EQ(run.calls.size(), 1u);
      EXPECT_EQ(run.calls[0].epoch, c.epoch);
      EXPECT_EQ(run.calls[0].result, kFixPositionApplied);
      ASSERT_EQ(run.notices.size(), 1u);
      EXPECT_EQ(run.notices[0].text.compare(0, 11, "To:\tSTART\n\n"), 0) << run.notices[0].text;
    }
  }
  {
    // Two TIME entries due at epoch 10: the smaller dt (the second, due
    // from 10.0 s) is taken; the first (from 9.5 s) stays due and follows.
    SCOPED_TRACE("two TIME entries");
    const FixRun run =
        Run(scenario, TALVO_MODE_DF_CARRIER, kDualRelative, [](const sim::SimTruth& truth) {
          return InitexLine(truth, "TIME", kFixEpoch, -0.5, "POS", 5.0, 0.05) +
                 InitexLine(truth, "TIME", kFixEpoch, 0.0, "POS", 5.0, 0.05);
        });
    ASSERT_EQ(run.start, 0);
    ASSERT_EQ(run.calls.size(), 2u);
    EXPECT_EQ(run.calls[0].epoch, kFixEpoch);
    EXPECT_EQ(run.calls[1].epoch, kFixEpoch + 1);
    ASSERT_EQ(run.notices.size(), 2u);
    const double t = run.calls[0].time;
    char first[64], second[64];
    std::snprintf(first, sizeof first, "To:\tTIME %.1f\n", t);
    std::snprintf(second, sizeof second, "To:\tTIME %.1f\n", t - 0.5);
    EXPECT_EQ(run.notices[0].text.compare(0, std::string(first).size(), first), 0);
    EXPECT_EQ(run.notices[1].text.compare(0, std::string(second).size(), second), 0);
  }
}

// The "To" line names the entry: a STATION entry by its station, a STATIC
// entry by its session counted from 1 (also the largest number a session
// line can carry).
TEST_F(InitexFix, StationAndStaticSessionDescriptions) {
  const std::string scenario = Scenario(kLat3km, false, kNoIonosphere, 12);
  const struct {
    const char* kind;
    const char* eleventh;
    const char* to;
  } cases[] = {{"STATION", "PILLAR7", "To:\tSTATION PILLAR7\n\n"},
               {"STATIC", "2", "To:\tSTATIC SESSION #3\n\n"},
               {"STATIC", "2147483647", "To:\tSTATIC SESSION #2147483648\n\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eleventh);
    const FixRun run =
        Run(scenario, TALVO_MODE_DF_CARRIER, kDualRelative, [&](const sim::SimTruth& truth) {
          return InitexLine(truth, c.kind, kFixEpoch, 0.0, "POS", 2.0, 0.05, "BOTH", c.eleventh);
        });
    ASSERT_EQ(run.start, 0);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].epoch, kFixEpoch);
    ASSERT_EQ(run.notices.size(), 1u);
    const std::string to = c.to;
    EXPECT_EQ(run.notices[0].text.compare(0, to.size(), to), 0) << run.notices[0].text;
  }
}

// In a run without a start time (TIMERANGE = ALL) a START entry refused
// (the point 100 m off) is tried again over the first 5 epochs the fix sees
// and then never.
TEST_F(InitexFix, RefusedStartEntryOfARunWithoutStartTimeRetires) {
  g_separation = 100.0;
  g_adjust = SeparateEntry;
  const FixRun run =
      Run(Scenario(kLat3km, false, kNoIonosphere, 12), TALVO_MODE_DF_CARRIER,
          std::string(kDualRelative) + "TIMERANGE = ALL 0 0 0\n", [](const sim::SimTruth& truth) {
            return InitexLine(truth, "START", 0, 0.0, "POS", 0.0, 0.5);
          });
  g_adjust = nullptr;
  ASSERT_EQ(run.start, 0);
  // The epoch the run starts from is read by the start-up: the fix sees
  // the epochs after it.
  ASSERT_EQ(run.calls.size(), 5u);
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    EXPECT_EQ(run.calls[i].epoch, static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(run.calls[i].result, kFixRejected);
  }
  EXPECT_TRUE(run.notices.empty());
}

// A reverse run takes END entries within its first 5 epochs (one due only
// later is never taken), leaves START and FORWARD ones, and counts a TIME
// entry's window back from its time: due 0.5 s before epoch N - 6, the
// entry is reached at epoch N - 6 (at N - 5 it lies 0.5 s ahead).
TEST_F(InitexFix, ReverseRunEndAndTimeEntries) {
  constexpr int kDuration = 14;
  constexpr std::int64_t kLast = kDuration - 1;
  const FixRun run =
      Run(Scenario(kLat3km, false, kNoIonosphere, kDuration), TALVO_MODE_DF_CARRIER,
          std::string(kDualRelative) + "PROCESS_DIR = REVERSE\n", [](const sim::SimTruth& truth) {
            return InitexLine(truth, "START", kLast - 2, 0.0, "POS", 2.0, 0.05) +
                   InitexLine(truth, "TIME", kLast - 2, 0.0, "POS", 2.0, 0.05, "FORWARD") +
                   InitexLine(truth, "END", kLast - 2, 0.0, "POS", 2.0, 0.05) +
                   InitexLine(truth, "END", kLast - 9, 0.0, "POS", 2.0, 0.05) +
                   InitexLine(truth, "TIME", kLast - 6, 0.5, "POS", 1.0, 0.05, "REVERSE");
          });
  ASSERT_EQ(run.start, 0);
  ASSERT_EQ(run.calls.size(), 2u);
  EXPECT_EQ(run.calls[0].epoch, kLast - 2);
  EXPECT_EQ(run.calls[1].epoch, kLast - 6);
  ASSERT_EQ(run.notices.size(), 2u);
  EXPECT_EQ(run.notices[0].text.compare(0, 9, "To:\tEND\n\n"), 0) << run.notices[0].text;
  EXPECT_EQ(run.notices[1].text.compare(0, 8, "To:\tTIME"), 0) << run.notices[1].text;
}

// A point off the antenna never has its wrong integers imposed: a snap is
// either refused by its RMS test (and the ambiguity fix follows) or holds
// the truth's integers (the dual snap moves to the widelane position first).
TEST_F(InitexFix, SnapFromAPointOffTheAntennaImposesNoWrongInteger) {
  const struct {
    bool dual;
    double north;  // m, the point's offset from the truth's antenna point
    bool refused;  // the snap's RMS test refuses it
  } cases[] = {{false, 0.2, true}, {false, 3.0, true}, {true, 0.5, false}, {true, 3.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.dual ? "dual " : "single ") << c.north << " m");
    const FixRun run = Run(Scenario(kLat3km, false, kNoIonosphere, 12),
                           c.dual ? TALVO_MODE_DF_CARRIER : TALVO_MODE_SF_CARRIER,
                           c.dual ? kDualRelative : "", [&](const sim::SimTruth& truth) {
                             return InitexLine(truth, "TIME", kFixEpoch, 0.0, "SNAP", 2.0, 0.02,
                                               "BOTH", "", c.north);
                           });
    ASSERT_EQ(run.start, 0);
    ASSERT_EQ(run.calls.size(), 1u);
    ASSERT_EQ(run.notices.size(), 1u);
    const std::string& text = run.notices[0].text;
    const bool snapped = text.find("Snap:\tSingle frequency\n") != std::string::npos ||
                         text.find("Snap:\tDual frequency\n") != std::string::npos;
    EXPECT_EQ(snapped, !c.refused) << text;
    if (snapped) {
      EXPECT_EQ(run.calls[0].n1, run.calls[0].truthN1);
    } else {
      EXPECT_GE(run.FirstSaid("  Snap has high L1 RMS ("), 0);
      EXPECT_NE(text.find("Snap:\tAmbiguity fix\n"), std::string::npos) << text;
    }
  }
}

// The remote's L2 of the base satellite taken away at the fix epoch.
void DropBaseL2(EngineContext& ctx) {
  const KarBaseline* block = ctx.karFix.FindShortestBaseline();
  if (block == nullptr || block->baseline->satCount < 1 || g_run == nullptr ||
      g_run->EpochOf(ctx.dataSet.epochTime) != kFixEpoch)
    return;
  ctx.dataSet.remotes[0].obs[block->baseline->prns[0]].l2Carrier = 0.0;
}

// A base satellite without L2 at the fix gives no widelane double
// differences: on 20 km under the ionosphere the ionospheric snap from them
// had every integer one off (with an RMS of 0.015 cycles); the dual snap
// now finds too few satellites and no wrong integer is imposed.
TEST_F(InitexFix, DualSnapAgainstABaseWithoutL2) {
  g_adjust = DropBaseL2;
  const FixRun run = Run(Scenario(kLat20km, false, kIonosphere, 12), TALVO_MODE_DF_CARRIER,
                         kDualRelative, [](const sim::SimTruth& truth) {
                           return InitexLine(truth, "TIME", kFixEpoch, 0.0, "SNAP", 2.0, 0.02);
                         });
  g_adjust = nullptr;
  ASSERT_EQ(run.start, 0);
  ASSERT_EQ(run.calls.size(), 1u);
  EXPECT_TRUE(
      run.Said("Too few satellites to perform dual frequency snap--will try single frequency"));
  EXPECT_EQ(run.FirstSaid(" PRN: "), -1);
  ASSERT_EQ(run.notices.size(), 1u);
  const std::string& text = run.notices[0].text;
  if (text.find("Snap:\tSingle frequency\n") != std::string::npos) {
    EXPECT_EQ(run.calls[0].n1, run.calls[0].truthN1);
  }
}

// An ambiguity fix under the ionosphere-free model against a base without
// L2 has no double difference the filter can restore: it fails and the
// position fix follows, in place of restarting the filter from the code
// solution (0.55 m off) and reporting an ambiguity fix of 1 mm.
TEST_F(InitexFix, IonosphereFreeAmbiguityFixAgainstABaseWithoutL2) {
  g_adjust = DropBaseL2;
  const FixRun run = Run(Scenario(kLat3km, false, kNoIonosphere, 14), TALVO_MODE_DF_CARRIER,
                         "DUAL_FREQUENCY = ON ON FREE\n", [](const sim::SimTruth& truth) {
                           return InitexLine(truth, "TIME", kFixEpoch, 0.0, "AMB", 2.0, 0.02);
                         });
  g_adjust = nullptr;
  ASSERT_EQ(run.start, 0);
  ASSERT_EQ(run.calls.size(), 1u);
  EXPECT_EQ(run.calls[0].result, kFixPositionApplied);
  EXPECT_TRUE(run.Said("Warning: Very few PRNs for for ambiguity fix"));
  EXPECT_TRUE(run.Said("  Ambiguity fix failed, will try position fix"));
  EXPECT_FALSE(run.Said("  Ambiguity fix used"));
  ASSERT_EQ(run.notices.size(), 1u);
  EXPECT_NE(run.notices[0].text.find("Std. Dev.:\t0.0200 m\nSnap:\tNone, Position fixed\n"),
            std::string::npos)
      << run.notices[0].text;
  EXPECT_LT(run.error[kFixEpoch], 0.05);
}

// Under the ionosphere-free model every method, GPS only and with GLONASS
// in the sky, on 3 km at the truth's antenna point: a snap holds the
// truth's integers, no step fails on the way, and the solution stays on the
// truth's mark from the fix to the end of the set (within 4 cm once fixed:
// the ionosphere-free carriers carry three times the L1 noise; within 5 cm
// after POS, whose ambiguities stay float).
TEST_F(InitexFix, IonosphereFreeFixesHoldTheTruth) {
  constexpr int kDuration = 20;
  const struct {
    const char* name;
    bool glonass;
    const char* method;
    double sd;             // m
    std::int32_t result;   // of EngagePositionFix
    const char* kindLine;  // "Snap:\t..." of the notification
    bool snap;             // the fix's last solved set holds its integers
    double limit;          // m, 3D, against the truth's mark
  } cases[] = {
      {"dual snap", false, "SNAP", 0.02, kFixSnapApplied, "Snap:\tDual frequency\n", true, 0.04},
      {"L1 snap with GLONASS", true, "SNAP", 0.02, kFixSnapApplied, "Snap:\tSingle frequency\n",
       true, 0.04},
      {"AMB", false, "AMB", 0.02, kFixSnapApplied, "Snap:\tAmbiguity fix\n", false, 0.04},
      {"AMB with GLONASS", true, "AMB", 0.02, kFixSnapApplied, "Snap:\tAmbiguity fix\n", false,
       0.04},
      {"POS", false, "POS", 0.05, kFixPositionApplied, "Snap:\tNone, Position fixed\n", false,
       0.05},
      {"POS with GLONASS", true, "POS", 0.05, kFixPositionApplied, "Snap:\tNone, Position fixed\n",
       false, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FixRun run =
        Run(Scenario(kLat3km, c.glonass, kNoIonosphere, kDuration), TALVO_MODE_DF_CARRIER,
            "DUAL_FREQUENCY = ON ON FREE\n", [&](const sim::SimTruth& truth) {
              return InitexLine(truth, "TIME", kFixEpoch, 0.0, c.method, 5.0, c.sd);
            });
    ASSERT_EQ(run.start, 0);
    EXPECT_FALSE(run.Said("  Kalman filter failed on ambiguity fix"));
    EXPECT_FALSE(run.Said("  Ambiguity fix failed, will try position fix"));
    EXPECT_EQ(run.FirstSaid("  Snap failed"), -1);
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_NE(run.notices[0].text.find(c.kindLine), std::string::npos) << run.notices[0].text;
    ASSERT_EQ(run.calls.size(), 1u);
    const FixCall& call = run.calls[0];
    EXPECT_EQ(call.epoch, kFixEpoch);
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(call.allocations, 0);
    if (c.snap) {
      ASSERT_GE(call.prns.size(), 4u);
      EXPECT_EQ(call.n1, call.truthN1);
    }
    for (std::int64_t k = kFixEpoch; k < kDuration; ++k)
      EXPECT_LT(run.error[static_cast<std::size_t>(k)], c.limit) << k;
  }
}

}  // namespace

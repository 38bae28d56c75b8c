// KAR's driver, ambiguity search and widelane conversion beside a running
// float filter, on simulated sets judged against the simulator's truth: a
// moving remote (at rest for 30 s, then on a circle of 150 m at 5 m/s), 8
// GPS satellites above the 10 degree mask (the others of the seed's sky
// taken out of the data) and the GLONASS satellites, which KAR leaves out; white noise of 0.3 m
// (codes), 0.0105 cycles (2 mm on L1, carriers) and 0.05 Hz (Doppler); KAR_CUBE = 0.8 1.6. Each
// seed simulates its own noise; the attempt starts 60 s into the set and the first search after the
// minimum time is judged when the driver reaches its result step. The
// truth's integers are the DD integers of the truth file (master carrier
// offsets included) in KAR's sign.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/kar/kar.h"
#include "tests/engine/kar/kar_sim_run.h"
#include "tests/support/kar_seed_sky.h"

namespace {

using kar_sim::Attempt;
using kar_sim::AttemptRun;
using kar_sim::ResultStep;

constexpr int kSeeds = 20;
constexpr std::int64_t kEngageEpoch = 60;        // s after the first epoch
constexpr std::size_t kGps = 8;                  // GPS satellites of every set
constexpr std::size_t kSearchedPrns = kGps - 1;  // less the base

// The 3 km remote (3.17 km north-east of the master) and the 20 km one
// (20.0 km north).
constexpr const char kShortRemote[] = "47.27 8.53 455.3";
constexpr const char kLongRemote[] = "47.43 8.5 455.3";

// The set of one seed starting `minutes` after 2026-04-14 00:00 GPS:
// `seconds` long, the remote's mark, the ionosphere line.
std::string Scenario(int seed, int minutes, int seconds, const char* remote,
                     const char* ionosphere) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "start = 2026-04-14 %02d:%02d:00\ninterval = 1\nduration = %d\nseed = %d\n"
                "noise = 0.3 0.0105 0.05\nmask = 10\nglonass = on\nionosphere = %s\n"
                "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
                "clock = 2.5e-4 1e-9\n"
                "station = r\nrole = remote\nmark = %s\nantenna = 1.8\nreceiver = 1\n"
                "clock = -3.7e-4 1e-7\nstatic = 30\npath = circle 150 5\n",
                minutes / 60, minutes % 60, seconds, seed, ionosphere, remote);
  return text;
}

// The seed's set with exactly 8 GPS satellites: the first start of the day,
// every 20 minutes from 00:00, whose sky keeps 8 of them a degree above the
// mask throughout with a PDOP of at most 2.5 (each seed draws its own
// constellation); the engine omits the others (OMIT_SATS, added to
// `cfgExtra`). Empty when no start does.
std::string EightGps(int seed, int seconds, const char* remote, const char* ionosphere,
                     std::string* cfgExtra) {
  const test_support::SeedStart start = test_support::FirstStartWithGps(
      [&](int minutes) { return Scenario(seed, minutes, seconds, remote, ionosphere); }, kGps);
  if (start.minutes < 0) return "";
  *cfgExtra += start.gps.omitLine;
  return start.scenario;
}

std::vector<std::int32_t> Column(const std::int32_t* values, std::size_t n) {
  return std::vector<std::int32_t>(values, values + n);
}

// The minimum time (s) of an attempt on a baseline of `km`: KAR_MIN_TIME
// (`minutes`) and, from 2.5 km on, KAR_MIN_ADD (2 minutes per 10 km by
// default) for every km.
double MinimumTime(double minutes, double km) {
  constexpr double kAddMinutesPer10Km = 2.0;
  return minutes * 60.0 + (km < 2.5 ? 0.0 : kAddMinutesPer10Km * km / 10.0 * 60.0);
}

// The calls before the judged search either buffered without searching
// (2) or found the minimum time of the true distance (KAR_MIN_TIME of
// `minutes`) still running (3), and the last search before it (one search
// interval earlier) was of the second kind.
void ExpectFirstSearchAfterMinimumTime(const AttemptRun& run, const ResultStep& r,
                                       std::int64_t interval, double minutes) {
  bool waited = false;
  for (const kar_sim::DriverCall& c : run.calls) {
    if (c.epoch >= r.epoch) break;
    EXPECT_TRUE(c.code == 2 || c.code == 3) << c.epoch << ": " << c.code << " " << c.text;
    if (c.code == 3) {
      double seconds = 0.0;
      EXPECT_EQ(std::sscanf(c.text.c_str(), "  Too little time, waiting for %lf seconds", &seconds),
                1)
          << c.text;
      // One decimal printed; the float remote within centimetres of the truth.
      EXPECT_NEAR(seconds, MinimumTime(minutes, c.truthKm), 0.051) << c.epoch;
    }
    if (c.epoch == r.epoch - interval) waited = c.code == 3;
  }
  EXPECT_TRUE(waited);
}

void PrintStep(const char* name, int seed, const AttemptRun& run, const ResultStep& r) {
  const KarIntersection* best = r.Best();
  const double second = r.intersections.size() > 1 ? r.intersections[1].rms : -1.0;
  std::printf(
      "[ figures  ] %s seed %2d: search %ld s after the start (%.2f km), %zu intersections, "
      "best RMS %.4f, next %.4f, iono RMS %.2f ppm, epochs %d; float %.3f m, fixed %.3f m, "
      "DD iono %.4f m; run %.2f s; driver %d \"%s\"\n",
      name, seed, static_cast<long>(r.epoch - run.engagedAt), r.distance, r.intersections.size(),
      best != nullptr ? best->rms : -1.0, second, best != nullptr ? best->ionoRms : -1.0,
      r.epochsUsed, r.floatError, r.fixedError, r.ddIono, run.seconds, r.code, r.text.c_str());
}

// The first result step of a seed's attempt, with the checks every case
// shares: the attempt started at kEngageEpoch on 8 GPS satellites and some
// GLONASS ones, and its first search after the minimum time (searches every
// `interval` s, KAR_MIN_TIME `minutes`) went through with the 7 GPS
// satellites besides the base.
const ResultStep* FirstResult(const AttemptRun& run, std::int64_t interval, double minutes) {
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.engagedAt, kEngageEpoch) << run.startCode;
  EXPECT_EQ(run.gpsAtEngage, static_cast<std::int32_t>(kGps));
  EXPECT_GT(run.glonassAtEngage, 0);
  EXPECT_EQ(run.resultSteps.size(), 1u);
  if (run.resultSteps.empty()) {
    // What the driver said instead, beyond buffering.
    for (const kar_sim::DriverCall& c : run.calls)
      if (c.code != 2) ADD_FAILURE() << c.epoch << ": " << c.code << " " << c.text;
    ADD_FAILURE() << run.epochs << " epochs, ended " << run.end << " " << run.error;
    return nullptr;
  }
  const ResultStep& r = run.resultSteps.front();
  ExpectFirstSearchAfterMinimumTime(run, r, interval, minutes);
  EXPECT_EQ(r.prns.size(), kSearchedPrns);
  EXPECT_NE(r.Best(), nullptr);
  if (r.prns.size() != kSearchedPrns || r.Best() == nullptr) return nullptr;
  return &r;
}

// A seed's attempt, started at kEngageEpoch on its set of 8 GPS satellites
// (`seconds` long, the remote's mark, the ionosphere line) processed in
// `mode` with KAR_CUBE = 0.8 1.6 and `cfg` added; `attempt` gives the
// run's end (its set and settings are filled here). The set-up's failure
// is the run's error.
AttemptRun RunSeed(int seed, int seconds, const char* remote, const char* ionosphere,
                   const std::string& cfg, std::uint32_t mode, Attempt attempt = Attempt{}) {
  attempt.cfgExtra = "KAR_CUBE = 0.8 1.6\n" + cfg;
  attempt.scenario = EightGps(seed, seconds, remote, ionosphere, &attempt.cfgExtra);
  if (attempt.scenario.empty()) {
    AttemptRun run;
    run.error = "no start of the day has 8 GPS satellites for this seed";
    return run;
  }
  attempt.processingMode = mode;
  attempt.engageEpoch = kEngageEpoch;
  return kar_sim::RunKarSim(attempt);
}

TEST(KarSim, L1SearchAtTheFirstSearchAfterTheMinimumTimeHasTheTruthFirst) {
  int passed = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const AttemptRun run = RunSeed(seed, 620, kShortRemote, "0 0 0", "", TALVO_MODE_SF_CARRIER);
    const ResultStep* r = FirstResult(run, 30, 8.0);
    ASSERT_NE(r, nullptr);
    PrintStep("L1", seed, run, *r);
    // 8 minutes and 36 s at 3 km (any length from 2.5 to 5 km gives at
    // most 9 minutes): the search every 30 s at 540 s.
    EXPECT_GT(r->distance, 2.5);
    EXPECT_LT(r->distance, 5.0);
    EXPECT_EQ(r->epoch - run.engagedAt, 540);
    const std::vector<std::int32_t> n1 = Column(r->Best()->n1, r->prns.size());
    EXPECT_EQ(n1, r->truthN1);
    if (n1 == r->truthN1) ++passed;
  }
  std::printf("[ figures  ] L1: %d of %d seeds with the truth as the best intersection\n", passed,
              kSeeds);
}

TEST(KarSim, DualFrequencyHighFindsTheTruthsWidelaneAndConvertsItToTheTruthsL1) {
  int passed = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const AttemptRun run =
        RunSeed(seed, 240, kShortRemote, "0 0 0", "KAR_L2_NOISE = HIGH\n", TALVO_MODE_DF_CARRIER);
    const ResultStep* r = FirstResult(run, 5, 2.0);
    ASSERT_NE(r, nullptr);
    PrintStep("HIGH", seed, run, *r);
    EXPECT_EQ(r->bestWidelane, r->truthWide);
    EXPECT_EQ(r->bestWidelaneN1, r->truthN1);
    const std::vector<std::int32_t> n1 = Column(r->Best()->n1, r->prns.size());
    EXPECT_EQ(n1, r->truthN1);
    if (r->bestWidelane == r->truthWide && r->bestWidelaneN1 == r->truthN1 && n1 == r->truthN1)
      ++passed;
  }
  std::printf("[ figures  ] HIGH: %d of %d seeds with the truth's widelane and L1 integers\n",
              passed, kSeeds);
}

TEST(KarSim, IonoOnTwentyKilometresGivesTheTruthsL1AndL2WithinTheIonosphericTolerance) {
  int passed = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const AttemptRun run = RunSeed(seed, 450, kLongRemote, "1 0.1 0.05", "KAR_L2_NOISE = IONO\n",
                                   TALVO_MODE_DF_CARRIER);
    const ResultStep* r = FirstResult(run, 5, 2.0);
    ASSERT_NE(r, nullptr);
    PrintStep("IONO", seed, run, *r);
    // The shell's DD delays stay below 5 mm (about 0.06 cycles in either
    // conversion).
    EXPECT_LT(r->ddIono, 0.005);
    const KarIntersection& best = *r->Best();
    const std::vector<std::int32_t> n1 = Column(best.n1, r->prns.size());
    const std::vector<std::int32_t> n2 = Column(best.n2, r->prns.size());
    EXPECT_EQ(n1, r->truthN1);
    EXPECT_EQ(n2, r->truthN2);
    EXPECT_LT(best.ionoRms, run.ionoPpmTol);
    if (n1 == r->truthN1 && n2 == r->truthN2 && best.ionoRms < run.ionoPpmTol) ++passed;
  }
  std::printf("[ figures  ] IONO: %d of %d seeds with the truth's L1 and L2 integers\n", passed,
              kSeeds);
}

// The driver's gates that depend on the run, one seed each, L1 on the 3 km
// remote with a minimum time of 30 s (66 s with the added time: the first
// search past it 90 s after the start): each setting stops the attempt at
// its gate at that search, or restarts it after KAR_MAX_TIME.
TEST(KarSim, DriverGatesOfARun) {
  const struct Case {
    const char* name;
    const char* cfg;
    std::int32_t code;
    std::vector<std::int64_t> after;  // s after the start: the calls answering the code
    const char* text;                 // their text's beginning
  } cases[] = {
      {"DD_DOP above KAR_MAX_DOP", "KAR_MAX_DOP = 1.0\n", 6, {90}, "  DD_DOP too high at "},
      {"position sigma above half the cube",
       "KAR_CUBE = 0.004 0.004\n",
       7,
       {90},
       "  Position standard deviation too large at "},
      {"beyond the KAR_USE_DIST window", "KAR_USE_DIST = ON 2.0 2.0\n", 9, {90}, "  Distance ("},
      // KAR_MAX_TIME of a minute passes at 61 s; the attempt starts again
      // there, and again 61 s later.
      {"KAR_MAX_TIME",
       "KAR_MAX_TIME = 1\n",
       8,
       {61, 122},
       "  KAR failed on baseline BL1 after 1.0 minutes--too much time used and starting over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attempt stops;
    stops.resultSteps = 0;
    stops.stopCode = c.code;
    stops.stopCount = static_cast<int>(c.after.size());
    const AttemptRun run =
        RunSeed(1, 200, kShortRemote, "0 0 0", std::string("KAR_MIN_TIME = 0.5 0.5\n") + c.cfg,
                TALVO_MODE_SF_CARRIER, stops);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.engagedAt, kEngageEpoch) << run.startCode;
    EXPECT_TRUE(run.resultSteps.empty());
    std::vector<std::int64_t> after;
    for (const kar_sim::DriverCall& call : run.Calls(c.code)) {
      after.push_back(call.epoch - run.engagedAt);
      EXPECT_EQ(call.text.compare(0, std::strlen(c.text), c.text), 0) << call.text;
      if (c.code == 9) {
        // The distance of the search epoch, one decimal.
        double km = 0.0;
        EXPECT_EQ(
            std::sscanf(call.text.c_str(), "  Distance (%lf km) too far for Kar to work", &km), 1);
        EXPECT_NEAR(km, call.truthKm, 0.051);
      }
    }
    EXPECT_EQ(after, c.after);
    // Before the gate only buffering, the minimum time and (after a
    // restart) buffering again.
    for (const kar_sim::DriverCall& call : run.calls)
      if (call.code != c.code) {
        EXPECT_TRUE(call.code == 2 || call.code == 3) << call.epoch << ": " << call.text;
      }
  }
}

// The distance window over the buffered epochs: the remote's circle takes
// it nearer and farther, and a KAR_USE_DIST limit some 20 m beyond the
// search epoch's distance leaves some older epochs outside. Without
// KAR_USE_FAR the intersections are carried back to the first of them, with
// it every one of them is skipped; counted from the truth's distances.
TEST(KarSim, DistanceWindowOverTheBufferedEpochs) {
  const std::string quick = "KAR_MIN_TIME = 0.5 0.5\n";
  const AttemptRun open = RunSeed(1, 200, kShortRemote, "0 0 0", quick, TALVO_MODE_SF_CARRIER);
  ASSERT_EQ(open.resultSteps.size(), 1u) << open.error;
  const std::int64_t search = open.resultSteps.front().epoch;
  // The true distance of every buffered epoch, oldest first.
  std::vector<double> km = {open.engagedKm};
  for (const kar_sim::DriverCall& c : open.calls)
    if (c.epoch <= search) km.push_back(c.truthKm);
  ASSERT_EQ(km.size(), static_cast<std::size_t>(search - open.engagedAt + 1));
  // 20 m beyond it, or a few metres more so that no epoch lies within 1 m
  // of the limit (the float positions are centimetres off).
  double limit = km.back() + 0.02;
  const auto clear = [&](double l) {
    for (double d : km)
      if (std::fabs(d - l) < 0.001) return false;
    return true;
  };
  while (!clear(limit)) limit += 0.0025;
  int beyond = 0, carried = 1;
  bool stopped = false;
  for (std::size_t i = km.size() - 1; i-- > 0;) {
    if (km[i] > limit) {
      ++beyond;
      stopped = true;
    } else if (!stopped) {
      ++carried;
    }
  }
  ASSERT_GT(beyond, 0) << "the circle never leaves the window";
  std::printf(
      "[ figures  ] window %.3f km: %zu buffered epochs, %d beyond, %d carried before the "
      "first of them\n",
      limit, km.size(), beyond, carried);
  char window[96];
  std::snprintf(window, sizeof window, "KAR_USE_DIST = ON %.3f %.3f\n", limit, limit);
  for (const bool far : {false, true}) {
    SCOPED_TRACE(far);
    const AttemptRun run =
        RunSeed(1, 200, kShortRemote, "0 0 0", quick + window + (far ? "KAR_USE_FAR = ON\n" : ""),
                TALVO_MODE_SF_CARRIER);
    ASSERT_EQ(run.resultSteps.size(), 1u) << run.error;
    const ResultStep& r = run.resultSteps.front();
    EXPECT_EQ(r.epoch, search);
    EXPECT_EQ(r.epochsUsed, far ? static_cast<int>(km.size()) - beyond : carried);
    EXPECT_EQ(r.epochsSkipped, far ? beyond : 0);
  }
}

}  // namespace

/*
 * Drives simulated two-station sets through the export calls and measures the outcome against the
 * simulator's truth. A KarSet becomes scenario text, which is simulated, and RunKar takes the
 * result through initialise, next epoch and close, filing solutions by epoch while a host callback
 * stores the messages. That callback receives no pointer to the run, so it finds the run and its
 * time origin in two globals, and runs must not overlap. Afterwards the restored integers are read
 * back out of the stored messages and checked against the simulated ambiguities.
 */
#include "tests/engine/session/kar_export_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "engine/context/engine_library.h"
#include "engine/epoch/lineup_tuning.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/geodesy.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/support/allocation_count.h"
#include "tests/support/example_set.h"
#include "tools/simulator/sim_truth.h"

namespace kar_test {

namespace {

constexpr const char* kSeedStarts[20] = {
    "2026-04-14 05:35", "2026-04-14 05:00", "2026-04-14 00:37", "2026-04-14 01:03",
    "2026-04-16 07:02", "2026-04-14 15:06", "2026-04-14 02:09", "2026-04-14 03:33",
    "2026-04-14 04:11", "2026-04-14 00:41", "2026-04-14 05:36", "2026-04-14 00:04",
    "2026-04-14 11:34", "2026-04-14 03:00", "2026-04-14 06:07", "2026-04-14 00:05",
    "2026-04-14 01:37", "2026-04-14 00:00", "2026-04-14 03:32", "2026-04-14 08:32",
};

constexpr double kWgs84A = 6378137.0;          // m
constexpr double kWgs84B = 6356752.314245179;  // m
constexpr std::size_t kMessageRoom = 60000;    // more than any run here sends
constexpr const char kRestoring[] = "  Restoring PRN ";
constexpr const char kRestoreFailed[] = "  KAR restoration failed";
constexpr const char kSuccess[] = "  KAR success!";

KarRun* g_run = nullptr;      // the run whose messages the host callback keeps
std::int64_t g_firstSow = 0;  // s of week of the set's first epoch

// Takes the shorter way round the week, so a set may cross the week's end: with a first epoch at
// 604790, a time of 5 gives -604785, plus 604800 is epoch 15.
std::int64_t EpochOf(double sow) {
  double d = sow - static_cast<double>(g_firstSow);
  if (d < -kSecondsPerWeek / 2) d += kSecondsPerWeek;
  if (d > kSecondsPerWeek / 2) d -= kSecondsPerWeek;
  return std::llround(d);
}

// Messages beyond the reserved room are dropped and long texts are cut to the record, so the
// vector never has to grow during a run.
void TALVO_CALL KeepMessage(double time, const char* text) {
  if (g_run == nullptr || g_run->messages.size() >= kMessageRoom) return;
  Message& m = g_run->messages.emplace_back();  // within the reserved room
  m.epoch = EpochOf(time);
  std::snprintf(m.text, sizeof m.text, "%s", text);
}

}  // namespace

const char* SeedStart(int seed) { return seed >= 1 && seed <= 20 ? kSeedStarts[seed - 1] : ""; }

KarSet SeedSet(int seed, int seconds) {
  KarSet set;
  set.seed = seed;
  set.start = SeedStart(seed);
  set.seconds = seconds;
  return set;
}

// An empty ionosphere leaves out its whole line, key and newline included. The events are appended
// as a string outside the fixed buffer, so their length is not bound by it.
std::string ScenarioText(const KarSet& set) {
  char text[1200];
  std::snprintf(
      text, sizeof text,
      "start = %s:00\nduration = %d\ninterval = 1\nseed = %d\n"
      "noise = 0.3 %.4f 0.05\nmask = 7\nglonass = on\n%s%s%santenna_profile = on\n"
      "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
      "station = r\nrole = remote\nmark = %s\nantenna = 1.8\nreceiver = 1\n"
      "clock = -3.7e-4 1e-7\npath = circle 30 5\n",
      set.start, set.seconds, set.seed, set.carrierNoise,
      set.ionosphere[0] != '\0' ? "ionosphere = " : "", set.ionosphere,
      set.ionosphere[0] != '\0' ? "\n" : "",
      set.remoteMark[0] != '\0' ? set.remoteMark : "47.27 8.53 455.3");
  return text + set.events;
}

std::vector<std::int64_t> KarRun::Times(const char* text) const {
  std::vector<std::int64_t> at;
  const std::size_t n = std::strlen(text);
  for (const Message& m : messages)
    if (std::strncmp(m.text, text, n) == 0) at.push_back(m.epoch);
  return at;
}

// The pointers lead into this run's own messages, so they hold only while the run lives and its
// messages stay unchanged.
std::vector<const Message*> KarRun::Starting(const char* text) const {
  std::vector<const Message*> found;
  const std::size_t n = std::strlen(text);
  for (const Message& m : messages)
    if (std::strncmp(m.text, text, n) == 0) found.push_back(&m);
  return found;
}

void IonoPpm(const sat_test::SimRun& set, double* rms, double* worst) {
  const sim::SimTruth& t = set.result.truth;
  const double length = sim::Norm(t.stations[1].mark_ecef - t.stations[0].mark_ecef);
  double sum2 = 0.0;
  int n = 0;
  *worst = 0.0;
  // With the scenario's interval of 1 s, 60 epochs are one minute.
  for (std::int64_t k = 0; k < t.epoch_count; k += 60) {
    // Remote minus master; a satellite missing at either station gives no difference and is left
    // out.
    const auto sd = [&](int prn, double* v) {
      const sim::TruthDelay* m = t.DelayAt(k, 0, prn);
      const sim::TruthDelay* r = t.DelayAt(k, 1, prn);
      if (m == nullptr || r == nullptr) return false;
      *v = r->iono - m->iono;
      return true;
    };
    std::vector<double> sds;
    for (int prn = 1; prn <= 32; ++prn) {
      double v = 0.0;
      if (sd(prn, &v)) sds.push_back(v);
    }
    if (sds.size() < 2) continue;
    // The DDs against the satellite of the smallest SD delay (mostly the
    // highest): every DD of one sign.
    const double base = *std::min_element(sds.begin(), sds.end());
    // The exact comparison works because base is a copy of one of these values. With 0.002 m as
    // base, a value of 0.005 m over 3000 m is a DD of 0.003 m, or 1 ppm.
    for (const double v : sds) {
      if (v == base) continue;
      sum2 += (v - base) * (v - base);
      ++n;
      *worst = std::max(*worst, (v - base) / length * 1e6);
    }
  }
  *rms = n > 0 ? std::sqrt(sum2 / n) / length * 1e6 : 0.0;
}

std::string MakeSet(const KarSet& set, sat_test::SimRun* out) {
  return sat_test::MakeSimRun(ScenarioText(set), out);
}

KarRun RunKar(const sat_test::SimRun& set, const RunOptions& options) {
  KarRun run;
  const sim::SimTruth& truth = set.result.truth;
  // Set before the initialise call, since each message kept from then on is timed against it.
  g_firstSow = std::llround(truth.first_epoch.sow);
  const auto epochs = static_cast<std::size_t>(truth.epoch_count);
  // One slot per truth epoch, so an epoch without a solution stays in place with solved false.
  run.epochs.assign(epochs, EpochSolution{});
  run.messages.reserve(kMessageRoom);
  const std::string cfg = set.cfg + options.cfgExtra;
  talvo_config_struct config = test_support::ExampleHostConfig(cfg, set.dir.File("kar"));
  std::snprintf(config.programDir, sizeof config.programDir, "%s", set.dir.Path().c_str());
  config.processingMode = options.dual ? TALVO_MODE_DF_CARRIER : TALVO_MODE_SF_CARRIER;
  config.karMode = options.karMode;
  config.MessageFunc = KeepMessage;
  // The truth's mark at every epoch, and the rotation to east, north, up
  // at the remote's mark (a few tens of metres of motion change it by
  // nothing that matters at a millimetre).
  std::vector<sim::Vec3> marks(epochs);
  for (std::size_t k = 0; k < epochs; ++k) {
    const sim::TruthMotion* motion = truth.MotionAt(static_cast<std::int64_t>(k), 1);
    // A remote without a motion record at this epoch is taken to stand at its station mark.
    marks[k] = motion != nullptr ? motion->mark : truth.stations.at(1).mark_ecef;
  }
  double lat = 0.0, lon = 0.0, h = 0.0;
  const sim::Vec3& m0 = truth.stations.at(1).mark_ecef;
  EcefToGeodetic(m0.x, m0.y, m0.z, kWgs84A, kWgs84B, &lat, &lon, &h);

  // Sleeps return at once, so waits through the platform's sleep cost the run no time.
  platform::SetSleepHook([](std::uint32_t) {});
  g_run = &run;
  const ExportWorkers& workers = LibraryExportWorkers();
  run.start = ExportInitialize(workers, &config);
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  // A failed initialise skips the loop, but the error text is still read and the close still made.
  while (run.start == 0) {
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    // calls is still 1 when the second call has returned, so counting starts there and the
    // allocations of the first two calls stay out of the figure.
    if (run.calls == 1 && options.countAllocations) test_support::StartCountingAllocations();
    if (code < 0) {
      run.end = code;
      break;
    }
    ++run.calls;
    // Other codes of 0 or more count as calls but bring no solution to file.
    if (code != TALVO_OK && code != TALVO_RESET_SOLUTION) continue;
    const std::int64_t k = EpochOf(solution.epochTime);
    if (k < 0 || k >= truth.epoch_count) continue;
    EpochSolution& e = run.epochs[static_cast<std::size_t>(k)];
    e.solved = true;
    e.code = code;
    e.fixed = solution.fixed != 0;
    e.quality = solution.quality;
    const sim::Vec3& mark = marks[static_cast<std::size_t>(k)];
    const double d[3] = {solution.remoteEcef[0] - mark.x, solution.remoteEcef[1] - mark.y,
                         solution.remoteEcef[2] - mark.z};
    double enu[3] = {};
    EcefToLocal(d, enu, lat, lon);
    e.east = enu[0];
    e.north = enu[1];
    e.up = enu[2];
    // The slot may hold an earlier pass over the same epoch, so the tallies restart from zero.
    e.gps = e.glonass = 0;
    e.basePrn = 0;
    for (std::int32_t i = 0; i < solution.numSats && i < TALVO_MAX_SOLUTION_SATS; ++i) {
      (solution.sats[i].prn <= kMaxGpsPrn ? e.gps : e.glonass) += 1;
      // Only a GPS base is recorded; basePrn stays 0 when no GPS satellite carries the flag.
      if ((solution.sats[i].flags & TALVO_SAT_BASE) != 0 && solution.sats[i].prn <= kMaxGpsPrn)
        e.basePrn = solution.sats[i].prn;
    }
    // First in the order of the calls, which need not be the lowest epoch.
    if (run.firstSolved < 0) run.firstSolved = k;
  }
  // The end's text, copied once the counting is over.
  char error[TALVO_LAST_ERROR_SIZE];
  // Goes into a stack buffer because allocations may still be counted here; the string is filled
  // only after the count stops, and the close is included in it.
  std::snprintf(error, sizeof error, "%s", GetLastErrorText());
  ExportClose(workers);
  if (options.countAllocations) run.allocations = test_support::StopCountingAllocations();
  run.error = error;
  // run is local, so the callback must lose its pointer before the function returns.
  g_run = nullptr;
  platform::SetSleepHook(nullptr);
  return run;
}

// Writes sd only on success. With 1000 cycles per PRN, PRN 5 with integers 100 at the master and
// 5200 at the remote gives 5200 - (100 + 5000) = 100.
bool TruthSd(const sat_test::SimRun& set, int prn, std::int64_t k, std::int64_t* sd) {
  const sim::SimTruth& truth = set.result.truth;
  bool have[2] = {false, false};
  std::int64_t n[2] = {0, 0};
  for (const sim::TruthAmbiguity& a : truth.ambiguities) {
    if (a.prn != prn || a.frequency != 1 || a.station < 0 || a.station > 1) continue;
    if (k < a.first_epoch || k > a.last_epoch) continue;
    have[a.station] = true;
    n[a.station] = a.integer;
  }
  if (!have[0] || !have[1]) return false;
  *sd = n[1] - (n[0] + static_cast<std::int64_t>(kMasterL1CarrierOffset) * prn);
  return true;
}

// Restore lines gather in pending until a success files them or a failure discards them.
std::vector<std::vector<Restored>> RestoredBySuccess(const KarRun& run) {
  std::vector<std::vector<Restored>> found;
  std::vector<Restored> pending;
  for (const Message& m : run.messages) {
    Restored r;
    if (std::strncmp(m.text, kRestoring, sizeof kRestoring - 1) == 0 &&
        std::sscanf(m.text, "  Restoring PRN %d with N1=%ld", &r.prn, &r.n1) == 2) {
      pending.push_back(r);
    } else if (std::strncmp(m.text, kRestoreFailed, sizeof kRestoreFailed - 1) == 0) {
      pending.clear();
    } else if (std::strncmp(m.text, kSuccess, sizeof kSuccess - 1) == 0) {
      // Filed even when empty, so the n-th list always belongs to the n-th success message.
      found.push_back(pending);
      pending.clear();
    }
  }
  return found;
}

// Adding sd(p) to each restored integer must give the same sd(b). If sd(b) is 40, a PRN with sd 25
// should be restored as 15 and one with sd 47 as -7, both summing to 40.
std::string CheckAgainstTruth(const sat_test::SimRun& set, std::int64_t k,
                              const std::vector<Restored>& restored) {
  if (restored.empty()) return "no restored integers";
  // sd(b) = N(p) + sd(p) for every restored PRN p, the same b for all.
  std::set<std::int64_t> bases;
  std::string text;
  for (const Restored& r : restored) {
    std::int64_t sd = 0;
    char item[64];
    // One PRN without an arc at k at both stations ends the check, as its integer cannot be
    // judged.
    if (!TruthSd(set, r.prn, k, &sd)) {
      std::snprintf(item, sizeof item, "PRN %d has no truth arc", r.prn);
      return item;
    }
    bases.insert(r.n1 + sd);
    std::snprintf(item, sizeof item, " %d:%ld", r.prn, static_cast<long>(r.n1 + sd));
    text += item;
  }
  // The set merges equal sums, so more than one entry means the integers do not share a base.
  if (bases.size() != 1) return "not one base's integers (N + sd by PRN):" + text;
  // Agreement alone is not enough, since a shift common to all integers would pass; the sum must
  // also be the sd of a GPS satellite both stations track at k.
  for (int b = 1; b <= kMaxGpsPrn; ++b) {
    std::int64_t sd = 0;
    if (TruthSd(set, b, k, &sd) && sd == *bases.begin()) return "";
  }
  return "no GPS base gives these integers (N + sd by PRN):" + text;
}

}  // namespace kar_test

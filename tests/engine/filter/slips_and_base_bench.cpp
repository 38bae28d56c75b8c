// Speed of an epoch's set-up of the baselines (SetupEpoch: base satellites,
// lists, ambiguity states rebuilt) plus its slip checks (ProcessSlipsAndBase)
// on a simulated set of one remote and one or four masters 2-3 km away, GPS
// and GLONASS, dual frequency. The epochs before the measured one are run
// through the same two steps and ended as skipped epochs, so that the
// measured epoch meets the steady state: the base kept, every satellite
// continuing and tested (static geometry or kinematic Doppler, lock-time and
// L2 tests). The base-change case loses the base satellite at the measured
// epoch: a new base is ranked and every other ambiguity converted. Each
// iteration starts from the same state, restored outside the timed part.
// Built, not run as a test.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/data_set.h"
#include "engine/dataset/end_epoch.h"
#include "engine/filter/kalman_filter.h"
#include "engine/session/startup_steps.h"
#include "gnss/core/constants.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/filter_test_access.h"

namespace {

void Quiet(double, const char*) {}

// Texts of one epoch run verbose: satellites the slip checks could not
// test, ambiguities converted to a new base or reset for want of it.
int g_notChecked = 0;
int g_converted = 0;
int g_reset = 0;
void CountTexts(double, const char* text) {
  g_notChecked += std::strstr(text, " not checked--") != nullptr ? 1 : 0;
  g_converted += std::strncmp(text, "Converted ambiguity", 19) == 0 ? 1 : 0;
  g_reset += std::strstr(text, "--cannot recover from base change") != nullptr ? 1 : 0;
}

constexpr int kWarmUpEpochs = 30;  // s at 1 s: epochs run before the measured one

// Masters around the remote (47.25 N, 8.5 E), 2-3 km away; each makes a
// baseline with it.
constexpr const char* kMasterMarks[] = {"47.26 8.52", "47.235 8.53", "47.27 8.48", "47.23 8.475"};

// 18 satellites at both stations at 03:00 (13 GPS, 5 GLONASS: the most
// GLONASS satellites the simulator puts into view).
std::string ScenarioText(int baselines, bool kinematic, bool baseSets) {
  char line[128];
  std::snprintf(line, sizeof line,
                "start = 2026-04-14 03:00:00\nduration = %d\ninterval = 1\nmask = 10\n"
                "glonass = on\nionosphere = 0 0 0\nantenna_profile = on\n",
                kWarmUpEpochs + 5);
  std::string s = line;
  if (baseSets) {
    std::snprintf(line, sizeof line, "sets = base %d\n", kWarmUpEpochs);
    s += line;
  }
  for (int i = 0; i < baselines; ++i) {
    std::snprintf(line, sizeof line, "station = m%d\nmark = %s 420\nantenna = 1.5\n", i + 1,
                  kMasterMarks[i]);
    s += line;
  }
  s += "station = r\nrole = remote\nmark = 47.25 8.5 455\nantenna = 1.8\n";
  if (kinematic) s += "path = line 45 10\n";
  return s;
}

// What the two steps change, kept to start every iteration alike.
struct SavedBaseline {
  std::uint32_t valid, kinematic, prevValid;
  std::int32_t satCount, prevSatCount;
  std::int32_t prns[kMaxChannels], prevPrns[kMaxChannels];
  DDSlot dd[kPrnSlots], ddLast[kPrnSlots];
};

// Copies the fields of SavedBaseline between a baseline and its copy.
template <typename To, typename From>
void CopyBaseline(To& to, const From& from) {
  to.valid = from.valid, to.kinematic = from.kinematic, to.prevValid = from.prevValid;
  to.satCount = from.satCount, to.prevSatCount = from.prevSatCount;
  std::memcpy(to.prns, from.prns, sizeof to.prns);
  std::memcpy(to.prevPrns, from.prevPrns, sizeof to.prevPrns);
  std::memcpy(to.dd, from.dd, sizeof to.dd);
  std::memcpy(to.ddLast, from.ddLast, sizeof to.ddLast);
}

class Run {
 public:
  // Simulates the set and runs it up to the measured epoch, lined up and
  // computed. Empty, or what failed.
  std::string Prepare(int baselines, bool kinematic, bool baseSets) {
    kinematic_ = kinematic;
    const std::string made =
        sat_test::MakeSimRun(ScenarioText(baselines, kinematic, baseSets), &set_);
    if (!made.empty()) return made;
    ctx_ = std::make_unique<EngineContext>(&stop_);
    const std::string prepared = sat_test::PrepareContext(set_, *ctx_, Quiet, nullptr);
    if (!prepared.empty()) return prepared;
    CKalmanFilter& f = ctx_->filter;
    f.SetData(&ctx_->dataSet);
    if (f.Allocate() != 0) return f.failure.text;
    f.InitCovariance(1e4, 100.0, 1e6, 1e10);
    f.SetMessageFunc(Quiet);
    f.SetSatRecompute(SatRecomputeService{RecomputePreviousSatellite, ctx_.get()});
    for (int epoch = 0; epoch < kWarmUpEpochs; ++epoch) {
      if (!sat_test::NextComputedEpoch(*ctx_)) return "the set ended early";
      // The base the simulator takes away: the GPS satellite highest at the
      // remote.
      if (epoch == 0 && baseSets) ctx_->settings.baseSat = HighestGps();
      const std::string step = Step();
      if (!step.empty()) return step;
      // What the measurement update leaves: every listed ambiguity
      // continuing against its base.
      for (std::int32_t b = 0; b < ctx_->dataSet.baselineCount; ++b) {
        BaselineData& bl = ctx_->dataSet.baselines[b];
        for (std::int32_t k = 1; k < bl.satCount; ++k) {
          DDSlot& slot = bl.dd[bl.prns[k]];
          slot.status = kAmbContinuing;
          slot.ambBasePrn = bl.prns[0];
        }
      }
      f.EndEpoch(ctx_->dataSet, kEpochSkipped);
    }
    if (!sat_test::NextComputedEpoch(*ctx_)) return "no measured epoch";
    saved_.resize(static_cast<std::size_t>(ctx_->dataSet.baselineCount));
    if (cxStart_.Resize(f.CxStart().Rows(), f.CxStart().Cols()) != 0) return "no copy";
    Save();
    return "";
  }

  // The measured steps. Empty, or what failed.
  std::string Step() {
    CKalmanFilter& f = ctx_->filter;
    CDataSet& d = ctx_->dataSet;
    if (kinematic_)
      for (std::int32_t r = 0; r < d.remoteCount; ++r) d.remotes[r].kinematic = 1;
    if (f.SetupEpoch(1, 0) != 0) return f.failure.text;
    if (f.ProcessSlipsAndBase(1, 1) != 0) return f.failure.text;
    return "";
  }

  void Save() {
    for (std::int32_t b = 0; b < ctx_->dataSet.baselineCount; ++b)
      CopyBaseline(saved_[static_cast<std::size_t>(b)], ctx_->dataSet.baselines[b]);
    cxStart_.Assign(ctx_->filter.CxStart());
    activeStates_ = ctx_->dataSet.activeStates;
  }
  void Restore() {
    for (std::int32_t b = 0; b < ctx_->dataSet.baselineCount; ++b)
      CopyBaseline(ctx_->dataSet.baselines[b], saved_[static_cast<std::size_t>(b)]);
    FilterTestAccess::CxStart(ctx_->filter).Assign(cxStart_);
    ctx_->dataSet.activeStates = activeStates_;
  }

  std::int32_t HighestGps() const {
    const StationData& r = ctx_->dataSet.remotes[0];
    std::int32_t best = 0;
    for (int i = 0; r.prnList[i] != 0; ++i) {
      const std::int32_t p = r.prnList[i];
      if (p <= kMaxGpsPrn && (best == 0 || r.comp[p].elevation > r.comp[best].elevation)) best = p;
    }
    return best;
  }
  int ValidBaselines() const {
    int n = 0;
    for (std::int32_t b = 0; b < ctx_->dataSet.baselineCount; ++b)
      n += ctx_->dataSet.baselines[b].valid != 0 ? 1 : 0;
    return n;
  }

  // The measured epoch once more, verbose, its texts counted.
  std::string CountedStep() {
    Restore();
    CKalmanFilter& f = ctx_->filter;
    ctx_->settings.verbose = 1;
    f.SetMessageFunc(CountTexts);
    g_notChecked = g_converted = g_reset = 0;
    return Step();
  }

  // The satellites of the first baseline's list and how many are GLONASS;
  // the last-epoch base.
  int Listed() const { return ctx_->dataSet.baselines[0].satCount; }
  int ListedGlonass() const {
    const BaselineData& bl = ctx_->dataSet.baselines[0];
    int n = 0;
    for (std::int32_t k = 0; k < bl.satCount; ++k) n += bl.prns[k] >= kFirstGlonassPrn ? 1 : 0;
    return n;
  }
  int PreviousBase() const { return ctx_->dataSet.baselines[0].prevPrns[0]; }
  int Base() const { return ctx_->dataSet.baselines[0].prns[0]; }
  int Baselines() const { return ctx_->dataSet.baselineCount; }
  bool Kinematic() const { return ctx_->dataSet.baselines[0].kinematic != 0; }
  ~Run() {
    if (ctx_) ctx_->filter.Free();
  }

 private:
  std::atomic<std::uint32_t> stop_{0};
  sat_test::SimRun set_;
  std::unique_ptr<EngineContext> ctx_;
  bool kinematic_ = false;
  std::vector<SavedBaseline> saved_;
  CMatrix cxStart_;
  std::int32_t activeStates_ = 0;
};

// Arguments: baselines, kinematic (0/1), base lost at the
// measured epoch (0/1).
void BM_SetupAndSlips(benchmark::State& state) {
  const int baselines = static_cast<int>(state.range(0));
  const bool kinematic = state.range(1) != 0;
  const bool baseSets = state.range(2) != 0;
  Run run;
  const std::string prepared = run.Prepare(baselines, kinematic, baseSets);
  if (!prepared.empty()) {
    state.SkipWithError(prepared.c_str());
    return;
  }
  std::string failed;
  for (auto _ : state) {
    run.Restore();
    const auto start = std::chrono::steady_clock::now();
    failed = run.Step();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
  }
  failed = run.CountedStep();
  if (!failed.empty()) state.SkipWithError(failed.c_str());
  state.counters["not_checked"] = g_notChecked;
  state.counters["converted"] = g_converted;
  state.counters["reset"] = g_reset;
  state.counters["baselines"] = run.Baselines();
  state.counters["valid"] = run.ValidBaselines();
  state.counters["listed"] = run.Listed();
  state.counters["glonass"] = run.ListedGlonass();
  state.counters["kinematic"] = run.Kinematic() ? 1 : 0;
  state.counters["base_changed"] = run.Base() != run.PreviousBase() ? 1 : 0;
}
BENCHMARK(BM_SetupAndSlips)
    ->ArgNames({"baselines", "kinematic", "base_sets"})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Args({4, 0, 0})
    ->Args({4, 1, 0})
    ->Args({4, 0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();


#include "tests/engine/kar/kar_sim_run.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include "engine/context/engine_library.h"
#include "engine/context/scripted_results.h"
#include "engine/kar/kar_driver.h"
#include "engine/kar/kar_tuning.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/example_set.h"
#include "tests/support/kar_test_access.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_truth.h"

namespace kar_sim {

namespace {

// The run the scripted entry works on (the entry is a plain function
// pointer).
struct Harness {
  const Attempt* attempt = nullptr;
  AttemptRun* run = nullptr;
  const sim::SimTruth* truth = nullptr;
  std::int64_t firstEpoch = 0;  // s of week of the set's first epoch
  bool engaged = false;
  bool done = false;  // the result steps asked for are in: the run ends

  std::int64_t EpochOf(double sow) const {
    double d = sow - static_cast<double>(firstEpoch);
    if (d < -kSecondsPerWeek / 2) d += kSecondsPerWeek;
    return std::llround(d);
  }
};

Harness* g_harness = nullptr;

double Distance(const double* a, const sim::Vec3& b) {
  const double dx = a[0] - b.x, dy = a[1] - b.y, dz = a[2] - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The remote's antenna reference point at an epoch.
sim::Vec3 TruthArp(const sim::SimTruth& truth, std::int64_t epoch) {
  const sim::TruthMotion* m = truth.MotionAt(epoch, 1);
  return m != nullptr ? m->arp : truth.stations.at(1).arp_ecef;
}

// Largest |DD L1 ionospheric delay| (m) of the PRNs against the base over
// the epochs from..to, from the truth's delays (0 without an ionosphere).
double LargestDdIono(const sim::SimTruth& truth, std::int32_t base,
                     const std::vector<std::int32_t>& prns, std::int64_t from, std::int64_t to) {
  double worst = 0.0;
  for (std::int64_t k = from; k <= to; ++k) {
    const auto sd = [&](int prn, double* out) {
      const sim::TruthDelay* m = truth.DelayAt(k, 0, prn);
      const sim::TruthDelay* r = truth.DelayAt(k, 1, prn);
      if (m == nullptr || r == nullptr) return false;
      *out = r->iono - m->iono;
      return true;
    };
    double b = 0.0;
    if (!sd(base, &b)) continue;
    for (std::int32_t p : prns) {
      double s = 0.0;
      if (sd(p, &s)) worst = std::fmax(worst, std::fabs(s - b));
    }
  }
  return worst;
}

// The driver's state at its result step, with the truth of the same
// columns.
ResultStep Capture(const Harness& h, const CKar& kar, const KarBaseline& block, std::int64_t epoch,
                   const double floatPosition[3]) {
  ResultStep s;
  s.epoch = epoch;
  s.sinceEngaged = block.timeSinceEngaged;
  s.distance = block.searchDistance;
  s.basePrn = block.basePrn;
  s.epochsUsed = block.epochsUsed;
  s.epochsSkipped = block.epochsSkipped;
  const std::int32_t n = block.prnCount < kMaxChannels ? block.prnCount : kMaxChannels;
  s.prns.assign(block.prns, block.prns + n);
  s.intersections.assign(block.intersections, block.intersections + block.intersectionCount);
  // The conversion's entries keep each candidate's widelane integers and
  // L1 sums in the order of the widelane search (best first) until the next
  // search.
  const std::int32_t model = kar.settings.karL2Noise[1];
  if (block.dualFlag != 0 && (model == kCfgKarL2NoiseHigh || model == kCfgKarL2NoiseIono) &&
      KarTestAccess::Lists(kar).convertEntries != nullptr &&
      n <= KarTestAccess::Lists(kar).conversionCount) {
    for (std::int32_t k = 0; k < n; ++k) {
      const KarConvertEntry& e = KarTestAccess::Lists(kar).convertEntries[k];
      if (e.prn != block.prns[k] || e.weightSum <= 0.0) {
        s.bestWidelane.clear();
        s.bestWidelaneN1.clear();
        break;
      }
      s.bestWidelane.push_back(e.widelane[0]);
      // Half away from zero, as the conversion rounds.
      s.bestWidelaneN1.push_back(static_cast<std::int32_t>(std::lround(e.l1Sum[0] / e.weightSum)));
    }
  }
  const sim::SimTruth& truth = *h.truth;
  const std::vector<sim::DdInteger> dd = sim::DdIntegers(truth, 0, 1, s.basePrn, epoch);
  for (std::int32_t prn : s.prns) {
    std::int32_t n1 = 0, n2 = 0;
    bool found = false;
    for (const sim::DdInteger& d : dd) {
      if (d.prn != prn) continue;
      // KAR's integer solves DD range + (N + DD phase) x wavelength = 0,
      // the truth's DD phase = -DD range / wavelength + DD integer.
      n1 = static_cast<std::int32_t>(-d.l1);
      n2 = static_cast<std::int32_t>(-d.l2);
      found = true;
    }
    s.truthN1.push_back(found ? n1 : kNoTruth);
    s.truthN2.push_back(found ? n2 : kNoTruth);
    s.truthWide.push_back(found ? n1 - n2 : kNoTruth);
  }
  s.floatError = Distance(floatPosition, TruthArp(truth, epoch));
  // The intersections are last solved at the oldest epoch they were carried
  // through.
  s.oldestUsed = epoch - std::llround(block.timeUsed);
  if (const KarIntersection* best = s.Best(); best != nullptr)
    s.fixedError = Distance(best->position, TruthArp(truth, s.oldestUsed));
  s.ddIono = LargestDdIono(truth, s.basePrn, s.prns, h.run->engagedAt, epoch);
  return s;
}

// The road's engagement entry, scripted: starts the attempt on the
// first baseline at the set-up's epoch (again after a failure), then drives
// it every epoch as an engaged baseline is driven.
std::int32_t ScriptedEngagement(EngineContext& ctx, std::int32_t) {
  Harness& h = *g_harness;
  if (h.done) return 0;
  CKar& kar = ctx.kar;
  KarBaseline& block = KarTestAccess::Baselines(kar)[0];
  if (block.baseline == nullptr || block.baseline->remote == nullptr) return 0;
  const std::int64_t epoch = h.EpochOf(ctx.dataSet.epochTime);
  const double* position = block.baseline->remote->pos->ecef;
  AttemptRun& run = *h.run;
  if (!h.engaged) {
    if (epoch < h.attempt->engageEpoch) return 0;
    if (h.attempt->adjust != nullptr) h.attempt->adjust(kar);
    const std::int32_t dual = ctx.settings.l2Ambiguity != 0 ? 1 : 0;
    run.startCode = kar.StartBuffer(0, dual, position);
    if (run.startCode != 0) return 0;
    h.engaged = true;
    block.state = kKarEngaged;
    run.engagedAt = epoch;
    run.engagedKm = sim::Norm(TruthArp(*h.truth, epoch) - h.truth->stations.at(0).arp_ecef) /
                    kMetresPerKilometre;
    run.ionoPpmTol = ctx.settings.ionoPpmTol;
    std::int32_t prns[kMaxChannels];
    run.gpsAtEngage = GetKarPrns(*block.baseline, prns, dual) + 1;
    run.glonassAtEngage = 0;
    for (std::int32_t k = 0; k < block.baseline->satCount && k < kMaxChannels; ++k)
      if (block.baseline->prns[k] > kMaxGpsPrn) ++run.glonassAtEngage;
    return 0;
  }
  // The float position the driver is given (a restore moves the remote's
  // record to its own epoch).
  const double floatPosition[3] = {position[0], position[1], position[2]};
  const std::int32_t code = kar.ProcessKarEpoch(0, floatPosition);
  const sim::TruthStation& master = h.truth->stations.at(0);
  run.calls.push_back(
      {epoch, code, kar.failure.text,
       sim::Norm(TruthArp(*h.truth, epoch) - master.arp_ecef) / kMetresPerKilometre});
  if (h.attempt->stopCode != 0 && code == h.attempt->stopCode &&
      static_cast<int>(run.Calls(code).size()) >= h.attempt->stopCount)
    h.done = true;
  // The block's tested flag marks a call that ran the result tests.
  if (block.tested != 0) {
    run.resultSteps.push_back(Capture(h, kar, block, epoch, floatPosition));
    run.resultSteps.back().code = code;
    run.resultSteps.back().text = kar.failure.text;
    if (h.attempt->resultSteps > 0 &&
        static_cast<int>(run.resultSteps.size()) >= h.attempt->resultSteps)
      h.done = true;
  }
  // A failed attempt starts again at the next epoch, as the engagement
  // starts a baseline whose attempt failed; a successful one ends the run.
  if (code < 0) {
    h.engaged = false;
    block.state = kKarIdle;
  } else if (code == 0) {
    block.state = kKarIdle;
    h.done = true;
  }
  return 0;
}

}  // namespace

const KarIntersection* ResultStep::Best() const {
  return intersections.empty() ? nullptr : &intersections.front();
}

std::vector<DriverCall> AttemptRun::Calls(std::int32_t code) const {
  std::vector<DriverCall> out;
  for (const DriverCall& c : calls)
    if (c.code == code) out.push_back(c);
  return out;
}

AttemptRun RunKarSim(const Attempt& attempt) {
  AttemptRun run;
  const auto began = std::chrono::steady_clock::now();
  auto set = std::make_unique<sat_test::SimRun>();
  run.error = sat_test::MakeSimRun(attempt.scenario, set.get());
  if (!run.error.empty()) return run;
  const sim::SimTruth& truth = set->result.truth;

  Harness h;
  h.attempt = &attempt;
  h.run = &run;
  h.truth = &truth;
  h.firstEpoch = std::llround(truth.first_epoch.sow);
  g_harness = &h;

  test_support::TempDir output("talvo_kar_sim");
  const std::string cfg = set->cfg + attempt.cfgExtra;
  talvo_config_struct config = test_support::ExampleHostConfig(cfg, output.File("kar"));
  std::snprintf(config.programDir, sizeof config.programDir, "%s", set->dir.Path().c_str());
  config.processingMode = attempt.processingMode;
  config.karMode = 1;  // automatic: the settings of a run with KAR
  config.MessageFunc = nullptr;
  config.ShowTextFunc = nullptr;
  config.ResultFunc = nullptr;

  EngineContext& ctx = TheEngineLibrary().context;
  ScriptedResults driven{};
  driven.checkEngagement = ScriptedEngagement;
  ctx.scripted = &driven;
  platform::SetSleepHook([](std::uint32_t) {});
  const ExportWorkers& workers = LibraryExportWorkers();
  run.start = ExportInitialize(workers, &config);
  if (run.start != 0) run.error = GetLastErrorText();
  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  while (run.start == 0 && !h.done && run.epochs < truth.epoch_count) {
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    ++run.epochs;
    if (code < 0) {
      if (code != TALVO_END_OF_FILE) run.error = GetLastErrorText();
      run.end = code;
      break;
    }
  }
  ExportClose(workers);
  ctx.scripted = nullptr;
  platform::SetSleepHook(nullptr);
  g_harness = nullptr;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return run;
}

}  // namespace kar_sim

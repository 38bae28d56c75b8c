// Values that are not numbers in a simulated raw file, through the exports
// (InitializeGps, ProcessNextEpoch, CloseGps): a NaN or infinite code,
// carrier or Doppler value of one satellite leaves that satellite out of the
// epoch, reported once per arc, and a non-finite time word or clock offset
// skips the epoch; no update fails and the run solves every other epoch with
// the other satellites to the end of the data, on the simulator's truth.
// An infinite carrier does not come back through the reader's smoothed code
// ionosphere either (dual-frequency processing with SMOOTHED corrections).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/engine/session/rvx_rewrite.h"
#include "tests/support/example_set.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_truth.h"

namespace {

// A static 3 km baseline, GPS only, at 1 Hz for 5 minutes from 2026-04-14
// 12:00 GPS, without atmosphere; white noise of 0.3 m (code), 0.013 cycles
// (carrier) and 0.05 Hz (Doppler).
constexpr const char kScenario[] =
    "start = 2026-04-14 12:00:00\ninterval = 1\nduration = 300\nnoise = 0.3 0.013 0.05\n"
    "mask = 7\nglonass = off\nionosphere = 0 0 0\n"
    "station = m\nmark = 47.25 8.5 420\nreceiver = 1\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nreceiver = 1\n";

constexpr int kPrn = 22;  // a GPS satellite in view all along, not the base
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The value is bad at epochs 100-104 and 110-114; the satellite is missing
// at epoch 107, so the second run of bad values is a new arc.
constexpr int kFirstArc = 100;
constexpr int kSecondArc = 110;
constexpr int kBadEpochs = 5;
constexpr int kLostEpoch = 107;
// The float of these runs comes within 3 cm of the true mark over the last
// minute (18 cm off at worst in the first one).
constexpr std::size_t kSettled = 60;  // last solutions whose error is checked
constexpr double kErrorLimit = 0.05;  // m, 3D, solution against the true mark

const char kFilterFailed[] = "Kalman filter failed--filter reset will be issued";
const char kInvalidObs[] = "Invalid observation on PRN 22 ignored";

struct Message {
  double time;
  std::string text;
};
std::vector<Message>* g_messages = nullptr;
void TALVO_CALL KeepMessage(double time, const char* text) {
  if (g_messages != nullptr) g_messages->push_back({time, text});
}

struct RunResult {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::int32_t failures = -1;  // the filter's failed updates in a row at the end
  std::vector<std::int32_t> codes;
  std::vector<double> times;           // s of week of each solution
  std::vector<bool> withPrn;           // the solution used kPrn
  std::vector<std::int32_t> satCount;  // satellites of each solution
  double worstError = 0.0;             // m, 3D, over the last kSettled solutions
  std::vector<Message> messages;
};

class InvalidObsRun : public testing::Test {
 protected:
  InvalidObsRun() {
    platform::SetSleepHook([](std::uint32_t) {});
    set_ = std::make_unique<sat_test::SimRun>();
    made_ = sat_test::MakeSimRun(kScenario, set_.get());
    for (std::size_t i = 0; made_.empty() && i < 2; ++i)
      if (!rvx_rewrite::ReadRvxContent(set_->result.files.rvx.at(i), &simulated_[i], &made_)) break;
  }
  ~InvalidObsRun() override { platform::SetSleepHook(nullptr); }

  // The simulated set with `change` made to the epochs of station `station`
  // (0 master, 1 remote), processed to its end (single-frequency carrier,
  // KAR off).
  RunResult Process(int station, void (*change)(std::vector<RvxWriterEpoch>&, double), double value,
                    const char* cfgExtra = "", std::int32_t mode = TALVO_MODE_SF_CARRIER) {
    RunResult run;
    const auto i = static_cast<std::size_t>(station);
    const std::string& path = set_->result.files.rvx.at(i);
    std::vector<RvxWriterEpoch> epochs = simulated_[i].epochs;
    change(epochs, value);
    EXPECT_TRUE(WriteRvxFile(path, simulated_[i].header, epochs));

    const sim::SimTruth& truth = set_->result.truth;
    const std::string cfg = set_->cfg + cfgExtra;
    talvo_config_struct config = test_support::ExampleHostConfig(cfg, output_.File("nan"));
    std::snprintf(config.programDir, sizeof config.programDir, "%s", set_->dir.Path().c_str());
    config.processingMode = static_cast<std::uint32_t>(mode);
    config.karMode = 0;
    config.MessageFunc = KeepMessage;
    g_messages = &run.messages;
    const ExportWorkers& workers = LibraryExportWorkers();
    run.start = ExportInitialize(workers, &config);
    talvo_solution_struct solution{};
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    while (run.start == 0 && run.codes.size() < static_cast<std::size_t>(truth.epoch_count)) {
      const std::int32_t code = ExportNextEpoch(workers, &solution);
      if (code < 0) {
        run.end = code;
        break;
      }
      run.codes.push_back(code);
      if (code != TALVO_OK) continue;
      run.times.push_back(solution.epochTime);
      bool used = false;
      for (std::int32_t k = 0; k < solution.numSats && k < TALVO_MAX_SOLUTION_SATS; ++k)
        used = used || solution.sats[k].prn == kPrn;
      run.withPrn.push_back(used);
      run.satCount.push_back(solution.numSats);
      const sim::Vec3 mark = truth.stations.at(1).mark_ecef;
      const sim::Vec3 at{solution.remoteEcef[0], solution.remoteEcef[1], solution.remoteEcef[2]};
      if (run.times.size() + kSettled > static_cast<std::size_t>(truth.epoch_count))
        run.worstError = std::max(run.worstError, sim::Norm(at - mark));
    }
    run.failures = TheEngineLibrary().context.filter.Failures();
    ExportClose(workers);
    g_messages = nullptr;
    EXPECT_TRUE(WriteRvxFile(path, simulated_[i].header, simulated_[i].epochs));
    return run;
  }

  // Seconds of week of epoch k of the set.
  double EpochTime(int k) const {
    return std::fmod(set_->result.truth.first_epoch.sow + k, kSecondsPerWeek);
  }

  std::unique_ptr<sat_test::SimRun> set_;
  std::string made_;
  rvx_rewrite::RvxContent simulated_[2];  // the master's and the remote's epochs
  test_support::TempDir output_{"talvo_invalid_obs"};
};

// Puts `value` into one of kPrn's values over both arcs and drops its
// channel at kLostEpoch.
template <double RvxWriterChannel::*kValue>
void TwoArcs(std::vector<RvxWriterEpoch>& epochs, double value) {
  for (const int first : {kFirstArc, kSecondArc})
    for (int k = first; k < first + kBadEpochs; ++k)
      for (RvxWriterChannel& ch : epochs.at(static_cast<std::size_t>(k)).channels)
        if (ch.prn == kPrn) ch.*kValue = value;
  std::vector<RvxWriterChannel>& lost = epochs.at(kLostEpoch).channels;
  lost.erase(std::remove_if(lost.begin(), lost.end(),
                            [](const RvxWriterChannel& ch) { return ch.prn == kPrn; }),
             lost.end());
}

// The corrected time at epoch 150 and the clock offset at epoch 160.
constexpr int kBadTimeEpoch = 150;
constexpr int kBadClockEpoch = 160;
void TimeWords(std::vector<RvxWriterEpoch>& epochs, double value) {
  epochs.at(kBadTimeEpoch).correctedTime = value;
  epochs.at(kBadClockEpoch).clockOffset = value;
}

// Every call solved the epoch, no update failed, and the float ends on the
// true mark.
void ExpectCleanRun(const RunResult& run, std::size_t solutions) {
  EXPECT_EQ(run.start, 0) << GetLastErrorText();
  EXPECT_EQ(run.end, TALVO_END_OF_FILE) << GetLastErrorText();
  EXPECT_EQ(run.failures, 0);
  EXPECT_EQ(std::count(run.codes.begin(), run.codes.end(), TALVO_OK),
            static_cast<std::ptrdiff_t>(run.codes.size()));
  EXPECT_EQ(run.times.size(), solutions);
  for (const Message& m : run.messages) EXPECT_NE(m.text, kFilterFailed) << m.time;
  EXPECT_LE(run.worstError, kErrorLimit);
}

TEST_F(InvalidObsRun, BadValuesOfOneSatelliteLeaveItOutOncePerArcReported) {
  ASSERT_EQ(made_, "");
  const struct Case {
    const char* name;
    int station;
    void (*change)(std::vector<RvxWriterEpoch>&, double);
    double value;
    bool reported;  // a NaN code or carrier is no value to the reader already
    const char* cfg = "";
    std::int32_t mode = TALVO_MODE_SF_CARRIER;
  } cases[] = {
      {"C/A code +inf", 1, TwoArcs<&RvxWriterChannel::code>, kInf, true},
      {"C/A code NaN", 1, TwoArcs<&RvxWriterChannel::code>, kNaN, false},
      {"L1 carrier -inf", 1, TwoArcs<&RvxWriterChannel::phase>, -kInf, true},
      {"Doppler NaN", 1, TwoArcs<&RvxWriterChannel::doppler>, kNaN, true},
      {"master's Doppler +inf", 0, TwoArcs<&RvxWriterChannel::doppler>, kInf, true},
      {"L1 carrier +inf, smoothed code ionosphere", 1, TwoArcs<&RvxWriterChannel::phase>, kInf,
       true, "DUAL_FREQUENCY = ON OFF OFF SMOOTHED\n", TALVO_MODE_DF_CARRIER},
  };
  const std::size_t epochs = static_cast<std::size_t>(set_->result.truth.epoch_count);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Process(c.station, c.change, c.value, c.cfg, c.mode);
    ExpectCleanRun(run, epochs - 1);  // every epoch after the start-up epoch
    std::vector<double> reports;
    for (const Message& m : run.messages)
      if (m.text == kInvalidObs) reports.push_back(m.time);
    const std::vector<double> expected =
        c.reported ? std::vector<double>{EpochTime(kFirstArc), EpochTime(kSecondArc)}
                   : std::vector<double>{};
    EXPECT_EQ(reports, expected);
    // Left out exactly where its value is bad or its channel is missing,
    // the others solved on.
    for (std::size_t i = 0; i < run.times.size(); ++i) {
      const int k = static_cast<int>(std::lround(run.times[i] - EpochTime(0)));
      const bool bad = (k >= kFirstArc && k < kFirstArc + kBadEpochs) ||
                       (k >= kSecondArc && k < kSecondArc + kBadEpochs) || k == kLostEpoch;
      EXPECT_EQ(run.withPrn[i], !bad) << "epoch " << k;
      EXPECT_GE(run.satCount[i], 4) << "epoch " << k;
    }
  }
}

TEST_F(InvalidObsRun, TimeWordsThatAreNotNumbersSkipTheirEpochs) {
  ASSERT_EQ(made_, "");
  const std::size_t epochs = static_cast<std::size_t>(set_->result.truth.epoch_count);
  for (const double value : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(value);
    const RunResult run = Process(1, TimeWords, value);
    ExpectCleanRun(run, epochs - 3);  // neither skipped epoch is solved
    const std::string skipped =
        "Invalid times in " + set_->result.files.rvx.at(1) + "--epoch skipped";
    std::vector<double> at;
    for (const Message& m : run.messages)
      if (m.text == skipped) at.push_back(m.time);
    EXPECT_EQ(at.size(), 2u);
    for (const double t : run.times) {
      EXPECT_NE(t, EpochTime(kBadTimeEpoch));
      EXPECT_NE(t, EpochTime(kBadClockEpoch));
    }
  }
}

}  // namespace

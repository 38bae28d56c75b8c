// Fixed-static runs of the legacy engine through its exports (static mode
// 1, the library's own export workers in this process): a host that
// records the solutions, messages, "Fixed Static Tests" texts and result
// records, and what the engine held when the type-4 record was sent (the
// chosen solution's integers in the searched order and the ambiguities
// loaded into the float filter), set against the simulator's truth.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/talvo.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/session/epoch_run.h"
#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_truth.h"

namespace legacy_test {

constexpr double kL1Wavelength = 0.190293672798;  // m, the legacy double differences' L1

// What ShowTextFunc received.
struct ShownText {
  std::string title, text;
  std::uint32_t flags;
};

// A type-4 record as the host copied it, with its satellite entries and
// the engine's state at the send.
struct SentResult {
  talvo_result_struct record;
  std::vector<talvo_result_sat_struct> sats;
  std::size_t texts_before;      // ShowTextFunc calls before it
  std::size_t solutions_before;  // SolutionFunc calls before it
  // The chosen solution: multi-satellite flag, its best candidate's
  // integers in the order of the searched PRNs, the data set's base.
  std::int32_t multi;
  std::vector<std::int32_t> searched, n1, n2;
  std::int32_t set_base;
  double set_start;  // s of week
  // The float filter: state list (base first) and its ambiguities in L1
  // cycles with their variances, at the epoch time.
  std::vector<std::int32_t> states;
  std::vector<double> ambiguity, variance;
  double epoch_time;
};

struct FixedRunLog {
  std::vector<ShownText> texts;
  std::vector<SentResult> results;
};

inline FixedRunLog& fixed_log() {
  static FixedRunLog log;
  return log;
}

inline void TALVO_CALL RecordShown(const char* title, const char* text, std::uint32_t flags) {
  fixed_log().texts.push_back({title, text, flags});
}

inline void TALVO_CALL RecordResult(const talvo_result_struct* r) {
  SentResult s{};
  s.record = *r;
  for (std::int32_t i = 0; i < r->numSats && r->sats != nullptr; ++i) s.sats.push_back(r->sats[i]);
  s.record.sats = nullptr;
  s.texts_before = fixed_log().texts.size();
  s.solutions_before = run_log().solutions.size();
  const LegacyContext& c = TheLegacyLibrary().context;
  s.multi = c.fixed_tests.new_fixed;
  const fixed_solution_rec& chosen = s.multi != 0 ? c.fixed.multi : c.fixed.continuous;
  for (std::int32_t j = 0; j < c.otf.listed_count && j < kListEntries; ++j) {
    s.searched.push_back(c.otf.listed[j]);
    s.n1.push_back(chosen.best.amb[j]);
    s.n2.push_back(chosen.best.amb_l2[j]);
  }
  s.set_base = static_cast<std::int32_t>(c.fixed.data_set.prns[0]);
  s.set_start = c.fixed.data_set.start;
  for (std::int32_t k = 0; k < c.lists.state_count && k < kListEntries; ++k) {
    const std::uint32_t prn = c.lists.dd_prn_list[k];
    s.states.push_back(static_cast<std::int32_t>(prn));
    if (k == 0 || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    s.ambiguity.push_back(c.tables.channels[prn].float_amb / kL1Wavelength);
    s.variance.push_back(c.matrices.P[6 + k][6 + k]);
  }
  s.epoch_time = c.lists.epoch_time;
  fixed_log().results.push_back(s);
}

// Starts static mode 1 on `text`, runs (ProcessAllEpochs, or
// ProcessNextEpoch until a negative code) and closes, recording the texts
// and records too (GPS alone, as the fixed-static solution uses it).
inline RunLog RunFixed(const std::string& text, const Folders& folders, const std::string& base,
                       std::uint32_t mode, bool next_epoch = false,
                       const std::string& program_dir = "") {
  fixed_log() = FixedRunLog{};
  RunSetup setup;
  setup.mode = mode;
  setup.next_epoch = next_epoch;
  setup.program_dir = program_dir;
  setup.glonass = 0;
  setup.static_mode = TALVO_STATIC_FIXED;
  setup.show = RecordShown;
  setup.result = RecordResult;
  return Run(text, folders, base, setup);
}

// The epoch index of a time of week in the truth's set.
inline std::int64_t TruthEpoch(const sim::SimTruth& truth, double sow) {
  if (sow < truth.first_epoch.sow - 302400.0) sow += 604800.0;
  return std::llround((sow - truth.first_epoch.sow) * 1000.0) / truth.interval_ms;
}

// The truth's double-difference integers of `prns` against `base` at
// `epoch`, as the search holds them.
inline std::vector<std::int32_t> TruthIntegers(const sim::SimTruth& truth, std::int32_t base,
                                               const std::vector<std::int32_t>& prns,
                                               std::int64_t epoch, bool l2) {
  return otf_sim::Truth(truth, base, prns, epoch, l2);
}

// Horizontal and vertical parts (m) of `p` - `truth` at the truth's
// geodetic point.
struct LocalError {
  double horizontal, vertical;
};
inline LocalError SplitError(const sim::Vec3& p, const sim::Vec3& truth) {
  const sim::Geodetic at = sim::EcefToGeodetic(truth);
  const sim::Vec3 east = sim::EnuToEcefVector(at, {1.0, 0.0, 0.0});
  const sim::Vec3 north = sim::EnuToEcefVector(at, {0.0, 1.0, 0.0});
  const sim::Vec3 up = sim::EnuToEcefVector(at, {0.0, 0.0, 1.0});
  const sim::Vec3 d = p - truth;
  const auto dot = [](const sim::Vec3& a, const sim::Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
  };
  return {std::hypot(dot(d, east), dot(d, north)), std::fabs(dot(d, up))};
}

// The record's mark (latitude, longitude, mark height) against a truth
// point.
inline LocalError RecordError(const talvo_result_struct& r, const sim::Vec3& truth) {
  return SplitError(sim::GeodeticToEcef({r.latitude, r.longitude, r.height}), truth);
}

}  // namespace legacy_test

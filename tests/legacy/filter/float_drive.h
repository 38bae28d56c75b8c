// A legacy run context driven over a simulated set epoch by epoch in the
// epoch step's order: read, satellite positions, base satellite, slip test
// (CYCLE_TEST BOTH, STATIC_CYCLE_TEST TREND, TREND_CYCLE_TOL 0.5), velocity,
// prediction (no time step between static epochs), update (five times in a
// kinematic epoch with fewer than four continuous satellites); the caller
// looks at the epoch and ends it. With `repairs` the steps the residual
// checks need come before the velocity: a pending restart and the mirror;
// with `rel_iono` the relative ionosphere's update comes first.
// Shared by the float filter's, the solution output's and the residual
// checks' tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "legacy/context/legacy_context.h"
#include "tests/legacy/filter/legacy_sim_set.h"

namespace legacy_test {

constexpr std::int32_t kTropoSaastamoinen = 1, kTropoOff = 3;  // TROPO_MODEL

struct Drive {
  std::int32_t direction = 0;  // 0 forward, 1 reverse
  std::size_t remote = 1;      // the set's remote station
  std::int32_t tropo_model = kTropoOff;
  bool antenna = false;  // the set's antenna profile at both stations
  double mask = 7.0;     // degrees
  ResidValueFuncType resid = nullptr;
  bool repairs = false;
  bool rel_iono = false;  // the relative ionosphere's update before the velocity
};

class FloatDrive {
 public:
  // The context of the set with the filter's storage and start values; the
  // remote starts 3 m off its true point, as the start-up's code estimate
  // would leave it.
  FloatDrive(const SimSet& set, const Drive& d);

  LegacyContext& c;

  // The next epoch through the update, skipped epochs passed over (their
  // lock indicators kept); false at the end of the data. With `solution`,
  // it is the epoch's structure (zero_solution) and gets the states after
  // the prediction and after the update.
  bool Next(talvo_solution_struct* solution = nullptr);
  // The end-of-epoch copies.
  void End();

  bool started() const { return started_; }      // the epoch is not the first after the start
  double dt() const { return dt_; }              // s, the filter's time step of the epoch
  std::int32_t ncont() const { return ncont_; }  // continuous satellites of the epoch
  bool restart_failed() const { return restart_failed_; }  // the epoch ended there (code 6)
  int restarts() const { return restarts_; }

 private:
  std::unique_ptr<LegacyContext> owned_;
  const Drive drive_;
  double start_ = 0.0;
  double interval_ = 1.0;
  std::int32_t slipped_base_ = -1;
  bool first_read_ = true;
  bool started_ = false;
  double dt_ = 0.0;
  std::int32_t ncont_ = 0;
  bool restart_failed_ = false;
  int restarts_ = 0;
};

}  // namespace legacy_test

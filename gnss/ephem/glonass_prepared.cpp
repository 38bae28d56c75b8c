// PrepareGlnPositions and TakePreparedGln: GLONASS light-time solutions of
// several satellites solved two at a time and kept for GlnSatPos.
//
// One integration is a long chain of dependent operations (a square root
// and divisions in every stage, the stages one after another), so a single
// one leaves most of the processor idle. Two satellites' integrations
// stepped side by side give it two independent chains to overlap. Each
// value is still formed by the operations of glonass_steps.h in their
// order, so a kept solution has the bits GlnSatPos would compute.
#include <bit>
#include <cmath>
#include <cstdint>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/glonass_steps.h"
#include "gnss/ephem/orbit_common.h"

namespace {

using namespace glonass_steps;

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// One request's loop with its record, pass count and outcome.
struct Solving {
  const GlnEphNode* node;
  LightTime loop;
  int pass;
  bool active;   // passes remain and none has failed or settled
  bool settled;  // position and velocity hold the solution
  double position[3];
  double velocity[3];
};

// Both lanes' steps, the steps they share taken together.
void AdvanceBoth(Lane& a, int a_steps, Lane& b, int b_steps) {
  const int shared = a_steps < b_steps ? a_steps : b_steps;
  AdvancePair(a, b, shared);
  for (int s = shared; s < a_steps; ++s) Advance(a, s);
  for (int s = shared; s < b_steps; ++s) Advance(b, s);
}

// One light-time pass of each active loop of the pair: the integrations to
// the passes' targets stepped together, then each position settled or the
// next travel time taken. A plan or an integration that fails ends that
// loop unsolved.
void PassPair(Solving* pair[2]) {
  Plan plan[2]{};
  Lane lane[2]{};
  bool run[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    Solving& x = *pair[k];
    if (!x.active) continue;
    run[k] = PlanIntegration(*x.loop.record, PassTarget(x.loop), kGlonassMaxStep, &plan[k]) ==
             PlanResult::kOk;
    if (!run[k]) {
      x.active = false;
      continue;
    }
    lane[k] = StartLane(*x.loop.record, x.node->terms, plan[k]);
  }
  AdvanceBoth(lane[0], run[0] ? plan[0].steps : 0, lane[1], run[1] ? plan[1].steps : 0);
  for (int k = 0; k < 2; ++k) {
    if (!run[k]) continue;
    Solving& x = *pair[k];
    double p[3];
    if (!FinishLane(lane[k], plan[k], p, x.velocity)) {
      x.active = false;
    } else if (SettlePass(x.loop, p, x.position)) {
      x.active = false;
      x.settled = true;
    } else if (++x.pass >= kLightTimePasses) {
      x.active = false;
    }
  }
}

}  // namespace

void CEphemeris::PrepareGlnPositions(const GlnPositionRequest* requests, std::int32_t count) {
  if (requests == nullptr) return;
  for (std::int32_t i = 0; i + 1 < count; i += 2) {
    Solving solving[2]{};
    Solving* pair[2] = {&solving[0], &solving[1]};
    bool usable = true;
    for (int k = 0; k < 2 && usable; ++k) {
      const GlnPositionRequest& q = requests[i + k];
      const GlnEphNode* node =
          std::isfinite(q.time) && std::isfinite(q.range_guess) && IsFinite3(q.receiver)
              ? PeekGlnNode(q.slot, q.time, -1)
              : nullptr;
      usable = node != nullptr;
      if (!usable) break;
      solving[k].node = node;
      solving[k].loop = LightTime{&node->record, q.receiver, q.time, q.range_guess / kSpeedOfLight,
                                  node->key < kPz9002StartGpsSeconds};
      solving[k].active = true;
    }
    if (!usable) continue;
    while (solving[0].active || solving[1].active) PassPair(pair);
    for (int k = 0; k < 2; ++k) {
      const GlnPositionRequest& q = requests[i + k];
      PreparedGlnPosition& kept = gln_prepared_[q.slot];
      kept.node = solving[k].settled ? solving[k].node : nullptr;
      if (kept.node == nullptr) continue;
      kept.time = q.time;
      kept.range_guess = q.range_guess;
      for (int a = 0; a < 3; ++a) {
        kept.receiver[a] = q.receiver[a];
        kept.position[a] = solving[k].position[a];
        kept.velocity[a] = solving[k].velocity[a];
      }
    }
  }
}

bool CEphemeris::TakePreparedGln(std::int32_t slot, const GlnEphNode* node, double time,
                                 double range_guess, const double receiver[3], double position[3],
                                 double velocity[3]) {
  PreparedGlnPosition& kept = gln_prepared_[slot];
  if (kept.node == nullptr || kept.node != node || !SameBits(kept.time, time) ||
      !SameBits(kept.range_guess, range_guess) || !SameBits(kept.receiver[0], receiver[0]) ||
      !SameBits(kept.receiver[1], receiver[1]) || !SameBits(kept.receiver[2], receiver[2]))
    return false;
  for (int a = 0; a < 3; ++a) {
    position[a] = kept.position[a];
    velocity[a] = kept.velocity[a];
  }
  kept.node = nullptr;
  return true;
}

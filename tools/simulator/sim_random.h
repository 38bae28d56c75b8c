// Reproducible random numbers of the simulator. Only the raw output of
// std::mt19937_64 (fully defined by the C++ standard) and std::seed_seq
// (likewise) are used; the distributions are our own, since the library's
// distributions may differ between standard-library builds.
#pragma once

#include <cstdint>
#include <random>

namespace sim {

// Independent streams of one scenario seed: the same seed and stream number
// give the same sequence on every build.
enum class RandomStream : std::uint32_t {
  kOrbits = 1,
  kAmbiguities = 2,
  kNoise = 3,
  kGlonassOrbits = 4
};

class SimRandom {
 public:
  SimRandom(std::uint64_t seed, RandomStream stream);

  std::uint64_t Next() { return engine_(); }
  // Uniform in [0, 1) with 53 random bits.
  double Uniform();
  // Uniform in [low, high).
  double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
  // Uniform integer in [low, high], without modulo bias (rejection).
  std::int64_t Integer(std::int64_t low, std::int64_t high);
  // Standard normal deviate by the Box-Muller transform; the second value of
  // each pair is kept for the next call.
  double Gaussian();

 private:
  std::mt19937_64 engine_;
  bool has_spare_ = false;
  double spare_ = 0.0;
};

}  // namespace sim

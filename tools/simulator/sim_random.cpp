#include "tools/simulator/sim_random.h"

#include <cmath>

#include "tools/simulator/sim_constants.h"

namespace sim {

SimRandom::SimRandom(std::uint64_t seed, RandomStream stream) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed & 0xFFFFFFFFu),
                         static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(stream)};
  engine_.seed(sequence);
}

double SimRandom::Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

std::int64_t SimRandom::Integer(std::int64_t low, std::int64_t high) {
  const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1u;
  if (span == 0) return static_cast<std::int64_t>(engine_());  // the whole 64-bit range
  // Accept only draws below the largest multiple of span, so that every
  // value is equally likely.
  const std::uint64_t limit = (~std::uint64_t{0} / span) * span;
  std::uint64_t x = engine_();
  while (x >= limit) x = engine_();
  return low + static_cast<std::int64_t>(x % span);
}

double SimRandom::Gaussian() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  // u1 in (0, 1] keeps the logarithm finite.
  const double u1 = 1.0 - Uniform();
  const double u2 = Uniform();
  const double radius = std::sqrt(-2.0 * std::log(u1));
  spare_ = radius * std::sin(kTwoPi * u2);
  has_spare_ = true;
  return radius * std::cos(kTwoPi * u2);
}

}  // namespace sim

/*
 * Reads three KAR values from the run context and changes nothing.
 */
#include "legacy/filter/kar_readouts.h"

namespace {
constexpr const char* kNoiseNames[] = {"LOW", "MEDIUM", "HIGH", "IONO"};
constexpr const char* kUnknownNoise = "UNKNOWN";
}  // namespace

std::int32_t get_kar_state(const LegacyContext& context) { return context.kar.state; }

double get_kar_distance(const LegacyContext& context) { return context.kar_buffer.distance_km; }

const char* l2_noise_name(const LegacyContext& context) {
  const std::int32_t model = context.settings.l2_noise;
  // Keeps the index inside the four names, so a model of 4 or -1 gives UNKNOWN.
  if (model < 0 || model > 3) return kUnknownNoise;
  return kNoiseNames[model];
}

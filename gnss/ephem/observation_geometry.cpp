// What an epoch needs besides the orbits: the code range corrected for the
// receiver clock, a range carried over a short time, the satellite's
// elevation and azimuth.
#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/ephem/orbit_common.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/math/vec3.h"

namespace {
constexpr double kMinCode = 1.0;            // m, a code below this is no measurement
constexpr double kMaxExtrapolation = 60.0;  // s, longest step a range is carried over
}  // namespace

double CorrectedPseudorange(const RvxClass& rvx, const RvxPositionRecord& record,
                            const RvxChannel& channel, double clock) {
  if ((channel.flags & kRvxHasCode) == 0 || !(std::fabs(channel.code) >= kMinCode)) return 0.0;
  // Receivers of the first kind give their clock offset in metres; the others
  // give it as the difference of the raw and the corrected time tag.
  const double receiver_clock = rvx.IsClockFromTimeTags() == 0
                                    ? record.clock_offset
                                    : (record.RcvTime - record.corrected_time) * kSpeedOfLight;
  const double range = channel.code - receiver_clock + clock * kSpeedOfLight;
  return std::isfinite(range) ? range : 0.0;
}

double CorrectedPseudorange(RvxClass& rvx, std::int32_t prn, const RvxPositionRecord* record,
                            RvxChannel* channels, double clock) {
  const RvxPositionRecord& rec = record != nullptr ? *record : rvx.record;
  const RvxChannel* channel = rvx.GetChannel(prn, record, channels);
  if (channel == nullptr) return 0.0;
  return CorrectedPseudorange(rvx, rec, *channel, clock);
}

double ExtrapolatedRange(double step, const double receiver[3], const double satellite[3],
                         const double velocity[3]) {
  if (!(std::fabs(step) <= kMaxExtrapolation)) return 0.0;
  const double moved[3] = {satellite[0] + velocity[0] * step, satellite[1] + velocity[1] * step,
                           satellite[2] + velocity[2] * step};
  const double range = EcefDistance(receiver, moved);
  return std::isfinite(range) ? range : 0.0;
}

void SetElevAzimuthFrame(double latitude, double longitude, ElevAzimuthFrame* frame) {
  const double phi = latitude * kDegreesToRadians;
  const double lambda = longitude * kDegreesToRadians;
  frame->sin_phi = std::sin(phi);
  frame->cos_phi = std::cos(phi);
  frame->sin_lambda = std::sin(lambda);
  frame->cos_lambda = std::cos(lambda);
}

void ComputeElevAzimuth(const double receiver[3], double latitude, double longitude,
                        const double satellite[3], double* elevation, double* azimuth) {
  ElevAzimuthFrame frame;
  SetElevAzimuthFrame(latitude, longitude, &frame);
  ComputeElevAzimuth(receiver, frame, satellite, elevation, azimuth);
}

void ComputeElevAzimuth(const double receiver[3], const ElevAzimuthFrame& frame,
                        const double satellite[3], double* elevation, double* azimuth) {
  const double dx = satellite[0] - receiver[0];
  const double dy = satellite[1] - receiver[1];
  const double dz = satellite[2] - receiver[2];
  const double sin_phi = frame.sin_phi;
  const double cos_phi = frame.cos_phi;
  const double sin_lambda = frame.sin_lambda;
  const double cos_lambda = frame.cos_lambda;
  const double horizontal = sin_lambda * dy + cos_lambda * dx;  // toward the local meridian
  const double north = cos_phi * dz - horizontal * sin_phi;
  const double east = cos_lambda * dy - sin_lambda * dx;
  const double up = horizontal * cos_phi + sin_phi * dz;
  *elevation = std::atan2(up, std::sqrt(north * north + east * east));
  *azimuth = std::atan2(east, north);
}

void ComputeElevAzimuth(const double receiver[3], const GeodeticPoint& point,
                        const double satellite[3], double* elevation, double* azimuth) {
  ComputeElevAzimuth(receiver, point.latitude, point.longitude, satellite, elevation, azimuth);
}

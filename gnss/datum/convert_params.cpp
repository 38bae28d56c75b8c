#include "gnss/datum/convert_params.h"

#include "gnss/core/constants.h"

namespace {

// Years in which the rotation rates are applied: data of the GPS era up to
// a bound far enough ahead that today's data keep their rates.
constexpr double kFirstRateYear = 1980.0;
constexpr double kLastRateYear = 2100.0;

// The small-angle rotation (wx, wy, wz) x p with the angles already in rad.
void SmallRotation(double wx, double wy, double wz, const double p[3], double r[3]) {
  r[0] = wy * p[2] - wz * p[1];
  r[1] = wz * p[0] - wx * p[2];
  r[2] = wx * p[1] - wy * p[0];
}

}  // namespace

void ApplyConvertParams(const ConvertParams& params, const double in[3], double out[3],
                        std::int32_t week) {
  const double x[3] = {in[0], in[1], in[2]};
  const double k = params.rotation_sign != 0 ? -kArcSecondsToRadians : kArcSecondsToRadians;

  double r[3] = {0.0, 0.0, 0.0};
  if ((params.flags & kParamAngles) != 0)
    SmallRotation(params.rx * k, params.ry * k, params.rz * k, x, r);

  double v[3] = {0.0, 0.0, 0.0};
  if ((params.flags & kParamRates) != 0 && week >= 0) {
    const std::int32_t full_week = week < kOldWeekLimit ? week + kGpsWeekRollover : week;
    const double epoch = kGpsEpochYear + full_week * kSecondsPerWeek * kYearsPerSecond;
    if (epoch > kFirstRateYear && epoch < kLastRateYear) {
      const double d = (epoch - params.ref_year) * k;
      SmallRotation(params.rate_x * d, params.rate_y * d, params.rate_z * d, x, v);
    }
  }

  const double m = (params.flags & kParamScale) != 0 ? 1.0 + params.scale * 1e-6 : 1.0;
  double t[3] = {0.0, 0.0, 0.0};
  if ((params.flags & kParamOffsets) != 0) {
    t[0] = params.dx;
    t[1] = params.dy;
    t[2] = params.dz;
  }
  for (int i = 0; i < 3; ++i) out[i] = m * x[i] + m * v[i] + m * r[i] + t[i];
}

void InvertConvertParams(const ConvertParams& in, ConvertParams* out) {
  const ConvertParams src = in;
  ConvertParams inv{};
  if ((src.flags & kParamOffsets) != 0) {
    inv.flags |= kParamOffsets;
    inv.dx = -src.dx;
    inv.dy = -src.dy;
    inv.dz = -src.dz;
  }
  if ((src.flags & kParamAngles) != 0) {
    inv.flags |= kParamAngles;
    inv.rx = src.rx;
    inv.ry = src.ry;
    inv.rz = src.rz;
  }
  // The sign flag turns both the angles and the rates round.
  inv.rotation_sign = src.rotation_sign != 0 ? 0 : 1;
  if ((src.flags & kParamRates) != 0) {
    inv.flags |= kParamRates;
    inv.rate_x = src.rate_x;
    inv.rate_y = src.rate_y;
    inv.rate_z = src.rate_z;
    inv.ref_year = src.ref_year;
  }
  if ((src.flags & kParamScale) != 0) {
    inv.flags |= kParamScale;
    inv.scale = -src.scale;
  }
  *out = inv;
}

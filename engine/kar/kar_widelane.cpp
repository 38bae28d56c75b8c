// Widelane-to-L1/L2 conversion of the KAR search: the L1 integer of a
// widelane integer, the split tolerance and the ionospheric delay of an
// integer pair.
#include <cmath>
#include <limits>

#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"

namespace {

// A widelane phase in cycles of c / (f1 - f2) is a range in units that
// this factor turns into L1 cycles.
constexpr double kWideToL1 = kGpsL1Freq / (kGpsL1Freq - kGpsL2Freq);

constexpr std::int32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();
constexpr double kMaxInt32AsDouble = kMaxInt32;

// Half away from zero: the sign of x times the integer part of |x| + 0.5.
// Phases of nonsense size give the end of the integer range (not a number:
// 0) rather than an undefined conversion.
std::int32_t RoundAway(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::floor(std::fabs(x) + 0.5);
  if (r > kMaxInt32AsDouble) return x < 0.0 ? -kMaxInt32 : kMaxInt32;
  return static_cast<std::int32_t>(x < 0.0 ? -r : r);
}

}  // namespace

void WidelaneToL1Integer(double phi1, double phiw, std::int32_t nw, std::int32_t& n1) {
  n1 = RoundAway(kWideToL1 * (static_cast<double>(nw) + phiw) - phi1);
}

double KarSplitTolerance(double km) {
  if (km < kKarSplitNearKm) return kKarSplitTolNear;
  if (km <= kKarSplitFarKm) return kKarSplitTolNear - (km - kKarSplitNearKm) * kKarSplitTolSlope;
  return kKarSplitTolFar;
}

double CKar::IonoDelayFromIntegers(std::int32_t prn, double phi1, double phi2, std::int32_t n1,
                                   std::int32_t n2) const {
  if (filter == nullptr) return 0.0;
  const double delay =
      filter->ComputeL1IonoDelay(prn, phi1, phi2, static_cast<double>(n1), static_cast<double>(n2));
  return std::fabs(delay) >= kMaxL1IonoDelay ? 0.0 : delay;
}

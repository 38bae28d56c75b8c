#include "tools/simulator/sim_orbit.h"

#include <cmath>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_random.h"

namespace sim {
namespace {

// Angle into (-pi, pi].
double WrapAngle(double a) {
  double r = std::fmod(a, kTwoPi);
  if (r > kPi) r -= kTwoPi;
  if (r <= -kPi) r += kTwoPi;
  return r;
}

double MeanMotion(const GpsEphemeris& eph) {
  const double a = eph.sqrt_a * eph.sqrt_a;
  return std::sqrt(kGpsMu / (a * a * a)) + eph.delta_n;
}

// Kepler's equation M = E - e sin E by Newton's method, to convergence (the
// orbits have e <= 0.01, so a few steps reach the last bit).
double SolveKepler(double mean_anomaly, double e) {
  double ecc = mean_anomaly;
  for (int step = 0; step < 30; ++step) {
    const double delta = (ecc - e * std::sin(ecc) - mean_anomaly) / (1.0 - e * std::cos(ecc));
    ecc -= delta;
    if (std::fabs(delta) < 1e-15) break;
  }
  return ecc;
}

}  // namespace

OrbitPoint GpsOrbitAt(const GpsEphemeris& eph, double tk) {
  const double a = eph.sqrt_a * eph.sqrt_a;
  const double mk = eph.m0 + MeanMotion(eph) * tk;
  const double ek = SolveKepler(mk, eph.e);
  const double vk = std::atan2(std::sqrt(1.0 - eph.e * eph.e) * std::sin(ek), std::cos(ek) - eph.e);
  const double phi = vk + eph.omega;  // argument of latitude
  const double s2 = std::sin(2.0 * phi), c2 = std::cos(2.0 * phi);
  const double uk = phi + eph.cus * s2 + eph.cuc * c2;
  const double rk = a * (1.0 - eph.e * std::cos(ek)) + eph.crs * s2 + eph.crc * c2;
  const double ik = eph.i0 + eph.cis * s2 + eph.cic * c2 + eph.idot * tk;
  const double xp = rk * std::cos(uk), yp = rk * std::sin(uk);
  // Node longitude counted from Greenwich at the instant: the node's own
  // rate less the earth's rotation since the start of the week of TOE.
  const double node = eph.omega0 + (eph.omega_dot - kGpsOmegaEarth) * tk -
                      kGpsOmegaEarth * static_cast<double>(eph.toe);
  const double cn = std::cos(node), sn = std::sin(node), ci = std::cos(ik);
  OrbitPoint point;
  point.ecef = {xp * cn - yp * ci * sn, xp * sn + yp * ci * cn, yp * std::sin(ik)};
  point.eccentric_anomaly = ek;
  return point;
}

double GpsClockAt(const GpsEphemeris& eph, double dt, double eccentric_anomaly) {
  const double relativity = kGpsRelativityF * eph.e * eph.sqrt_a * std::sin(eccentric_anomaly);
  return eph.af0 + (eph.af1 + eph.af2 * dt) * dt + relativity;
}

GpsEphemeris ReexpressEphemeris(const GpsEphemeris& eph, const GpsTime& toe) {
  GpsEphemeris out = eph;
  const double dt = GpsTimeDiff(toe, eph.ToeTime());
  out.week = toe.week;
  out.toe = static_cast<std::int32_t>(toe.sow);
  out.m0 = WrapAngle(eph.m0 + MeanMotion(eph) * dt);
  out.i0 = eph.i0 + eph.idot * dt;
  // omega0 refers to the start of the record's week: a week later the earth
  // has turned 604800 s further.
  out.omega0 = WrapAngle(eph.omega0 + eph.omega_dot * dt -
                         kGpsOmegaEarth * static_cast<double>(kSecondsPerWeek) *
                             static_cast<double>(toe.week - eph.week));
  out.af0 = eph.af0 + (eph.af1 + eph.af2 * dt) * dt;
  out.af1 = eph.af1 + 2.0 * eph.af2 * dt;
  out.iode = static_cast<int>((toe.sow / 7200.0)) % 256;
  return out;
}

std::vector<GpsEphemeris> MakeConstellation(std::uint64_t seed, const GpsTime& reference_toe) {
  SimRandom random(seed, RandomStream::kOrbits);
  std::vector<GpsEphemeris> orbits;
  for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
    const int plane = (prn - 1) % 6;
    const int slot = (prn - 1) / 6;
    const int slots_in_plane = plane < kGpsPrnCount % 6 ? kGpsPrnCount / 6 + 1 : kGpsPrnCount / 6;
    GpsEphemeris eph;
    eph.prn = prn;
    eph.week = reference_toe.week;
    eph.toe = static_cast<std::int32_t>(reference_toe.sow);
    eph.sqrt_a = 5153.65 + random.Uniform(-0.5, 0.5);
    eph.e = random.Uniform(0.001, 0.01);
    eph.i0 = (55.0 + random.Uniform(-1.0, 1.0)) * kDegree;
    eph.omega0 = WrapAngle((60.0 * plane + random.Uniform(-2.0, 2.0)) * kDegree);
    eph.omega = WrapAngle(random.Uniform(0.0, 360.0) * kDegree);
    eph.m0 = WrapAngle((360.0 / slots_in_plane * slot + 15.0 * plane + random.Uniform(-5.0, 5.0)) *
                       kDegree);
    eph.delta_n = random.Uniform(3.5e-9, 5.5e-9);
    eph.omega_dot = random.Uniform(-8.5e-9, -7.5e-9);
    eph.idot = random.Uniform(-5e-10, 5e-10);
    eph.cuc = random.Uniform(-8e-6, 8e-6);
    eph.cus = random.Uniform(-8e-6, 8e-6);
    eph.crc = random.Uniform(100.0, 350.0);
    eph.crs = random.Uniform(-150.0, 150.0);
    eph.cic = random.Uniform(-2e-7, 2e-7);
    eph.cis = random.Uniform(-2e-7, 2e-7);
    eph.af0 = random.Uniform(-2e-4, 2e-4);
    eph.af1 = random.Uniform(-5e-12, 5e-12);
    eph.af2 = 0.0;
    eph.iode = static_cast<int>(reference_toe.sow / 7200.0) % 256;
    orbits.push_back(eph);
  }
  return orbits;
}

SignalPath TraceSignal(const GpsEphemeris& eph, const GpsTime& reception, const Vec3& receiver) {
  // Both differences are formed before the travel time is taken off, so the
  // seconds of week (up to 604800 s, 1.2e-10 s resolution) do not limit the
  // transmission time.
  const double since_toe = GpsTimeDiff(reception, eph.ToeTime());
  SignalPath path;
  double tau = 0.075;  // s, a typical travel time to start from
  OrbitPoint point;
  for (int pass = 0; pass < 10; ++pass) {
    point = GpsOrbitAt(eph, since_toe - tau);
    // The earth turns by omega_e x tau while the signal travels: express the
    // transmission position in the frame of the reception instant.
    const double theta = kGpsOmegaEarth * tau;
    const double c = std::cos(theta), s = std::sin(theta);
    path.satellite = {c * point.ecef.x + s * point.ecef.y, -s * point.ecef.x + c * point.ecef.y,
                      point.ecef.z};
    path.range = Norm(path.satellite - receiver);
    const double next = path.range / kSpeedOfLight;
    const bool done = std::fabs(next - tau) < 1e-15;
    tau = next;
    if (done) break;
  }
  path.travel_time = tau;
  path.satellite_clock = GpsClockAt(eph, since_toe - tau, point.eccentric_anomaly);
  return path;
}

void GpsRecordSet::Add(const GpsEphemeris& eph) {
  if (eph.prn >= 1 && eph.prn <= kGpsPrnCount) {
    by_prn_[static_cast<std::size_t>(eph.prn)].push_back(eph);
  }
}

const std::vector<GpsEphemeris>& GpsRecordSet::OfPrn(int prn) const {
  static const std::vector<GpsEphemeris> kNone;
  if (prn < 1 || prn > kGpsPrnCount) return kNone;
  return by_prn_[static_cast<std::size_t>(prn)];
}

const GpsEphemeris* GpsRecordSet::Nearest(int prn, const GpsTime& t) const {
  const GpsEphemeris* best = nullptr;
  double best_distance = 0.0;
  for (const GpsEphemeris& eph : OfPrn(prn)) {
    const double distance = std::fabs(GpsTimeDiff(t, eph.ToeTime()));
    if (best == nullptr || distance < best_distance) {
      best = &eph;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace sim

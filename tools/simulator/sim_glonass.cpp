#include "tools/simulator/sim_glonass.h"

#include <cmath>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_random.h"

namespace sim {
namespace {

constexpr std::int64_t kRecordSpacingMs = 1800000;  // a record every 30 minutes
constexpr std::int64_t kMsPerDay = 86400000;
constexpr double kTrajectoryMargin = 900.0;   // s of trajectory beyond the outer records
constexpr double kMoscowAhead = 10800.0;      // s, Moscow time is UTC + 3 h
constexpr double kSemiMajorAxis = 25510.0e3;  // m, nominal GLONASS orbit (8/17 of a day)
constexpr double kInclination = 64.8;         // degrees

// Frequency channel of each slot 1-24: satellites four slots apart in a
// plane stand opposite each other and share a channel.
constexpr int kChannelOfSlot[kGlonassSlots] = {1,  -4, 5, 6,  1, -4, 5, 6, -2, -7, 0, -1,
                                               -2, -7, 0, -1, 4, -3, 3, 2, 4,  -3, 3, 2};

Vec3 Scale(const Vec3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }

OrbitState Combine(const OrbitState& a, const OrbitState& d, double h) {
  return {a.position + Scale(d.position, h), a.velocity + Scale(d.velocity, h)};
}

std::int64_t FloorTo(std::int64_t value, std::int64_t step) {
  std::int64_t q = value / step;
  if (value % step != 0 && value < 0) --q;
  return q * step;
}

// Rotation about z by `angle` (rad): x' = x cos a - y sin a, y' = x sin a + y cos a.
Vec3 RotateZ(const Vec3& v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}

}  // namespace

OrbitState GlonassDerivative(const OrbitState& state, const Vec3& extra) {
  const Vec3& p = state.position;
  const Vec3& v = state.velocity;
  const double r2 = p.x * p.x + p.y * p.y + p.z * p.z;
  const double r = std::sqrt(r2);
  const double r3 = r2 * r;
  const double r5 = r3 * r2;
  const double z2 = p.z * p.z / r2;
  // Central attraction and the oblateness term, whose equatorial and polar
  // parts differ (1 - 5 z^2/r^2 against 3 - 5 z^2/r^2); the frame turns with
  // the earth, hence the centrifugal and Coriolis terms in x and y.
  const double central = -kGlonassMu / r3;
  const double equatorial = central - kGlonassJ2Term / r5 * (1.0 - 5.0 * z2);
  const double polar = central - kGlonassJ2Term / r5 * (3.0 - 5.0 * z2);
  OrbitState d;
  d.position = v;
  d.velocity = {(equatorial + kGlonassOmegaSquared) * p.x + kGlonassTwoOmega * v.y + extra.x,
                (equatorial + kGlonassOmegaSquared) * p.y - kGlonassTwoOmega * v.x + extra.y,
                polar * p.z + extra.z};
  return d;
}

OrbitState RungeKuttaStep(const OrbitState& state, const Vec3& extra, double h) {
  const OrbitState k1 = GlonassDerivative(state, extra);
  const OrbitState k2 = GlonassDerivative(Combine(state, k1, h / 2.0), extra);
  const OrbitState k3 = GlonassDerivative(Combine(state, k2, h / 2.0), extra);
  const OrbitState k4 = GlonassDerivative(Combine(state, k3, h), extra);
  OrbitState sum;
  sum.position = k1.position + Scale(k2.position + k3.position, 2.0) + k4.position;
  sum.velocity = k1.velocity + Scale(k2.velocity + k3.velocity, 2.0) + k4.velocity;
  return Combine(state, sum, h / 6.0);
}

GlonassTrajectory::GlonassTrajectory(const OrbitState& start, const Vec3& extra, double t0,
                                     double t1)
    : extra_(extra), t0_(t0) {
  const int per_node = static_cast<int>(kNodeSpacing / kSubStep);
  const auto count = static_cast<std::size_t>(std::ceil((t1 - t0) / kNodeSpacing)) + 1;
  nodes_.reserve(count);
  OrbitState state = start;
  nodes_.push_back(state);
  while (nodes_.size() < count) {
    for (int i = 0; i < per_node; ++i) state = RungeKuttaStep(state, extra_, kSubStep);
    nodes_.push_back(state);
  }
}

OrbitState GlonassTrajectory::At(double t) const {
  if (nodes_.empty()) return {};
  const double from_start = (t - t0_) / kNodeSpacing;
  double index = std::floor(from_start);
  if (index < 0.0) index = 0.0;
  const double last = static_cast<double>(nodes_.size() - 1);
  if (index > last) index = last;
  const double dt = t - (t0_ + index * kNodeSpacing);
  OrbitState state = nodes_[static_cast<std::size_t>(index)];
  if (dt == 0.0) return state;
  const double steps = std::max(1.0, std::ceil(std::fabs(dt) / kSubStep));
  const double h = dt / steps;
  for (int i = 0; i < static_cast<int>(steps); ++i) state = RungeKuttaStep(state, extra_, h);
  return state;
}

double GlonassSatellite::L1() const {
  return kGlonassL1Base + static_cast<double>(channel) * kGlonassL1Step;
}
double GlonassSatellite::L2() const {
  return kGlonassL2Base + static_cast<double>(channel) * kGlonassL2Step;
}

GlonassSky::GlonassSky(std::uint64_t seed, std::int64_t first_ms, std::int64_t last_ms,
                       int gps_minus_utc) {
  const std::int64_t first_grid = FloorTo(first_ms, kRecordSpacingMs) - kRecordSpacingMs;
  const std::int64_t last_grid =
      FloorTo(last_ms + kRecordSpacingMs - 1, kRecordSpacingMs) + kRecordSpacingMs;
  origin_ms_ = first_grid;
  const double t0 = -kTrajectoryMargin;
  const double t1 = static_cast<double>(last_grid - first_grid) / 1000.0 + kTrajectoryMargin;

  SimRandom random(seed, RandomStream::kGlonassOrbits);
  for (int slot = 1; slot <= kGlonassSlots; ++slot) {
    const int plane = (slot - 1) / 8;
    const int place = (slot - 1) % 8;
    GlonassSatellite sat;
    sat.slot = slot;
    sat.prn = kGlonassFirstPrn + slot - 1;
    sat.channel = kChannelOfSlot[slot - 1];
    // A circular orbit at t0, its frame aligned with the earth's at that
    // instant; the earth-fixed velocity loses omega x r.
    const double a = kSemiMajorAxis + random.Uniform(-2000.0, 2000.0);
    const double node = (120.0 * plane + random.Uniform(-1.0, 1.0)) * kDegree;
    const double u = (45.0 * place + 15.0 * plane + random.Uniform(-2.0, 2.0)) * kDegree;
    const double inc = (kInclination + random.Uniform(-0.5, 0.5)) * kDegree;
    const double speed = std::sqrt(kGlonassMu / a);
    const double cn = std::cos(node), sn = std::sin(node), ci = std::cos(inc), si = std::sin(inc);
    const double cu = std::cos(u), su = std::sin(u);
    OrbitState start;
    start.position = {a * (cu * cn - su * ci * sn), a * (cu * sn + su * ci * cn), a * su * si};
    const Vec3 inertial_velocity = {speed * (-su * cn - cu * ci * sn),
                                    speed * (-su * sn + cu * ci * cn), speed * cu * si};
    const double omega = kGlonassTwoOmega / 2.0;
    start.velocity = {inertial_velocity.x + omega * start.position.y,
                      inertial_velocity.y - omega * start.position.x, inertial_velocity.z};
    // Luni-solar accelerations of the size the broadcasts carry.
    const Vec3 extra = {random.Uniform(-3e-6, 3e-6), random.Uniform(-3e-6, 3e-6),
                        random.Uniform(-3e-6, 3e-6)};
    sat.clock_a0 = random.Uniform(-3e-4, 3e-4);
    sat.clock_a1 = random.Uniform(-2e-12, 2e-12);
    sat.clock_offset = random.Uniform(-5e-9, 5e-9);
    sat.trajectory = GlonassTrajectory(start, extra, t0, t1);
    satellites_.push_back(sat);
  }

  const std::int64_t pz9002_start_s = kPz9002StartDays * 86400;
  for (std::int64_t grid = first_grid; grid <= last_grid; grid += kRecordSpacingMs) {
    const double g = static_cast<double>(grid - first_grid) / 1000.0;
    for (const GlonassSatellite& sat : satellites_) {
      GlonassRecord rec;
      rec.prn = sat.prn;
      rec.slot = sat.slot;
      rec.channel = sat.channel;
      rec.grid_ms = grid;
      // The broadcast clock terms are the correction added to the
      // satellite's time to reach system time, the negative of its clock
      // offset a0 + a1 t: the record's value s = bias + offset at its own
      // reference instant g + s is
      //   s = -(a0 + a1 (g + s))   =>   s = -(a0 + a1 g) / (1 + a1),
      // and the correction's drift term (subtracted per second) is a1.
      const double s = -(sat.clock_a0 + sat.clock_a1 * g) / (1.0 + sat.clock_a1);
      rec.offset = sat.clock_offset;
      rec.bias = s - sat.clock_offset;
      rec.drift = sat.clock_a1;
      const std::int64_t day_ms = grid - FloorTo(grid, kMsPerDay);
      const std::int64_t moscow =
          (day_ms / 1000 - gps_minus_utc + static_cast<std::int64_t>(kMoscowAhead)) % 86400;
      rec.tkb = static_cast<std::int32_t>(moscow < 0 ? moscow + 86400 : moscow);
      OrbitState state = sat.trajectory.At(g + s);
      Vec3 acc = sat.trajectory.Extra();
      // Before PZ-90.02 the broadcasts are in the old frame, turned by -1.6e-6
      // rad about z from WGS84.
      const double reference_s = static_cast<double>(grid) / 1000.0 + s;
      if (std::floor(reference_s) < static_cast<double>(pz9002_start_s)) {
        state.position = RotateZ(state.position, -kPz90RotationZ);
        state.velocity = RotateZ(state.velocity, -kPz90RotationZ);
        acc = RotateZ(acc, -kPz90RotationZ);
      }
      const Vec3* parts[3] = {&state.position, &state.velocity, &acc};
      double* outs[3] = {rec.pos, rec.vel, rec.acc};
      for (int i = 0; i < 3; ++i) {
        outs[i][0] = parts[i]->x / 1000.0;
        outs[i][1] = parts[i]->y / 1000.0;
        outs[i][2] = parts[i]->z / 1000.0;
      }
      records_.push_back(rec);
    }
  }
}

const GlonassSatellite* GlonassSky::Satellite(int prn) const {
  for (const GlonassSatellite& sat : satellites_) {
    if (sat.prn == prn) return &sat;
  }
  return nullptr;
}

double GlonassSky::Axis(const GpsTime& t) const {
  const GpsTime origin = GpsTimeFromMs(origin_ms_);
  return GpsTimeDiff(t, origin);
}

SignalPath GlonassSky::Trace(const GlonassSatellite& sat, const GpsTime& reception,
                             const Vec3& receiver) const {
  const double t = Axis(reception);
  SignalPath path;
  double tau = 0.085;  // s, a typical GLONASS travel time to start from
  for (int pass = 0; pass < 10; ++pass) {
    const Vec3 p = sat.trajectory.At(t - tau).position;
    // The earth turns by omega_e x tau while the signal travels.
    path.satellite = RotateZ(p, -kGpsOmegaEarth * tau);
    path.range = Norm(path.satellite - receiver);
    const double next = path.range / kSpeedOfLight;
    const bool done = std::fabs(next - tau) < 1e-15;
    tau = next;
    if (done) break;
  }
  path.travel_time = tau;
  path.satellite_clock = sat.Clock(t - tau);
  return path;
}

}  // namespace sim

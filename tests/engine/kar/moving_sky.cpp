/*
 * Simulates GPS satellites on circular orbits over a fixed master and a moving remote, and feeds
 * the resulting carriers to the KAR search, whose integers can then be checked against the known
 * ones. Build must come first: it picks the satellites, draws the integers and allocates the data
 * set, filter and search object. FillBuffer then steps through the span with SetEpoch, which
 * writes each epoch into the shared data set, and hands it to the search object. SearchAndUpdate
 * works on that buffer, and BestIsTruth judges the result. Carriers come from the true remote
 * position, while the engine is given one with a slow error added. Failures in Build, FillBuffer
 * and BestIsTruth leave their reason in `error`.
 */
#include "tests/engine/kar/moving_sky.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/kar_test_access.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/kar/kar_driver.h"
#include "engine/kar/kar_tuning.h"
#include "gnss/core/constants.h"
#include "gnss/math/geodesy.h"

namespace kar_sky {
namespace {

constexpr double kL1 = kDdL1Wavelength;  // m
constexpr double kL2 = kDdL2Wavelength;  // m

// The constellation: 6 planes of 5 satellites, PRN = 1 + 5 x plane + slot.
constexpr std::int32_t kPlanes = 6;
constexpr std::int32_t kPerPlane = 5;
constexpr double kInclination = 55.0 * kDegreesToRadians;
// Orbits of half a sidereal day: mean motion twice the earth's rotation,
// radius from Kepler's third law (about 26560 km).
constexpr double kMeanMotion = 2.0 * kOmegaEarth;  // rad/s
const double kOrbitRadius = std::cbrt(kGmEarth / (kMeanMotion * kMeanMotion));
// Orbit time of the first epoch (s): eight satellites stay above the mask
// at the master for the first ten minutes, from 17 to 67 degrees.
constexpr double kOrbitStart = 7800.0;
constexpr double kMinElevation = 15.0 * kDegreesToRadians;

constexpr double kMasterLat = 47.2 * kDegreesToRadians;
constexpr double kMasterLon = 8.1 * kDegreesToRadians;
constexpr double kMasterHeight = 480.0;  // m
// The remote: east and north of the master at the start (m; 3 km), and its
// velocity along east and north (m/s; 5 m/s).
constexpr double kRemoteStart[2] = {2400.0, 1800.0};
constexpr double kRemoteVelocity[2] = {3.0, 4.0};
// Receiver clocks of the master and the remote: offset (m) and drift (m/s);
// they are common to every satellite of a station and leave the double
// differences.
constexpr double kClock[2][2] = {{31.0, 0.12}, {-47.0, -0.05}};
// Periods (s) of the float error per axis.
constexpr double kFloatPeriod[3] = {97.0, 131.0, 173.0};

double Distance(const double a[3], const double b[3]) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Earth-centred position of constellation satellite `index` at orbit time
// `tau` (s): the inertial circle turned by the earth's rotation.
void OrbitPosition(std::int32_t index, double tau, double out[3]) {
  // Index 7, which is PRN 8, falls in plane 1, slot 2: its node is at 90 degrees and its argument
  // starts at 2 x 72 + 20 = 164 degrees.
  const std::int32_t plane = index / kPerPlane;
  const std::int32_t slot = index % kPerPlane;
  const double node = (30.0 + 60.0 * plane) * kDegreesToRadians;
  const double u = (72.0 * slot + 20.0 * plane) * kDegreesToRadians + kMeanMotion * tau;
  const double ci = std::cos(kInclination), si = std::sin(kInclination);
  const double x =
      kOrbitRadius * (std::cos(node) * std::cos(u) - std::sin(node) * std::sin(u) * ci);
  const double y =
      kOrbitRadius * (std::sin(node) * std::cos(u) + std::cos(node) * std::sin(u) * ci);
  const double z = kOrbitRadius * std::sin(u) * si;
  // The inertial and earth-fixed axes coincide at tau = 0. At the first epoch, tau = 7800 s, the
  // earth has already turned by about 32.6 degrees.
  const double theta = kOmegaEarth * tau;
  out[0] = std::cos(theta) * x + std::sin(theta) * y;
  out[1] = -std::sin(theta) * x + std::cos(theta) * y;
  out[2] = z;
}

// The projection of the line of sight on `up`, divided by the range, is the sine of the elevation,
// so `up` must be a unit vector. The result is in radians and negative below the horizon.
double Elevation(const double station[3], const double up[3], const double sat[3]) {
  const double d[3] = {sat[0] - station[0], sat[1] - station[1], sat[2] - station[2]};
  const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return std::asin((d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / r);
}

}  // namespace

// The search object and the filter point into the data set, so both are freed before its arrays.
// The arrays are freed only if Build got as far as allocating them.
MovingSky::~MovingSky() {
  kar->Free();
  filter->Free();
  if (allocated_) FreeDataArrays(*data);
}

// Index of a PRN in `prns`, where 0 is the base satellite, or -1 if it was not selected.
std::int32_t MovingSky::Slot(std::int32_t prn) const {
  for (std::int32_t s = 0; s < kSkySats; ++s)
    if (prns[s] == prn) return s;
  return -1;
}

std::int32_t MovingSky::Build(const SkyOptions& o) {
  options = o;
  // One generator feeds the integers, the float phases and later the carrier noise, in that order.
  // The same options and calls therefore repeat the same data, and an extra or moved draw changes
  // everything drawn after it.
  random_.seed(o.seed);
  const double b = kWgs84A * (1.0 - 1.0 / kWgs84InvF);
  GeodeticToEcef(kWgs84A, b, kMasterLat, kMasterLon, kMasterHeight, &master_[0], &master_[1],
                 &master_[2]);
  // Unit normal of the ellipsoid at the master.
  up_[0] = std::cos(kMasterLat) * std::cos(kMasterLon);
  up_[1] = std::cos(kMasterLat) * std::sin(kMasterLon);
  up_[2] = std::sin(kMasterLat);

  // The satellites that stay above the mask over the span, highest first.
  struct Candidate {
    std::int32_t prn;
    double lowest, first;  // rad, over the span and at the start
  };
  Candidate up[kPlanes * kPerPlane];
  std::int32_t visible = 0;
  for (std::int32_t i = 0; i < kPlanes * kPerPlane; ++i) {
    // 10 rad lies above any possible elevation, so the first sample always replaces it.
    Candidate c{i + 1, 10.0, 0.0};
    // The loop runs one step past the span and clips the time, so the end itself is sampled: a
    // span of 100 s is tested at 0, 30, 60, 90 and 100 s.
    for (double t = 0.0; t <= o.spanSeconds + 30.0; t += 30.0) {
      double s[3];
      OrbitPosition(i, kOrbitStart + std::min(t, o.spanSeconds), s);
      const double e = Elevation(master_, up_, s);
      if (t == 0.0) c.first = e;
      c.lowest = std::min(c.lowest, e);
    }
    if (c.lowest >= kMinElevation) up[visible++] = c;
  }
  if (visible < kSkySats) {
    char text[96];
    std::snprintf(text, sizeof text, "only %d satellites above the mask", visible);
    error = text;
    return 1;
  }
  // The first sort keeps the satellites with the best lowest elevation. The second puts the one
  // highest at the start in front, as the base. The last orders the rest by PRN and must leave
  // entry 0 alone, because the true integers are formed against it.
  std::sort(up, up + visible,
            [](const Candidate& a, const Candidate& c) { return a.lowest > c.lowest; });
  std::sort(up, up + kSkySats,
            [](const Candidate& a, const Candidate& c) { return a.first > c.first; });
  for (std::int32_t s = 0; s < kSkySats; ++s) prns[s] = up[s].prn;
  std::sort(prns + 1, prns + kSkySats);

  // Carrier integers of each station, and the float error's phases.
  std::uniform_int_distribution<std::int32_t> integers(-200000, 200000);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
  // The integers are drawn once per station, satellite and frequency and stay fixed for all
  // epochs, so the carriers contain no cycle slips.
  for (std::int32_t st = 0; st < 2; ++st)
    for (std::int32_t s = 0; s < kSkySats; ++s) {
      stationN1_[st][s] = integers(random_);
      stationN2_[st][s] = integers(random_);
    }
  for (double& p : floatPhase_) p = phase(random_);

  const std::uint32_t pairing = 0;
  if (AllocDataArrays(*data, 1, 1, 1, &pairing) != 0) {
    error = "no data set";
    return 1;
  }
  allocated_ = true;
  filter->SetData(data.get());
  if (filter->Allocate() != 0) {
    error = filter->failure.text;
    return 1;
  }
  filter->InitCovariance(10000.0, 100.0, 1e6, 1e10);
  // The covariance is flagged valid by hand, since it comes from InitCovariance and not from
  // processed epochs.
  FilterTestAccess::Validity(*filter) |= kCxPlusValid;
  BaselineData& bl = data->baselines[0];
  bl.valid = 1;
  bl.remoteFirstState = 0;
  bl.firstAmbState = 7;
  data->week = kWeek;

  // The engine's default KAR settings; the L1 and dual cubes of 0.8 m and
  // 1.6 m.
  ProcSettings& k = *settings;
  k.karEpochFilter = 1.0;
  k.karMaxTime = 30.0;
  k.karEpochSize[0] = 30;
  k.karEpochSize[1] = 5;
  k.karRmsKeepTol = 0.2;
  k.karMinTime[0] = 8.0f;
  k.karMinTime[1] = 2.0f;
  k.karMinAdd = 2.0;
  k.karMaxDop = 7.0f;
  k.karCube[0] = 0.8f;
  k.karCube[1] = 1.6f;
  k.karL2Noise[0] = k.karL2Noise[1] = kCfgKarL2NoiseHigh;
  k.karIonoDist = 15000.0;
  KarTestAccess::Data(*kar) = data.get();
  KarTestAccess::Filter(*kar) = filter.get();
  const std::int32_t dual = o.dual ? 1 : 0;
  if (kar->Allocate(kKarModeBuffered, dual, dual, kKarIntersectionLimit) != 0) {
    error = kar->failure.text;
    return 1;
  }
  return 0;
}

// The remote moves in a straight line in the plane tangent to the ellipsoid at the master. At t =
// 100 s it is 2400 + 300 = 2700 m east and 1800 + 400 = 2200 m north.
void MovingSky::TrueRemote(double t, double out[3]) const {
  // East and north at the master.
  const double east[3] = {-std::sin(kMasterLon), std::cos(kMasterLon), 0.0};
  // Up cross east; both are unit vectors at right angles, so north needs no scaling.
  const double north[3] = {up_[1] * east[2] - up_[2] * east[1], up_[2] * east[0] - up_[0] * east[2],
                           up_[0] * east[1] - up_[1] * east[0]};
  const double e = kRemoteStart[0] + kRemoteVelocity[0] * t;
  const double n = kRemoteStart[1] + kRemoteVelocity[1] * t;
  for (int c = 0; c < 3; ++c) out[c] = master_[c] + e * east[c] + n * north[c];
}

// The true position plus a sine on each earth-centred axis. No axis is off by more than
// `floatError`, and the differing periods keep the direction of the error changing.
void MovingSky::FloatPosition(double t, double out[3]) const {
  TrueRemote(t, out);
  for (int c = 0; c < 3; ++c)
    out[c] += options.floatError * std::sin(2.0 * kPi * t / kFloatPeriod[c] + floatPhase_[c]);
}

void MovingSky::SatellitePosition(std::int32_t prn, double t, double out[3]) const {
  OrbitPosition(prn - 1, kOrbitStart + t, out);
}

// Writes the whole state of one epoch, replacing the previous one. Every call draws fresh carrier
// noise, so repeating a time does not repeat its carriers.
void MovingSky::SetEpoch(double t) {
  data->epochTime = kStartTime + t;
  data->correctedTime = data->epochTime;
  BaselineData& bl = data->baselines[0];
  StationData* stations[2] = {bl.master, bl.remote};
  double remote[3], before[3], after[3];
  TrueRemote(t, remote);
  // Positions half a second either side span exactly 1 s, so their difference in metres is the
  // velocity in m/s. The satellites below are treated the same way.
  TrueRemote(t - 0.5, before);
  TrueRemote(t + 0.5, after);
  for (int c = 0; c < 3; ++c) {
    bl.master->pos->ecef[c] = master_[c];
    bl.master->pos->velocity[c] = 0.0;
    bl.remote->pos->velocity[c] = after[c] - before[c];
  }
  // The data set gets the disturbed position, while `truth` keeps the real one for the ranges and
  // elevations.
  FloatPosition(t, bl.remote->pos->ecef);
  bl.master->pos->positionSet = bl.remote->pos->positionSet = 1;
  const double* truth[2] = {master_, remote};

  bl.satCount = kSkySats;
  for (std::int32_t s = 0; s < kSkySats; ++s) {
    const std::int32_t prn = prns[s];
    bl.prns[s] = prn;
    double sat[3], sat0[3], sat1[3];
    SatellitePosition(prn, t, sat);
    SatellitePosition(prn, t - 0.5, sat0);
    SatellitePosition(prn, t + 0.5, sat1);
    for (std::int32_t st = 0; st < 2; ++st) {
      SatComp& comp = stations[st]->comp[prn];
      comp.prn = prn;
      comp.computed = 1;
      // The master's vertical also serves the remote; 3 km apart, the two differ by only about
      // 0.03 degrees.
      comp.elevation = Elevation(truth[st], up_, sat);
      for (int c = 0; c < 3; ++c) {
        comp.position[c] = sat[c];
        comp.velocity[c] = sat1[c] - sat0[c];
      }
      // Both stations use the same satellite position and no atmosphere is added, so the double
      // differences hold only geometry, integers and noise.
      const double range = Distance(truth[st], sat) + kClock[st][0] + kClock[st][1] * t;
      SatObs& obs = stations[st]->obs[prn];
      obs.prn = prn;
      // The phase falls as the range grows. The noise is given in metres, hence the division by
      // the wavelength.
      obs.l1Carrier =
          -range / kL1 + stationN1_[st][s] + options.carrierNoise * normal_(random_) / kL1;
      obs.l2Carrier =
          -range / kL2 + stationN2_[st][s] + options.carrierNoise * normal_(random_) / kL2;
    }
    bl.dd[prn].l1SlipCount = 0;
    bl.dd[prn].l2SlipCount = 0;
  }
}

// Starts the buffer with the epoch at 0 s, then passes one epoch per second up to the last whole
// second of the span.
std::int32_t MovingSky::FillBuffer() {
  const std::int32_t dual = options.dual ? 1 : 0;
  SetEpoch(0.0);
  double p[3];
  FloatPosition(0.0, p);
  if (kar->StartBuffer(0, dual, p) != 0) {
    error = std::string("StartBuffer: ") + kar->failure.text;
    return 1;
  }
  // Every call only buffers: the next search lies beyond the span.
  KarTestAccess::SearchInterval(*kar) = options.spanSeconds + 1.0;
  const auto epochs = static_cast<std::int32_t>(std::floor(options.spanSeconds));
  for (std::int32_t i = 1; i <= epochs; ++i) {
    const double t = i;
    SetEpoch(t);
    FloatPosition(t, p);
    const std::int32_t r = kar->ProcessKarEpoch(0, p);
    // Here 2 is the only result accepted; anything else ends the fill with the second and the code
    // in `error`.
    if (r != 2) {
      char text[64];
      std::snprintf(text, sizeof text, "ProcessKarEpoch at %d s: %d, ", i, r);
      error = text + std::string(kar->failure.text);
      return 1;
    }
  }
  return 0;
}

// Searches around the remote position stored with the newest epoch, then updates the intersections
// found. Returns 1 on an empty buffer, otherwise the search's code if it is not zero, or else that
// of the update.
std::int32_t MovingSky::SearchAndUpdate() {
  KarBaseline& block = KarTestAccess::Baselines(*kar)[0];
  if (block.epochsBuffered < 1) return 1;
  OtfEpoch& newest = block.epochs[block.epochsBuffered - 1];
  std::int32_t list[kMaxChannels] = {};
  // The PRN list is read from the live baseline, which still holds the last epoch written by
  // FillBuffer.
  const std::int32_t n = GetKarPrns(*block.baseline, list, block.dualFlag);
  const std::int32_t r =
      kar->RunSearch(block, newest, kCfgKarL2NoiseHigh, newest.remotePos, prns[0], n, list);
  if (r != 0) return r;
  return kar->UpdateIntersections(block, kCfgKarL2NoiseHigh, prns[0], n, list);
}

// With single differences of 50 for the satellite and 20 for the base, the double difference is 30
// and the result is -30. The base itself gives 0, as does a PRN that was not selected.
std::int32_t MovingSky::TrueN1(std::int32_t prn) const {
  const std::int32_t s = Slot(prn);
  if (s < 0) return 0;
  // Single differences remote - master; KAR holds minus their DD.
  return -((stationN1_[1][s] - stationN1_[0][s]) - (stationN1_[1][0] - stationN1_[0][0]));
}

std::int32_t MovingSky::TrueN2(std::int32_t prn) const {
  const std::int32_t s = Slot(prn);
  if (s < 0) return 0;
  return -((stationN2_[1][s] - stationN2_[0][s]) - (stationN2_[1][0] - stationN2_[0][0]));
}

// Takes entry 0 of the list as the best and compares its L1 integers only. Returns 1 if all of
// them match.
std::int32_t MovingSky::BestIsTruth() {
  const KarBaseline& block = KarTestAccess::Baselines(*kar)[0];
  char text[160];
  // TrueN1 is relative to `prns[0]`, so the integers can be compared only if the search used that
  // base; a solution over fewer satellites is also refused.
  if (block.intersectionCount < 1 || block.prnCount != kSkySats - 1 || block.basePrn != prns[0]) {
    std::snprintf(text, sizeof text, "%d intersections over %d satellites, base %d",
                  block.intersectionCount, block.prnCount, block.basePrn);
    error = text;
    return 0;
  }
  const KarIntersection& best = block.intersections[0];
  for (std::int32_t k = 0; k < block.prnCount; ++k) {
    const std::int32_t prn = block.prns[k];
    if (best.n1[k] != TrueN1(prn)) {
      std::snprintf(text, sizeof text, "PRN %d: best %d, truth %d (best RMS %.4f of %d)", prn,
                    best.n1[k], TrueN1(prn), best.rms, block.intersectionCount);
      error = text;
      return 0;
    }
  }
  return 1;
}

}  // namespace kar_sky

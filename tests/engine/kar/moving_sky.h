// A moving sky for the KAR search over a buffered attempt: eight GPS
// satellites on circular orbits (half a sidereal day, 55 degrees, the
// earth turning under them), a master near 47 N 8 E and a remote driving
// at about 5 m/s some 3 km away. Each epoch's carriers are formed from the
// true geometry, chosen single-difference integers, a receiver clock per
// station and white noise of 2 mm per carrier (phase = -(range + clock) /
// wavelength + N); the float position handed to KAR is the true remote with
// a slowly wandering error of a few centimetres. The epochs go into KAR's
// buffer through StartBuffer and ProcessKarEpoch at 1 Hz, as in a run, and
// the truth keeps KAR's integers (DD against the base in KAR's sign) for
// the checks. Shared by the KAR search benchmark and its test; it needs no
// test framework.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/settings/proc_settings.h"

namespace kar_sky {

constexpr std::int32_t kSkySats = 8;  // GPS satellites of the baseline, base included

struct SkyOptions {
  std::uint32_t seed = 1;       // integers, noise and the float error's phases
  bool dual = false;            // an attempt with L2 (widelane search, HIGH model)
  double carrierNoise = 0.002;  // m, one sigma of every undifferenced carrier
  double spanSeconds = 480.0;   // s, buffered epochs at 1 Hz from 0 to the span
  double floatError = 0.05;     // m, amplitude of the float position's error per axis
};

class MovingSky {
 public:
  // Data set, filter and KAR object for one baseline (the engine's default
  // KAR settings, KAR_CUBE 0.8 m and 1.6 m), the satellites chosen among a
  // 30-satellite constellation: the eight highest that stay above 15
  // degrees over the span, the highest at the start the base. 0, or 1 with
  // the reason in `error`.
  std::int32_t Build(const SkyOptions& options);

  // The data set at `t` s after the start: satellite positions, velocities
  // and elevations at both stations, the stations' positions (the remote's
  // the float position), the carriers and the epoch time.
  void SetEpoch(double t);

  // StartBuffer at 0 s, then ProcessKarEpoch every second to the span; the
  // search interval is set beyond the span so that every call only buffers
  // (answer 2). 0, or 1 with the reason in `error`.
  std::int32_t FillBuffer();

  // The driver's search at the newest buffered epoch (RunSearch over the
  // usable satellites around the float position, the HIGH model of the
  // default KAR_L2_NOISE) and the update through the older buffered epochs
  // (UpdateIntersections). 0, or the first non-zero answer with the reason
  // in the run's failure record.
  std::int32_t SearchAndUpdate();

  // 1 when the best intersection holds the truth's L1 integers over the
  // seven satellites besides the base, else 0 with the reason in `error`.
  std::int32_t BestIsTruth();

  // KAR's true integers of `prn` against the base: L1, L2, widelane.
  std::int32_t TrueN1(std::int32_t prn) const;
  std::int32_t TrueN2(std::int32_t prn) const;
  std::int32_t TrueWidelane(std::int32_t prn) const { return TrueN1(prn) - TrueN2(prn); }
  // The true remote and the float position at `t` s (m, earth-centred).
  void TrueRemote(double t, double out[3]) const;
  void FloatPosition(double t, double out[3]) const;
  // Satellite `prn`'s position at `t` s (m, earth-centred).
  void SatellitePosition(std::int32_t prn, double t, double out[3]) const;

  static constexpr double kStartTime = 302400.0;  // s of week of the first epoch
  static constexpr std::int32_t kWeek = 2400;

  SkyOptions options;
  std::int32_t prns[kSkySats] = {};  // base first
  FailureRecord failure;
  std::unique_ptr<CDataSet> data = std::make_unique<CDataSet>(failure);
  std::unique_ptr<ProcSettings> settings = std::make_unique<ProcSettings>();
  std::unique_ptr<CKalmanFilter> filter = std::make_unique<CKalmanFilter>(*settings, failure);
  std::unique_ptr<CKar> kar = std::make_unique<CKar>(*settings, failure);
  std::string error;

  MovingSky() = default;
  ~MovingSky();
  MovingSky(const MovingSky&) = delete;
  MovingSky& operator=(const MovingSky&) = delete;

 private:
  std::int32_t Slot(std::int32_t prn) const;  // index into prns, -1 when absent

  double master_[3] = {};  // m, earth-centred
  double up_[3] = {};      // the master's ellipsoid normal
  // Integers of the carriers of each satellite (index into prns) at the
  // master [0] and the remote [1], L1 and L2 cycles.
  std::int32_t stationN1_[2][kSkySats] = {};
  std::int32_t stationN2_[2][kSkySats] = {};
  double floatPhase_[3] = {};  // rad, phases of the float error per axis
  std::mt19937 random_;
  std::normal_distribution<double> normal_;
  bool allocated_ = false;
};

}  // namespace kar_sky

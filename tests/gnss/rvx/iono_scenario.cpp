/*
 * Simulates dual-frequency channels from a sine-plus-slope L1 delay and writes them to a temporary
 * RVX file. Each channel combines a linearly growing range, that delay and seeded code noise;
 * channels are gathered into epoch records. A caller can build all epochs, alter selected channels
 * and write them, or stream the unaltered scenario one epoch at a time. Both routes draw noise in
 * the same order, so a given seed yields the same data.
 */
#include "tests/gnss/rvx/iono_scenario.h"

#include <cmath>

#include "gnss/core/constants.h"

namespace iono_test {

namespace {

constexpr double kLambda1 = kSpeedOfLight / kGpsL1Freq;                           // m
constexpr double kLambda2 = kSpeedOfLight / kGpsL2Freq;                           // m
constexpr double kGamma = (kGpsL1Freq / kGpsL2Freq) * (kGpsL1Freq / kGpsL2Freq);  // I2 / I1
constexpr double kRangeStart = 2.2e7;  // m, geometric range at the first epoch
constexpr double kRangeRate = 350.0;   // m/s

RvxWriterHeader Header() {
  RvxWriterHeader h;
  h.generation = RvxGeneration::kNew;
  h.receiverType = 3;
  h.receiverName = "IONO SIM";
  return h;
}

}  // namespace

double L1Delay(const IonoSat& sat, double elapsed) {
  return sat.mean + sat.amplitude * std::sin(2.0 * kPi * elapsed / sat.period) +
         sat.slope * elapsed;
}

double EpochTime(const IonoScenario& s, int k) {
  // The wrap restarts the time at 0: a start 300 s before the week's end with 1-s epochs gives 0
  // at k = 300.
  return std::fmod(s.t0 + k * s.interval, kSecondsPerWeek);
}

std::uint32_t EpochMs(const IonoScenario& s, int k) {
  // The added half millisecond turns truncation into rounding: 0.9999999 s gives 1000 ms, not 999.
  return static_cast<std::uint32_t>((EpochTime(s, k) + 0.0005) * 1000.0);
}

double CarrierChange(double d1, double d2) {
  return (d1 * kLambda1 - d2 * kLambda2) / (kGamma - 1.0);
}

RvxWriterChannel MakeChannel(const IonoScenario& s, const IonoSat& sat, int k, std::mt19937& rng) {
  std::normal_distribution<double> noise(0.0, 1.0);
  const double elapsed = k * s.interval;
  const double rho = kRangeStart + sat.prn * 1000.0 + kRangeRate * elapsed;
  const double i1 = L1Delay(sat, elapsed);
  const double i2 = i1 * kGamma;
  // Two draws are made per channel even with a zero sigma, so changing one satellite's noise level
  // leaves the others' noise unchanged.
  const double c1 = rho + i1 + sat.code_sigma * noise(rng);
  const double p2 = rho + i2 + sat.code_sigma * noise(rng);
  // The delay enters with the opposite sign to the code's, and the phase falls as the range grows.
  const double l1 = -(rho - i1) / kLambda1 + sat.n1;
  const double l2 = -(rho - i2) / kLambda2 + sat.n2;
  const double lock = elapsed - sat.lock_start;
  RvxWriterChannel c;
  c.prn = sat.prn;
  SetRvxL1(c, c1, l1, -kRangeRate / kLambda1, lock, 45.0);
  SetRvxL2(c, c1, p2, l2, lock, 40.0);
  return c;
}

RvxWriterEpoch MakeEpoch(const IonoScenario& s, int k) {
  RvxWriterEpoch e;
  e.flags = kRvxPositionValid;
  e.latitude = 60.17;
  e.longitude = 24.94;
  e.height = 30.0f;
  e.rcvTime = EpochTime(s, k);
  e.rawRcvTime = e.rcvTime;
  e.correctedTime = e.rcvTime;
  e.secondBlocks = true;
  return e;
}

std::vector<RvxWriterEpoch> MakeEpochs(const IonoScenario& s) {
  std::mt19937 rng(s.seed);
  std::vector<RvxWriterEpoch> epochs;
  epochs.reserve(static_cast<std::size_t>(s.epochs));
  for (int k = 0; k < s.epochs; ++k) {
    RvxWriterEpoch e = MakeEpoch(s, k);
    // Channels keep the order of s.sats, so callers may pick them by index.
    for (const IonoSat& sat : s.sats) e.channels.push_back(MakeChannel(s, sat, k, rng));
    epochs.push_back(e);
  }
  return epochs;
}

void ForChannel(std::vector<RvxWriterEpoch>& epochs, int prn, int from, int to,
                const std::function<void(RvxWriterChannel&, int)>& fn) {
  // The size check lets a huge `to` mean "up to the last epoch"; `from` must not be negative.
  for (int k = from; k < to && k < static_cast<int>(epochs.size()); ++k) {
    for (RvxWriterChannel& c : epochs[static_cast<std::size_t>(k)].channels) {
      if (c.prn == prn) fn(c, k);
    }
  }
}

bool IonoFile::Write(const std::vector<RvxWriterEpoch>& epochs) {
  // The path is created once and then reused, so a later write replaces the file under the same
  // name.
  if (file_.Path().empty() && !file_.Create("iono_", ".rvx")) return false;
  return WriteRvxFile(file_.Path(), Header(), epochs);
}

bool IonoFile::Stream(const IonoScenario& s) {
  if (file_.Path().empty() && !file_.Create("iono_", ".rvx")) return false;
  RvxWriter w;
  if (!w.Open(file_.Path(), Header())) return false;
  // Seed and loop order must match MakeEpochs for both to give equal data.
  std::mt19937 rng(s.seed);
  for (int k = 0; k < s.epochs; ++k) {
    RvxWriterEpoch e = MakeEpoch(s, k);
    for (const IonoSat& sat : s.sats) e.channels.push_back(MakeChannel(s, sat, k, rng));
    if (!w.WriteEpoch(e)) return false;
  }
  return w.Close();
}

}  // namespace iono_test

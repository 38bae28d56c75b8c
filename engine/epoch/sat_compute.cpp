// ComputeAllSatInfo, ComputeSatInfo and ApplyObsCorrections: satellite
// clock, position and look angles per station and PRN, and the corrections
// of the antenna and the L2 offset.
#include "engine/epoch/sat_compute.h"

#include <cmath>
#include <cstdarg>

#include "engine/dataset/station_services.h"
#include "engine/epoch/receiver_frame.h"
#include "gnss/antenna/antenna_carrier.h"
#include "gnss/core/error_text.h"
#include "gnss/core/last_error.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/ephem/satellite_orbit.h"

namespace {

// Texts of the satellite computations.
constexpr const char* kPrnOutOfRange = "PRN %d out of range";
constexpr const char* kNoEphemeris = "Ephemeris not available for PRN %d";
constexpr const char* kNoClock = "Unable to compute satellite clock correction for PRN %d";
constexpr const char* kMissingPosition =
    "Internal error: Missing coordinate value in satellite computations";
constexpr const char* kNullReader = "NULL RVX PTR";
constexpr const char* kNoOrbit = "Unable to compute orbit position for PRN %d";
constexpr const char* kDatumFailure =
    "Failure to apply datum correction '%s' to satellite position on PRN %d";

// A position record is carried along its velocity over less than this and
// less than kPositionIntervals data intervals; the previous satellite
// position is carried over less than this and kRangeIntervals intervals.
constexpr double kMaxCarry = 60.0;  // s
constexpr double kPositionIntervals = 8.0;
constexpr double kRangeIntervals = 3.0;
// Range guess of the light-time loop when neither a recent position nor a
// code is at hand: a mid-sky GPS distance; the loop converges from it.
constexpr double kDefaultRangeGuess = 22484434.35;  // m
// Week of the datum conversion's rotation rates for a GLONASS satellite of a
// station without any GPS ephemeris.
constexpr std::int32_t kDefaultConversionWeek = 1200;

// The receiver position the satellite is seen from at time t (see
// ComputeSatInfo); *dtp receives t - the record's time.
void ReceiverAt(const CDataSet& data, const ProcSettings& s, const StationData& station, double t,
                double receiver[3], double* dtp) {
  const StationPosRecord& p = *station.pos;
  *dtp = t - p.time;
  if (p.positionSet == 0) {
    const double* m = data.masterCount > 0 ? data.masters[0].pos->ecef : p.ecef;
    for (int i = 0; i < 3; ++i) receiver[i] = m[i];
    return;
  }
  const double interval = std::fabs(s.dataInterval);
  const bool carry = std::fabs(*dtp) < kMaxCarry && std::fabs(*dtp) < kPositionIntervals * interval;
  for (int i = 0; i < 3; ++i) receiver[i] = p.ecef[i] + (carry ? *dtp * p.velocity[i] : 0.0);
}

// The week a datum conversion takes for the PRN's position: its GPS record's,
// for GLONASS the first GPS satellite's of the station's list.
std::int32_t ConversionWeek(const StationData& station, const SatObs& obs) {
  if (obs.gpsEph != nullptr) return obs.gpsEph->week;
  for (int i = 0; i < kMaxChannels && station.prnList[i] != 0; ++i) {
    const std::int32_t p = station.prnList[i];
    if (p >= 1 && p <= kMaxGpsPrn && station.obs[p].gpsEph != nullptr)
      return station.obs[p].gpsEph->week;
  }
  return kDefaultConversionWeek;
}

// The frame's receiver, dtp and geodetic point at time t: those it holds for
// t, else formed anew (and the rest of the frame cleared). Neither the
// position records nor the settings change while an epoch is computed, so
// a frame of the same t holds what ReceiverAt and the conversion would give.
void FrameAt(CDataSet& data, const ProcSettings& s, const StationData& station, double t,
             ReceiverFrame& frame) {
  // Every computation without a set position says so, whether it forms the
  // frame or not.
  if (station.pos->positionSet == 0) data.log.Log(kMissingPosition);
  if (frame.set && frame.time == t) return;
  ReceiverAt(data, s, station, t, frame.receiver, &frame.dtp);
  const DatumRecord* datum = s.datum != nullptr ? s.datum : data.datums.GetWgs84Datum();
  frame.point = GeodeticPoint{0.0, 0.0, 0.0f};
  DatumEcefToGeodetic(frame.receiver[0], frame.receiver[1], frame.receiver[2], &frame.point, datum);
  SetElevAzimuthFrame(frame.point.latitude, frame.point.longitude, &frame.look);
  frame.set = true;
  frame.time = t;
  frame.pointEcefSet = false;
  frame.meteoSet = false;
}

// The range that starts the light-time loop from the satellite's previous
// position carried to t, when that position is recent (dtp: t less the
// station's position record time); 0 when it is not.
double CarriedRange(const ProcSettings& s, const SatComp& comp, double t, const double receiver[3],
                    double dtp) {
  const double interval = std::fabs(s.dataInterval);
  if (comp.computed != 0 && std::fabs(t - comp.time) < kMaxCarry && std::fabs(dtp) < kMaxCarry &&
      std::fabs(dtp) < kRangeIntervals * interval) {
    return ExtrapolatedRange(t - comp.time, receiver, comp.position, comp.velocity);
  }
  return 0.0;
}

// The station's GLONASS positions of the epoch solved together ahead of the
// satellites' own computations (CEphemeris::PrepareGlnPositions), from the
// receiver and range guess each will hand GetSatPos: the receiver as its
// frame forms it and the range carried from its previous position, else
// from its code and clock (a satellite whose clock lookup would search or
// report is left to its own computation).
void PrepareGlonass(CDataSet& data, const ProcSettings& s, const StationData& station) {
  CEphemeris::GlnPositionRequest requests[kMaxChannels];
  std::int32_t count = 0;
  for (int i = 0; i < kMaxChannels && station.prnList[i] != 0; ++i) {
    const std::int32_t prn = station.prnList[i];
    if (prn < kFirstGlonassPrn || prn > kMaxPrn || station.obs[prn].glnEph == nullptr) continue;
    CEphemeris::GlnPositionRequest& q = requests[count];
    const double t = station.obs[prn].epochTime;
    double dtp = 0.0;
    ReceiverAt(data, s, station, t, q.receiver, &dtp);
    q.range_guess = CarriedRange(s, station.comp[prn], t, q.receiver, dtp);
    if (q.range_guess == 0.0) {
      double clock = 0.0;
      if (station.reader == nullptr || !station.reader->IsReady() ||
          !data.ephemeris.PeekGlnClock(prn, t, &clock))
        continue;
      q.range_guess = CorrectedPseudorange(*station.reader, prn, nullptr, nullptr, clock);
      if (q.range_guess == 0.0) q.range_guess = kDefaultRangeGuess;
    }
    q.slot = prn;
    q.time = t;
    ++count;
  }
  data.ephemeris.PrepareGlnPositions(requests, count);
}

// ComputeSatInfo on the station's frame of the epoch.
int ComputeSatInfoIn(EngineContext& ctx, StationData& station, std::int32_t prn, std::int32_t block,
                     ReceiverFrame& frame);

// The text into the last-error text; 1.
__attribute__((format(printf, 1, 2))) int Fail(const char* fmt, ...) {
  char text[kLastErrorSize];
  std::va_list args;
  va_start(args, fmt);
  VFormatErrorText(text, sizeof text, fmt, args);
  va_end(args);
  SetLastErrorText(text);
  return 1;
}

}  // namespace

void ComputeAllSatInfo(EngineContext& ctx) {
  ForEachStation(ctx.dataSet, [&ctx](StationData& station) {
    // A station without this epoch still holds an epoch that was computed
    // (and corrected) before, or none at all.
    if (station.epochPresent == 0) return;
    PrepareGlonass(ctx.dataSet, ctx.settings, station);
    ReceiverFrame frame;
    for (int i = 0; i < kMaxChannels && station.prnList[i] != 0; ++i) {
      const std::int32_t prn = station.prnList[i];
      if (prn < 1 || prn > kMaxPrn) continue;
      SatObs& obs = station.obs[prn];
      const bool linked = prn <= kMaxGpsPrn ? obs.gpsEph != nullptr : obs.glnEph != nullptr;
      if (!linked) continue;
      if (ComputeSatInfoIn(ctx, station, prn, kCurrentBlock, frame) == 0) continue;
      ctx.dataSet.log.Log(GetLastErrorText());
      if (prn <= kMaxGpsPrn) {
        obs.gpsEph = nullptr;
      } else {
        obs.glnEph = nullptr;
      }
      station.comp[prn].computed = 0;
    }
  });
}

int ComputeSatInfo(EngineContext& ctx, StationData& station, std::int32_t prn, std::int32_t block) {
  ReceiverFrame frame;
  return ComputeSatInfoIn(ctx, station, prn, block, frame);
}

namespace {

int ComputeSatInfoIn(EngineContext& ctx, StationData& station, std::int32_t prn, std::int32_t block,
                     ReceiverFrame& frame) {
  if (prn < 0 || prn > kMaxPrn) return Fail(kPrnOutOfRange, prn);
  CDataSet& data = ctx.dataSet;
  const ProcSettings& s = ctx.settings;
  const bool current = block == kCurrentBlock;
  SatObs& obs = current ? station.obs[prn] : station.obsPrev[prn];
  SatComp& comp = current ? station.comp[prn] : station.compPrev[prn];
  if (obs.gpsEph == nullptr && obs.glnEph == nullptr) return Fail(kNoEphemeris, prn);

  const double t = obs.epochTime;
  double clock = 0.0;
  if (data.ephemeris.GetSatClock(prn, t, &clock) != 0) return Fail(kNoClock, prn);
  obs.satClock = clock;

  FrameAt(data, s, station, t, frame);
  const double* receiver = frame.receiver;
  const double dtp = frame.dtp;

  // The range only starts the light-time loop: the previous position carried
  // to t when it is recent, else the code.
  double range = CarriedRange(s, comp, t, receiver, dtp);
  if (station.reader == nullptr) return Fail("%s", kNullReader);
  if (range == 0.0) range = CorrectedPseudorange(*station.reader, prn, nullptr, nullptr, clock);
  if (range == 0.0) range = kDefaultRangeGuess;

  // t is the receive time in GPS time: the loop goes back by the travel time
  // alone. The satellite clock only dates the signal in the satellite's own
  // time and does not move the satellite.
  double position[3];
  double velocity[3];
  if (data.ephemeris.GetSatPos(prn, t, 1, range, receiver, position, velocity) != 0)
    return Fail(kNoOrbit, prn);

  const ConvertRecord* conversion = s.datumConversion;
  if (s.notWgs84 != 0 && conversion != nullptr) {
    double converted[3];
    if (data.datums.ConvertEcef(position, converted, ConversionWeek(station, obs), conversion) !=
        0) {
      return Fail(kDatumFailure,
                  conversion->direction != 0 ? conversion->reverse_name : conversion->forward_name,
                  prn);
    }
    for (int i = 0; i < 3; ++i) position[i] = converted[i];
  }
  for (int i = 0; i < 3; ++i) {
    comp.position[i] = position[i];
    comp.velocity[i] = velocity[i];
  }
  comp.time = t;
  comp.prn = prn;
  comp.computed = 1;
  comp.ephRef = obs.gpsEph != nullptr ? obs.gpsEph->toe : obs.glnEph->tod;

  ComputeElevAzimuth(receiver, frame.look, comp.position, &comp.elevation, &comp.azimuth);

  // The previous block's observations were corrected when they were current.
  if (current) {
    ComputeAtmosCorrection(ctx, station, prn, frame.point, &frame);
    ApplyObsCorrections(ctx, prn, station, obs, comp);
  }
  return 0;
}

}  // namespace

void ApplyObsCorrections(EngineContext& ctx, std::int32_t prn, StationData& station, SatObs& obs,
                         const SatComp& comp) {
  const CDataSet& data = ctx.dataSet;
  const ProcSettings& s = ctx.settings;
  const double l1Wavelength = GetL1Wavelength(data, prn);
  const double l2Wavelength = GetL2Wavelength(data, prn);
  // Code-only processing leaves the antenna's pattern alone.
  const CarrierAntenna antenna{station.antenna, station.l2Offset,
                               s.codeOnly == 0 ? s.antennaModel : 0};
  CorrectCarriersForAntenna(antenna, comp.elevation, l1Wavelength, l2Wavelength, &obs.l1Carrier,
                            &obs.l2Carrier);

  if (obs.ionoFreePresent != 0) {
    obs.ionoFreeCarrier =
        (GetIonoFreeWavelength(data, prn) / l1Wavelength) *
        (obs.l1Carrier - (GetL2Freq(data, prn) / GetL1Freq(data, prn)) * obs.l2Carrier);
  }
}

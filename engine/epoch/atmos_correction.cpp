// ComputeAtmosCorrection: the tropospheric and ionospheric delays of one
// satellite at one station, taken out of its observations in place, and the
// atmosphere file's line of the computation.
#include <cmath>
#include <cstdio>

#include "engine/dataset/station_services.h"
#include "engine/epoch/receiver_frame.h"
#include "engine/epoch/sat_compute.h"
#include "engine/filter/filter_tuning.h"
#include "engine/settings/cfg_codes.h"
#include "gnss/core/error_text.h"
#include "gnss/core/last_error.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/rvx/rvx_iono.h"
#include "gnss/time/calendar.h"
#include "gnss/tropo/saastamoinen.h"
#include "gnss/tropo/tropo_model.h"
#include "gnss/tropo/tropo_record.h"
#include "platform/number_format.h"

namespace {

// Texts of the atmospheric corrections.
constexpr const char* kTropoConditions =
    "%sTropospheric conditions for %s at %.1lf m elevation are: Pressure %.1lf mbar, "
    "Temperature %.1lf C, WV %.1lf mbar";
constexpr const char* kVerbosePrefix = "### ";
constexpr const char* kLargeIono =
    "Large ionospheric correction on PRN %d not applied [Correction %.2lf m]";
constexpr const char* kAuroralBand =
    "Internal error: Missing auroral coefficient for Prn %d, Hgt %.3lf km";
constexpr const char* kAtmosLine =
    "%s,%02d,%09.2lf,%d,%d,%.10lf,%.10lf,%.3lf,%.4lf,%.4lf,%.3lf,%.3lf,%.3lf,%.2lf,%.3lf,%.4lf,%."
    "3lf,%.3lf\n";

constexpr double kMaxTropoHeight = 35000.0;    // m: above it no troposphere is left to model
constexpr double kMaxIonoDelay = 500.0;        // m: a larger correction is a fault
constexpr double kIonoFreeHeight = 1050000.0;  // m: a receiver this high is above the ionosphere
// Between these heights part of the ionosphere lies below the receiver; the
// delay is applied whole and the missing scale factor reported.
constexpr double kAuroralLow = 60000.0;             // m
constexpr std::int32_t kTropoMessagePeriod = 2000;  // computations between verbose repeats
constexpr std::size_t kAtmosLineSize = 512;         // bytes of one atmosphere file line
constexpr double kMsRounding = 0.0005;              // s added before the time is cut to whole ms

// Meteorology at the receiver and the tropospheric delay.
struct Tropo {
  double pressure = 0.0;     // mbar
  double temperature = 0.0;  // K
  double vapour = 0.0;       // mbar, water-vapour pressure
  double delay = 0.0;        // m
};

// The Black and Eisner style mapping of the Hopfield dry and wet zenith
// terms, as the engine has always computed it (E in rad).
double BlackDelay(double e, const Tropo& m) {
  const double a = std::exp(-17.188733854 * e);
  const double k = ((m.temperature - kTropoModelKelvin) * 0.00015 + 0.076) * a + 0.833;
  const double c = (e * e + 0.00018277045186) * 0.00058486544597;
  const double c1 = std::cos(e) / (1.0 + (1.0 - k) * 0.006766661434625647);
  const double c2 = std::cos(e) / (1.0 + (1.0 - k) * 0.0017266363208287552);
  return (0.669073408 * m.pressure / m.temperature) * (1.0 / std::sqrt(1.0 - c1 * c1) - c) +
         (821.15 * m.vapour / (m.temperature * m.temperature)) *
             (1.0 / std::sqrt(1.0 - c2 * c2) - c);
}

// Saastamoinen's delay at latitude phi (rad), height h (m), elevation e
// (rad). The 1 / cos z mapping has no meaning at or below the horizon.
double SaasDelay(double phi, double h, double e, const Tropo& m) {
  if (e <= 0.0) return 0.0;
  const double z = kPi / 2.0 - e;
  const double tanZ = std::tan(z);
  return 0.002277 * (1.0 + 0.0026 * std::cos(2.0 * phi) + 2.8e-07 * h) / std::cos(z) *
             (m.pressure + (1255.0 / m.temperature + 0.05) * m.vapour -
              SaastamoinenB(h) * tanZ * tanZ) +
         SaastamoinenDeltaR(h, e);
}

// Whether the station's meteorology comes from its troposphere records (else
// from the standard atmosphere).
bool HasTropoRecords(const StationData& station) {
  return station.tropoCount > 0 && station.tropo != nullptr;
}

// The receiver's meteorology at its point at time t: its troposphere
// records, else the standard atmosphere of the date.
void MeteoValues(const CDataSet& data, const StationData& station, const GeodeticPoint& point,
                 double t, Tropo* m) {
  const double h = static_cast<double>(point.height);
  if (HasTropoRecords(station)) {
    MeteoAtHeight(h, &m->pressure, &m->temperature, &m->vapour, station.tropoCount, station.tropo);
    return;
  }
  std::int32_t mjd = 0;
  double fraction = 0.0;
  GpsToMjd(data.week, t, &mjd, &fraction);
  TropoRecord record;
  SetDefaultTropo(&record);
  StandardAtmosphere(&record.temperature, &record.pressure, &record.humidity,
                     point.latitude * kDegreesToRadians, h, mjd, fraction);
  // The standard atmosphere is the surface at the receiver: its record lies
  // at the receiver's height and is used whatever the count.
  record.height = h;
  record.gradient = kDefaultTropoGradient;
  record.flag = kTropoRecordAlwaysUse;
  MeteoAtHeight(h, &m->pressure, &m->temperature, &m->vapour, 1, &record);
}

// The meteorology of MeteoValues, the frame's when it holds it (the same
// point and time), and the standard atmosphere's conditions message.
void Meteorology(EngineContext& ctx, StationData& station, const GeodeticPoint& point, double t,
                 ReceiverFrame* frame, Tropo* m) {
  const CDataSet& data = ctx.dataSet;
  if (frame != nullptr && frame->meteoSet) {
    m->pressure = frame->pressure;
    m->temperature = frame->temperature;
    m->vapour = frame->vapour;
  } else {
    MeteoValues(data, station, point, t, m);
    if (frame != nullptr) {
      frame->pressure = m->pressure;
      frame->temperature = m->temperature;
      frame->vapour = m->vapour;
      frame->meteoSet = true;
    }
  }
  if (HasTropoRecords(station)) return;

  const double h = static_cast<double>(point.height);
  const bool verbose = ctx.settings.verbose != 0;
  bool report = false;
  if (station.tropoMessages == 0) {
    if (data.epochsProcessed > 0) {
      report = true;
      station.tropoMessages = 1;
    }
  } else {
    report = verbose && station.kind == kStationRemote &&
             station.tropoMessages % kTropoMessagePeriod == 0;
    ++station.tropoMessages;
  }
  if (report) {
    char text[kLastErrorSize];
    FormatErrorText(text, kTropoConditions, verbose ? kVerbosePrefix : "", station.displayName, h,
                    m->pressure, m->temperature - kTropoModelKelvin, m->vapour);
    data.log.Log(text);
  }
}

// The ionospheric correction (m, to be added to the code) of the PRN, or
// false when no model gives one; *carrier tells whether it belongs to the L1
// carrier as well.
bool IonoCorrection(EngineContext& ctx, StationData& station, std::int32_t prn,
                    const GeodeticPoint& point, const SatObs& obs, const SatComp& comp,
                    ReceiverFrame* frame, double* correction, bool* carrier) {
  CDataSet& data = ctx.dataSet;
  const ProcSettings& s = ctx.settings;
  // The maps and the broadcast model give the delay on GPS L1; a GLONASS
  // signal of its own frequency is delayed by the inverse square of it.
  const double ratio = kGpsL1Freq / GetL1Freq(data, prn);
  const double scale = ratio * ratio;
  if (s.sfIonoMode == kSfIonoModeIonex && data.ionex != nullptr) {
    double own[3];
    double* receiver = frame != nullptr ? frame->pointEcef : own;
    if (frame == nullptr || !frame->pointEcefSet) {
      const DatumRecord* datum = s.datum != nullptr ? s.datum : data.datums.GetWgs84Datum();
      DatumGeodeticToEcef(point, &receiver[0], &receiver[1], &receiver[2], datum);
      if (frame != nullptr) frame->pointEcefSet = true;
    }
    const double full = static_cast<double>(data.week) * kSecondsPerWeek + obs.epochTime;
    *correction =
        -data.ionex->GetSlantDelay(full, kPi / 2.0 - comp.elevation, receiver, comp.position) *
        scale;
    *carrier = true;
    return true;
  }
  if (std::fabs(obs.code2) > kMinP2Code) {
    *carrier = false;
    if (s.caIonoCorr == kCfgCodeIonoRaw) {
      // C/A - P2 = I1 (1 - f1^2 / f2^2): the L1 delay, negated.
      const double f1 = GetL1Freq(data, prn);
      const double f2 = GetL2Freq(data, prn);
      *correction = (obs.caCode - obs.code2) * f2 * f2 / (f1 * f1 - f2 * f2);
      return true;
    }
    if (s.caIonoCorr == kCfgCodeIonoSmoothed && station.reader != nullptr) {
      // The reader's table is keyed by the epoch's time tag in whole ms.
      const double tag = station.epochTime >= 0.0 ? station.epochTime + kMsRounding : 0.0;
      const auto ms = static_cast<std::uint32_t>(tag * 1000.0);
      *correction =
          station.reader->GetIonoCorrection(prn, ms, s.direction != 0 ? 1 : 0, kIonoModeLevelled);
      return true;
    }
    return false;
  }
  if (s.sfIonoMode == kSfIonoModeBroadcast) {
    const std::uint32_t flags = data.ephemeris.IonTerms().flags;
    if ((flags & kIonHasAlpha) == 0 || (flags & kIonHasBeta) == 0) return false;
    double delay = 0.0;
    data.ephemeris.KlobucharDelay(point.latitude, point.longitude, obs.epochTime, comp.elevation,
                                  comp.azimuth, &delay);
    *correction = delay * scale;
    *carrier = true;
    return true;
  }
  return false;
}

// One line of the atmosphere file.
void WriteAtmosLine(const CDataSet& data, const StationData& station, std::int32_t prn,
                    const GeodeticPoint& point, const SatObs& obs, const SatComp& comp,
                    const Tropo& tropo, double iono) {
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  double seconds = 0.0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t year = 0;
  GpsToCalendar(data.week, obs.epochTime, &hour, &minute, &seconds, &month, &day, &year);
  char name[16];
  platform::FormatNumbers(name, sizeof name, "%c%d", station.kind == kStationMaster ? 'M' : 'R',
                          station.index + 1);
  char line[kAtmosLineSize];
  platform::FormatNumbers(line, sizeof line, kAtmosLine, name, prn, obs.epochTime, data.week,
                          DayOfYear(day, month, year), point.latitude, point.longitude,
                          static_cast<double>(point.height), comp.elevation * kRadiansToDegrees,
                          comp.azimuth * kRadiansToDegrees, comp.position[0], comp.position[1],
                          comp.position[2], tropo.temperature, tropo.pressure, tropo.vapour,
                          tropo.delay, iono);
  std::fputs(line, data.atmosFile);
}

}  // namespace

void ComputeAtmosCorrection(EngineContext& ctx, StationData& station, std::int32_t prn,
                            const GeodeticPoint& point) {
  ComputeAtmosCorrection(ctx, station, prn, point, nullptr);
}

void ComputeAtmosCorrection(EngineContext& ctx, StationData& station, std::int32_t prn,
                            const GeodeticPoint& point, ReceiverFrame* frame) {
  if (prn < 1 || prn > kMaxPrn) return;
  CDataSet& data = ctx.dataSet;
  const ProcSettings& s = ctx.settings;
  SatObs& obs = station.obs[prn];
  const SatComp& comp = station.comp[prn];
  const double e = comp.elevation;
  const double h = static_cast<double>(point.height);
  const double l1Wavelength = GetL1Wavelength(data, prn);

  Tropo tropo;
  const bool noPoint = point.latitude == 0.0 && point.longitude == 0.0;
  if (!noPoint && h <= kMaxTropoHeight && s.tropoModel != kCfgTropoOff) {
    Meteorology(ctx, station, point, obs.epochTime, frame, &tropo);
    if (s.tropoModel == kCfgTropoBlack) {
      tropo.delay = BlackDelay(e, tropo);
    } else if (s.tropoModel == kCfgTropoSaas) {
      tropo.delay = SaasDelay(point.latitude * kDegreesToRadians, h, e, tropo);
    }
    // Far below the horizon the mapping leaves its domain; no number is no
    // correction.
    if (!std::isfinite(tropo.delay)) tropo.delay = 0.0;
  }
  const double dTrop = tropo.delay;
  obs.caCode -= dTrop;
  if (std::fabs(obs.code2) > kMinP2Code) obs.code2 -= dTrop;
  obs.l1Carrier += dTrop / l1Wavelength;
  if (std::fabs(obs.l2Carrier) > kZeroL2Carrier)
    obs.l2Carrier += dTrop / GetL2Wavelength(data, prn);
  if (obs.ionoFreePresent != 0) obs.ionoFreeCarrier += dTrop / l1Wavelength;

  double dIono = 0.0;
  bool carrier = false;
  if (IonoCorrection(ctx, station, prn, point, obs, comp, frame, &dIono, &carrier)) {
    char text[kLastErrorSize];
    if (std::fabs(dIono) > kMaxIonoDelay) {
      FormatErrorText(text, kLargeIono, prn, dIono);
      data.log.Log(text);
    } else {
      if (h >= kIonoFreeHeight) {
        dIono = 0.0;
      } else if (h >= kAuroralLow) {
        FormatErrorText(text, kAuroralBand, prn, h / kMetresPerKilometre);
        data.log.Log(text);
      }
      obs.caCode += dIono;
      if (carrier) obs.l1Carrier += dIono / l1Wavelength;
    }
  }

  if (data.atmosFile != nullptr) WriteAtmosLine(data, station, prn, point, obs, comp, tropo, dIono);
}

/*
 * Start-up steps that settle antenna corrections, the ionospheric model and the baseline lengths,
 * plus a helper that recomputes a satellite for the previous epoch. The steps work on the run's
 * settings and data set and report their choices in the message log. Only a failed antenna
 * attachment is returned as an error by the steps; the model choice and the length check adjust
 * the data or warn. IONEX files, broadcast terms and station positions must be loaded before the
 * steps that look at them.
 */
#include "engine/session/startup_steps.h"

#include <cstring>

#include "engine/dataset/station_services.h"
#include "engine/epoch/sat_compute.h"
#include "engine/session/session_tuning.h"
#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/core/last_error.h"
#include "gnss/math/geodesy.h"

namespace {

// Texts of the steps.
constexpr const char* kAntennaOn = "Elevation based antenna corrections will be applied";
constexpr const char* kAntennaReverse = "  Note: Using REVERSE correction";
constexpr const char* kLoadingProfiles = "  Loading antenna profiles...";
constexpr const char* kReadProfiles = "    Read %d profiles";
constexpr const char* kFewProfiles = "  WARNING: Very few profiles loaded";
constexpr const char* kAntennaOff = "No elevation based antenna modeling used";
constexpr const char* kIonexIgnored =
    "IONEX model will be ignored for dual frequency ionospheric processing";
constexpr const char* kBroadcastIgnored =
    "Broadcast ICD-200 ionospheric model will be ignored for dual frequency ionospheric "
    "processing";
constexpr const char* kUsingIonex = "Using IONEX model for ionospheric correction";
constexpr const char* kUsingBroadcast = "Using broadcast ICD-200 model for ionospheric correction";
constexpr const char* kNoIonoModel =
    "WARNING: No ionospheric model preset--SF ionospheric correction disabled";
constexpr const char* kExtremelyLong =
    "WARNING!!! Extrememly long baseline detected on baseline %s, re-assigning remote position "
    "(to master pos.)";
constexpr const char* kVeryLong =
    "WARNING!!! Very long baseline detected on baseline %s, check master and remote input "
    "coordinates if processing fails";

bool HasIonex(const CDataSet& data) { return data.ionex != nullptr && data.ionex->FileCount() > 0; }

// The alpha and beta sets must both be present; one alone counts as no broadcast model.
bool HasBroadcastIono(const CDataSet& data) {
  const std::uint32_t flags = data.ephemeris.IonTerms().flags;
  return (flags & kIonHasAlpha) != 0 && (flags & kIonHasBeta) != 0;
}

}  // namespace

std::int32_t SetUpAntennas(EngineContext& ctx) {
  CDataSet& data = ctx.dataSet;
  // With the option off or no station counted, no profiles are loaded or attached and the step
  // still succeeds.
  if (ctx.settings.antennaModel == 0 || CountAntennaStations(data) == 0) {
    LogText(ctx, kAntennaOff);
    return 0;
  }
  LogText(ctx, kAntennaOn);
  if (ctx.settings.antennaModel < 0) LogText(ctx, kAntennaReverse);
  LogText(ctx, kLoadingProfiles);
  char directory[kHostTextSize];
  CopyHostText(directory, sizeof directory, ctx.config.programDir);
  data.antennas.SetDirectory(directory);
  data.antennas.Load(1);
  LogFormat(ctx, kReadProfiles, data.antennas.Count());
  // Too few profiles is only a warning; the start goes on to attach the stations.
  if (data.antennas.Count() < kFewAntennaProfiles) LogText(ctx, kFewProfiles);
  // Runs after the load, since attaching relies on the profiles. The first failure ends the step,
  // leaving later stations unattached.
  for (std::int32_t i = 0; i < data.masterCount; ++i) {
    if (AttachStationAntenna(data, data.masters[i]) != 0) return 1;
  }
  for (std::int32_t i = 0; i < data.remoteCount; ++i) {
    if (AttachStationAntenna(data, data.remotes[i]) != 0) return 1;
  }
  return 0;
}

void ChooseIonoModel(EngineContext& ctx) {
  ProcSettings& s = ctx.settings;
  const CDataSet& data = ctx.dataSet;
  // Dual-frequency ionospheric processing overrides the single-frequency model, so the mode is
  // cleared whatever the options asked for. The log names just one ignored model, IONEX before
  // broadcast.
  if (s.dualFrequency != 0 && s.ionoModel != 0) {
    s.sfIonoMode = 0;
    if (HasIonex(data)) {
      LogText(ctx, kIonexIgnored);
    } else if (HasBroadcastIono(data)) {
      LogText(ctx, kBroadcastIgnored);
    }
    return;
  }
  // Zero means no correction was requested and stays so. Another value is only a request: the data
  // decide the model, so a configured 2 without IONEX files becomes 1 when both broadcast sets are
  // present.
  if (s.sfIonoMode == 0) return;
  if (HasIonex(data)) {
    s.sfIonoMode = 2;
    LogText(ctx, kUsingIonex);
  } else if (HasBroadcastIono(data)) {
    s.sfIonoMode = 1;
    LogText(ctx, kUsingBroadcast);
  } else {
    s.sfIonoMode = 0;
    LogText(ctx, kNoIonoModel);
  }
}

void CheckBaselineLengths(EngineContext& ctx) {
  CDataSet& data = ctx.dataSet;
  const EllipsoidParams& e = ctx.settings.ellipsoid;
  for (std::int32_t i = 0; i < data.baselineCount; ++i) {
    BaselineData& bl = data.baselines[i];
    StationPosRecord& master = *bl.master->pos;
    StationPosRecord& remote = *bl.remote->pos;
    double azimuth12 = 0.0;
    double azimuth2 = 0.0;
    double distance = 0.0;
    if (GeodeticInverse(e.b, e.flattening, e.ep2, master.latitude * kDegreesToRadians,
                        master.longitude * kDegreesToRadians, remote.latitude * kDegreesToRadians,
                        remote.longitude * kDegreesToRadians, &azimuth12, &azimuth2,
                        &distance) == 0) {
      continue;  // no converged inverse (nearly antipodal): nothing to judge
    }
    // The longer limit is tested first, otherwise the shorter one would catch these baselines too.
    // At 6000 km the remote is moved to its master; at 2000 km it is only warned of. The geodetic
    // and ECEF coordinates are replaced together so that they keep agreeing. The write goes to the
    // station's own record, so a later baseline sharing it is measured from the new position.
    if (distance > kExtremelyLongBaseline) {
      remote.latitude = master.latitude;
      remote.longitude = master.longitude;
      remote.height = master.height;
      std::memcpy(remote.ecef, master.ecef, sizeof remote.ecef);
      LogFormat(ctx, kExtremelyLong, bl.name);
    } else if (distance > kVeryLongBaseline) {
      LogFormat(ctx, kVeryLong, bl.name);
    }
  }
}

std::int32_t RecomputePreviousSatellite(EngineContext* run, StationData& station,
                                        std::int32_t prn) {
  // The bounds are checked before prn indexes the observation arrays; kMaxPrn itself is accepted.
  if (run == nullptr || prn < 0 || prn > kMaxPrn) return 1;
  SatObs& previous = station.obsPrev[prn];
  // The previous block takes the current ephemeris pointers before the computation, so that both
  // epochs rest on the same ephemeris and a change of ephemeris between them adds no jump.
  previous.gpsEph = station.obs[prn].gpsEph;
  previous.glnEph = station.obs[prn].glnEph;
  return ComputeSatInfo(*run, station, prn, kPreviousBlock);
}

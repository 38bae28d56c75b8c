/*
 * Supplies a PRN's carrier frequencies and wavelengths and ties stations to their antenna
 * profiles. The frequency functions share one lookup in the first remote's current observations,
 * so an answer follows what that slot holds at the time of the call. Wavelengths and the
 * ionosphere-free values are derived from those frequencies and fall back to GPS with them.
 */
#include "engine/dataset/station_services.h"

#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"

namespace {

// Antenna messages.
constexpr const char* kNoAntennaType =
    "  No antenna type specified for station %s (%s)--Zero correction applied";
constexpr const char* kAntennaMissing =
    "Error! Antenna '%s' for station %s (%s) not found--Antenna may need to be added";
constexpr const char* kAntennaFound = "  Found antenna '%s' for station %s (%s) [%s]";

// Null stands for no remote, a PRN out of range and a slot without a record alike, so callers need
// one test. The checks come first because prn indexes obs directly.
const GlnEphRecord* GlonassRecord(const CDataSet& data, std::int32_t prn) {
  if (data.remotes == nullptr || data.remoteCount < 1 || prn < 0 || prn >= kPrnSlots)
    return nullptr;
  return data.remotes[0].obs[prn].glnEph;
}

}  // namespace

double GetL1Freq(const CDataSet& data, std::int32_t prn) {
  const GlnEphRecord* g = GlonassRecord(data, prn);
  return g != nullptr ? g->l1_freq : kGpsL1Freq;
}

double GetL2Freq(const CDataSet& data, std::int32_t prn) {
  const GlnEphRecord* g = GlonassRecord(data, prn);
  return g != nullptr ? g->l2_freq : kGpsL2Freq;
}

double GetL1Wavelength(const CDataSet& data, std::int32_t prn) {
  return kSpeedOfLight / GetL1Freq(data, prn);
}

double GetL2Wavelength(const CDataSet& data, std::int32_t prn) {
  return kSpeedOfLight / GetL2Freq(data, prn);
}

// Belongs to the combination L1 - (f2 / f1) L2 in cycles. For GPS, 1575.42 and 1227.60 MHz give
// about 618.85 MHz, a wavelength near 0.484 m.
double GetIonoFreeFreq(const CDataSet& data, std::int32_t prn) {
  const double f1 = GetL1Freq(data, prn);
  const double f2 = GetL2Freq(data, prn);
  return f1 - f2 * f2 / f1;
}

double GetIonoFreeWavelength(const CDataSet& data, std::int32_t prn) {
  return kSpeedOfLight / GetIonoFreeFreq(data, prn);
}

int AttachStationAntenna(CDataSet& data, StationData& s) {
  int result = 0;
  if (s.antennaType[0] == '\0') {
    s.antenna = nullptr;
    SetLastError(kNoAntennaType, s.displayName, s.baseName);
  } else if (const AntennaProfile* p = data.antennas.Find(s.antennaType); p == nullptr) {
    SetLastError(kAntennaMissing, s.antennaType, s.displayName, s.baseName);
    result = 1;
  } else {
    // The station keeps a pointer, not a copy, so the profile must stay in place while the station
    // uses it.
    s.antenna = p;
    SetLastError(kAntennaFound, p->AntID, s.displayName, s.baseName, p->Desc);
  }
  // Each branch has set the last-error text by now, so success replaces an earlier text as well.
  data.log.Log(GetLastErrorText());
  return result;
}

// Goes by the type text alone, whether or not a profile was found for it.
std::int32_t CountAntennaStations(const CDataSet& data) {
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < data.masterCount; ++i)
    if (data.masters[i].antennaType[0] != '\0') ++count;
  for (std::int32_t i = 0; i < data.remoteCount; ++i)
    if (data.remotes[i].antennaType[0] != '\0') ++count;
  return count;
}

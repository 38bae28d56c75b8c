// Carrier frequencies and wavelengths of a PRN, and the antenna profile of a
// station.
#pragma once

#include <cstdint>

#include "engine/dataset/data_set.h"

// Frequencies (Hz) and wavelengths (m) of the PRN: a GLONASS satellite's own
// when the first remote's current epoch holds its GLONASS ephemeris record,
// else the GPS values. The ionosphere-free frequency is f1 - f2^2 / f1.
double GetL1Freq(const CDataSet& data, std::int32_t prn);
double GetL2Freq(const CDataSet& data, std::int32_t prn);
double GetL1Wavelength(const CDataSet& data, std::int32_t prn);
double GetL2Wavelength(const CDataSet& data, std::int32_t prn);
double GetIonoFreeFreq(const CDataSet& data, std::int32_t prn);
double GetIonoFreeWavelength(const CDataSet& data, std::int32_t prn);

// The station's profile from the data set's antenna profiles by its antenna
// type; each message formatted into the last-error text and logged:
//   no type:   "  No antenna type specified for station %s (%s)--Zero correction applied", 0
//   not found: "Error! Antenna '%s' for station %s (%s) not found--Antenna may need to be
//               added", 1
//   found:     "  Found antenna '%s' for station %s (%s) [%s]", 0
int AttachStationAntenna(CDataSet& data, StationData& station);
// Masters and remotes that name an antenna type.
std::int32_t CountAntennaStations(const CDataSet& data);

// Surface meteorology of a station: the record that a troposphere file
// gives (or the defaults), and the choice of the record that is used.
#pragma once

#include <cstdint>

// Record flag: use this record whatever the record count.
constexpr std::int32_t kTropoRecordAlwaysUse = 3;

// Defaults of a record without measured values.
constexpr double kDefaultTropoPressure = 1013.25;  // mbar, standard sea-level pressure
constexpr double kDefaultTropoTemperature = 20.0;  // degrees Celsius
constexpr double kDefaultTropoHumidity = 60.0;     // % relative humidity
constexpr double kDefaultTropoGradient = 6.5;      // degrees per km, standard lapse rate

struct TropoRecord {
  double pressure;     // mbar
  double temperature;  // degrees Celsius
  double humidity;     // % relative humidity
  double height;       // m, the height the values refer to
  double gps_time;     // s, -1.0 when not given
  double gradient;     // degrees per km, temperature drop with height
  std::int32_t flag;   // 0; kTropoRecordAlwaysUse marks a record used whatever the count
};

// pressure 1013.25 mbar, temperature 20.0 C, humidity 60 %, height 0 m,
// GPS time -1.0, gradient 6.5 degrees/km, flag 0.
void SetDefaultTropo(TropoRecord* record);

// The record that the meteorology is taken from, copied to *record:
//   no array (null)                         -> the defaults;
//   first record's flag kTropoRecordAlwaysUse -> the first record;
//   count < 1                               -> the defaults;
//   count == 1                              -> the first record;
//   count > 1                               -> the first record when its flag
//                                              is 0, else the defaults.
// Only the first record of an array is ever used; a non-null array holds
// at least one record, whatever the count says.
void SelectTropoRecord(std::int32_t count, const TropoRecord* records, TropoRecord* record);

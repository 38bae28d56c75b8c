/*
 * Fills the caller's record with either the default meteorology or a copy of the array's first
 * record.
 */
#include "gnss/tropo/tropo_record.h"

void SetDefaultTropo(TropoRecord* record) {
  record->pressure = kDefaultTropoPressure;
  record->temperature = kDefaultTropoTemperature;
  record->humidity = kDefaultTropoHumidity;
  record->height = 0.0;
  record->gps_time = -1.0;
  record->gradient = kDefaultTropoGradient;
  record->flag = 0;
}

void SelectTropoRecord(std::int32_t count, const TropoRecord* records, TropoRecord* record) {
  if (records == nullptr) {
    SetDefaultTropo(record);
    return;
  }
  const TropoRecord& first = records[0];
  // The flag is tested before the count: flag 3 with count 0 still copies, flag 1 with count 2
  // falls through to the defaults.
  if (first.flag == kTropoRecordAlwaysUse || count == 1 || (count > 1 && first.flag == 0)) {
    *record = first;
    return;
  }
  SetDefaultTropo(record);
}

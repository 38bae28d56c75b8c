// IONEX texts written for the tests: a header of the published layout
// (labels from column 61) and TEC maps whose values a function gives.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace ionex_test {

struct IonexSpec {
  double lat1 = 87.5, lat2 = -87.5, dlat = -2.5;
  double lon1 = -180.0, lon2 = 180.0, dlon = 5.0;
  int maps = 3;
  int interval = 7200;  // s between maps
  int exponent = -1;
  double base_radius = 6371.0;           // km
  double hgt1 = 450.0;                   // km
  int year = 2026, month = 3, day = 10;  // first map at 00:00
  bool interval_record = true;
  int dimension = 2;        // 0: no MAP DIMENSION record
  int header_maps = -1;     // "# OF MAPS IN FILE" when not `maps`
  int last_epoch_map = -1;  // map of "EPOCH OF LAST MAP" when not the last
  int same_epoch = 0;       // 1: every map at the first epoch
  int short_map = -1;       // this map stops after its first row
  // TEC in TECU of map m at (lat, lon); 9999 stands for "no value".
  std::function<double(int, double, double)> tec = [](int, double, double) { return 10.0; };
};

inline std::string Record(const std::string& content, const char* label) {
  std::string line = content;
  line.resize(60, ' ');
  return line + label + "\n";
}

// Three reals in 1-based columns 3-8, 9-14, 15-20.
inline std::string Fields(double a, double b, double c) {
  char text[80];
  std::snprintf(text, sizeof text, "  %6.1f%6.1f%6.1f", a, b, c);
  return text;
}

inline std::string Epoch(const IonexSpec& s, int map) {
  const int seconds = s.same_epoch != 0 ? 0 : map * s.interval;
  char text[80];
  std::snprintf(text, sizeof text, "%6d%6d%6d%6d%6d%6d", s.year, s.month, s.day + seconds / 86400,
                seconds % 86400 / 3600, seconds % 3600 / 60, 0);
  return text;
}

inline std::string Int6(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%6d", v);
  return text;
}

inline std::string IonexText(const IonexSpec& s) {
  std::string t = Record("     1.0            IONOSPHERE MAPS     GPS", "IONEX VERSION / TYPE");
  t += Record("test maps", "COMMENT");
  t += Record(Epoch(s, 0), "EPOCH OF FIRST MAP");
  t += Record(Epoch(s, s.last_epoch_map >= 0 ? s.last_epoch_map : (s.maps > 0 ? s.maps - 1 : 0)),
              "EPOCH OF LAST MAP");
  if (s.interval_record) t += Record(Int6(s.interval), "INTERVAL");
  t += Record(Int6(s.header_maps >= 0 ? s.header_maps : s.maps), "# OF MAPS IN FILE");
  char radius[16];
  std::snprintf(radius, sizeof radius, "%8.1f", s.base_radius);
  t += Record(radius, "BASE RADIUS");
  if (s.dimension != 0) t += Record(Int6(s.dimension), "MAP DIMENSION");
  t += Record(Fields(s.hgt1, s.hgt1, 0.0), "HGT1 / HGT2 / DHGT");
  t += Record(Fields(s.lat1, s.lat2, s.dlat), "LAT1 / LAT2 / DLAT");
  t += Record(Fields(s.lon1, s.lon2, s.dlon), "LON1 / LON2 / DLON");
  t += Record(Int6(s.exponent), "EXPONENT");
  t += Record("", "END OF HEADER");
  if (s.maps == 0) return t;
  const int rows = static_cast<int>(std::trunc((s.lat2 - s.lat1) / s.dlat)) + 1;
  const int columns = static_cast<int>(std::trunc((s.lon2 - s.lon1) / s.dlon)) + 1;
  const double scale = std::pow(10.0, -s.exponent);
  for (int m = 0; m < s.maps; ++m) {
    t += Record(Int6(m + 1), "START OF TEC MAP");
    t += Record(Epoch(s, m), "EPOCH OF CURRENT MAP");
    for (int r = 0; r < rows; ++r) {
      if (m == s.short_map && r > 0) break;
      const double lat = s.lat1 + r * s.dlat;
      char row[64];
      std::snprintf(row, sizeof row, "  %6.1f%6.1f%6.1f%6.1f%6.1f", lat, s.lon1, s.lon2, s.dlon,
                    s.hgt1);
      t += Record(row, "LAT/LON1/LON2/DLON/H");
      std::string values;
      for (int c = 0; c < columns; ++c) {
        const double tec = s.tec(m, lat, s.lon1 + c * s.dlon);
        const long stored = tec == 9999.0 ? 9999 : std::lround(tec * scale);
        char v[16];
        std::snprintf(v, sizeof v, "%5ld", stored);
        values += v;
        if (c % 16 == 15 || c == columns - 1) {
          t += values + "\n";
          values.clear();
        }
      }
    }
    t += Record(Int6(m + 1), "END OF TEC MAP");
  }
  return t;
}

}  // namespace ionex_test

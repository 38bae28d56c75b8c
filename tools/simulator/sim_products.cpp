/*
 * Produces the product files that go with a simulated set: precise orbits (SP3), ionosphere maps
 * (IONEX), an antenna profile and a datum definition. Each text function builds its whole file as
 * one string, and the formats with fixed columns share the padding helpers at the top. Sp3Text
 * evaluates the broadcast records with the simulator's own orbit model, and IonexText samples the
 * given shell at its grid nodes. AdfText and ProfileCorrection read the same table, so the
 * correction applied to a signal can match the one the profile file states.
 */
#include "tools/simulator/sim_products.h"

#include <cmath>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_text.h"

namespace sim {
namespace {

constexpr int kLabelColumn = 60;  // header labels start in column 61

// Elevation (degrees), L2 and L1 corrections (mm) of the profile's rows, as
// the file holds them: elevation, second value (L2), third value (L1).
constexpr int kProfileRows = 10;
// The rows must ascend in elevation, since ProfileCorrection looks for the pair of neighbours
// around an angle. Note the order within a row: L2 comes before L1.
constexpr double kProfile[kProfileRows][3] = {
    {0.0, 9.5, 6.0},  {10.0, 7.8, 4.9}, {20.0, 5.6, 3.6}, {30.0, 3.9, 2.5}, {40.0, 2.4, 1.6},
    {50.0, 1.3, 0.9}, {60.0, 0.6, 0.4}, {70.0, 0.2, 0.1}, {80.0, 0.0, 0.0}, {90.0, 0.0, -0.2},
};

// Right-aligned in a field of `width` characters.
std::string Right(const std::string& text, std::size_t width) {
  // A text wider than its field is returned whole. No digit is lost, but every later column of
  // that line moves to the right.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
std::string Fixed(double value, int decimals, std::size_t width) {
  return Right(FixedText(value, decimals), width);
}
std::string Int(std::int64_t value, std::size_t width) { return Right(IntText(value), width); }

// A header line: content padded to column 60, then the label.
std::string Header(const std::string& content, const char* label) {
  // Content longer than 60 characters is not cut and would push the label out of its column, so
  // callers must keep within it.
  std::string line = content;
  if (line.size() < kLabelColumn) line.append(kLabelColumn - line.size(), ' ');
  return line + label + "\n";
}

// "  2026     4    14    10     0     0" (6I6).
std::string IonexEpoch(std::int64_t gps_ms) {
  const CalendarTime c = CalendarFromGpsMs(gps_ms);
  // Six fields of six characters. The cast drops any fraction of a second, so map epochs should
  // lie on whole seconds.
  return Int(c.year, 6) + Int(c.month, 6) + Int(c.day, 6) + Int(c.hour, 6) + Int(c.minute, 6) +
         Int(static_cast<std::int64_t>(c.second), 6);
}

// Pads with a blank and not with a zero: April is " 4".
std::string TwoDigits(int value) { return Int(value, 2); }

}  // namespace

// Writes `epochs` epochs from first_ms on, kSp3IntervalMs apart, each with the satellites that
// have a record.
std::string Sp3Text(const GpsRecordSet& records, std::int64_t first_ms, int epochs) {
  const CalendarTime c0 = CalendarFromGpsMs(first_ms);
  const GpsTime t0 = GpsTimeFromMs(first_ms);
  const std::int64_t day_ms = 86400000;
  // Integer division rounds toward zero, so a time before the GPS epoch needs one day less to get
  // the floor. For -1 ms the quotient is 0 and the remainder negative, which gives day -1 and a
  // day fraction just under 1.
  const std::int64_t days = first_ms / day_ms - (first_ms % day_ms < 0 ? 1 : 0);
  std::string out = "#cP" + Int(c0.year, 4) + " " + TwoDigits(c0.month) + " " + TwoDigits(c0.day) +
                    " " + TwoDigits(c0.hour) + " " + TwoDigits(c0.minute) + " " +
                    Fixed(c0.second, 8, 11) + " " + Int(epochs, 7) + " ORBIT IGS14 FIT  TLVO\n";
  // The day is split into a whole number and a fraction: a start 1.5 days after the GPS epoch
  // gives 44245 and 0.5000000000000.
  out +=
      "## " + Int(t0.week, 4) + " " + Fixed(t0.sow, 8, 15) + " " +
      Fixed(static_cast<double>(kSp3IntervalMs) / 1000.0, 8, 14) + " " + Int(44244 + days, 5) +
      " " +
      Fixed(static_cast<double>(first_ms - days * day_ms) / static_cast<double>(day_ms), 13, 15) +
      "\n";
  // Five lines of 17 satellite identifiers, then five of their accuracy codes.
  for (int line = 0; line < 5; ++line) {
    std::string ids = line == 0 ? "+   " + Int(kGpsPrnCount, 2) + "   " : "+        ";
    std::string accuracy = "++       ";
    for (int i = 0; i < 17; ++i) {
      // Numbers the slots through all five lines: the second line starts at 17 + 0 + 1 = 18. Slots
      // beyond the last PRN are filled with "  0", which keeps every line at 17 entries of three
      // characters.
      const int prn = line * 17 + i + 1;
      ids += prn <= kGpsPrnCount ? (prn < 10 ? "G0" : "G") + IntText(prn) : "  0";
      accuracy += prn <= kGpsPrnCount ? "  2" : "  0";
    }
    out += ids + "\n" + accuracy + "\n";
  }
  out += "%c G  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n";
  out += "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n";
  out += "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n";
  out += "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n";
  out += "%i    0    0    0    0      0      0      0      0         0\n";
  out += "%i    0    0    0    0      0      0      0      0         0\n";
  out += "/* Talvo simulator: true orbits, broadcast clocks without the\n";
  out += "/* relativistic term\n";
  out += "/*\n/*\n";
  for (int k = 0; k < epochs; ++k) {
    // Each epoch is computed from the start in integer milliseconds, so no rounding error builds
    // up along the file.
    const std::int64_t ms = first_ms + k * kSp3IntervalMs;
    const CalendarTime c = CalendarFromGpsMs(ms);
    const GpsTime t = GpsTimeFromMs(ms);
    out += "*  " + Int(c.year, 4) + " " + TwoDigits(c.month) + " " + TwoDigits(c.day) + " " +
           TwoDigits(c.hour) + " " + TwoDigits(c.minute) + " " + Fixed(c.second, 8, 11) + "\n";
    for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
      // The nearest record may change from one epoch to the next. This causes no jump beyond
      // rounding as long as a satellite's records are re-expressions of one orbit.
      const GpsEphemeris* eph = records.Nearest(prn, t);
      // A satellite without records is left out of the epoch, though the header still names it.
      if (eph == nullptr) continue;
      const double tk = GpsTimeDiff(t, eph->ToeTime());
      const Vec3 p = GpsOrbitAt(*eph, tk).ecef;
      // The polynomial of GpsClockAt without its relativistic term, as the file's own comment
      // lines say. The orbit's tk serves here too because TOC equals TOE.
      const double clock = eph->af0 + (eph->af1 + eph->af2 * tk) * tk;
      // Kilometres and microseconds, 14 characters each: a clock offset of 0.0001 s is written as
      // 100.000000.
      out += std::string("PG") + (prn < 10 ? "0" : "") + IntText(prn) + Fixed(p.x / 1000.0, 6, 14) +
             Fixed(p.y / 1000.0, 6, 14) + Fixed(p.z / 1000.0, 6, 14) + Fixed(clock * 1e6, 6, 14) +
             "\n";
    }
  }
  out += "EOF\n";
  return out;
}

std::string IonexText(const IonoShell& shell, std::int64_t first_ms, std::int64_t last_ms) {
  const std::int64_t step_ms = IonoShell::kMapIntervalS * 1000;
  // Both ends count, so a span of 12 intervals gives 13 maps. last_ms must lie a whole number of
  // intervals after first_ms; only then is the last epoch named in the header that of the last
  // map.
  const std::int64_t maps = (last_ms - first_ms) / step_ms + 1;
  std::string out;
  out += Header("     1.0            IONOSPHERE MAPS     GPS", "IONEX VERSION / TYPE");
  out += Header("TalvoSim            Talvo", "PGM / RUN BY / DATE");
  out += Header("Simulated sun-fixed thin shell, bilinear in each grid cell", "DESCRIPTION");
  out += Header("Epochs are GPS time", "COMMENT");
  out += Header(IonexEpoch(first_ms), "EPOCH OF FIRST MAP");
  out += Header(IonexEpoch(last_ms), "EPOCH OF LAST MAP");
  out += Header(Int(IonoShell::kMapIntervalS, 6), "INTERVAL");
  out += Header(Int(maps, 6), "# OF MAPS IN FILE");
  out += Header("  NONE", "MAPPING FUNCTION");
  out += Header(Fixed(0.0, 1, 8), "ELEVATION CUTOFF");
  out += Header("", "OBSERVABLES USED");
  out += Header(Fixed(IonoShell::kBaseRadius / 1000.0, 1, 8), "BASE RADIUS");
  out += Header(Int(2, 6), "MAP DIMENSION");
  const double h = IonoShell::kHeight / 1000.0;
  // The same height twice with a step of 0 describes a single layer, in keeping with the map
  // dimension of 2.
  out += Header("  " + Fixed(h, 1, 6) + Fixed(h, 1, 6) + Fixed(0.0, 1, 6), "HGT1 / HGT2 / DHGT");
  out += Header("  " + Fixed(IonoShell::kLat1, 1, 6) + Fixed(IonoShell::kLat2, 1, 6) +
                    Fixed(IonoShell::kDLat, 1, 6),
                "LAT1 / LAT2 / DLAT");
  out += Header("  " + Fixed(IonoShell::kLon1, 1, 6) + Fixed(IonoShell::kLon2, 1, 6) +
                    Fixed(IonoShell::kDLon, 1, 6),
                "LON1 / LON2 / DLON");
  // The nodes are written below as the plain integers MapNode returns; this line gives the reader
  // their power of ten.
  out += Header(Int(IonoShell::kExponent, 6), "EXPONENT");
  out += Header("", "END OF HEADER");
  for (std::int64_t m = 0; m < maps; ++m) {
    const std::int64_t map_ms = first_ms + m * step_ms;
    out += Header(Int(m + 1, 6), "START OF TEC MAP");
    out += Header(IonexEpoch(map_ms), "EPOCH OF CURRENT MAP");
    for (int r = 0; r < IonoShell::kRows; ++r) {
      // One block per latitude, stepping from kLat1 by kDLat. Its nodes must follow in order of
      // longitude, since they are written without coordinates.
      out += Header("  " + Fixed(IonoShell::kLat1 + IonoShell::kDLat * r, 1, 6) +
                        Fixed(IonoShell::kLon1, 1, 6) + Fixed(IonoShell::kLon2, 1, 6) +
                        Fixed(IonoShell::kDLon, 1, 6) + Fixed(h, 1, 6),
                    "LAT/LON1/LON2/DLON/H");
      std::string line;
      for (int c = 0; c < IonoShell::kColumns; ++c) {
        line += Int(shell.MapNode(map_ms, r, c), 5);
        // A line closes after 16 values and at the end of the row; 73 columns would give four full
        // lines and one of 9. When the last column also fills a line, the two conditions meet in
        // one step and no blank line arises.
        if (c % 16 == 15 || c + 1 == IonoShell::kColumns) {
          out += line + "\n";
          line.clear();
        }
      }
    }
    out += Header(Int(m + 1, 6), "END OF TEC MAP");
  }
  out += Header("", "END OF FILE");
  return out;
}

// The offsets are written as zero, so the whole effect of the antenna lies in the elevation rows
// taken from kProfile.
std::string AdfText() {
  std::string out = "$NEWANTPROF      ; antenna profile of the Talvo simulator\n";
  out += "Ant {\n";
  out += std::string("\tAntID:    \"") + kProfileName + "\"\n";
  out += "\tDesc:     \"Simulated antenna, elevation corrections\"\n";
  out += "\tSource:   \"Talvo simulator\"\n";
  out += "\tNumtests: 0\n";
  out += "\tDate:     \"2026-01-01\"\n";
  out += "\tRefPoint: \"ARP\"\n";
  out += "\tHzDist:   0.0\n";
  out += "\tL1Offset: 0.0 0.0 0.0\n";
  out += "\tL2Offset: 0.0 0.0 0.0\n";
  out += "\tNumCorr:  " + IntText(kProfileRows) + "\n";
  for (int i = 0; i < kProfileRows; ++i) {
    // Row numbers start at 1 and have two digits, Corr01 to Corr10. The columns keep the table's
    // order: elevation, L2, L1, the last two in millimetres.
    out += "\tCorr" + std::string(i + 1 < 10 ? "0" : "") + IntText(i + 1) + ":   " +
           FixedText(kProfile[i][0], 1) + " " + FixedText(kProfile[i][1], 1) + " " +
           FixedText(kProfile[i][2], 1) + "\n";
  }
  out += "}\n; end-of-file\n";
  return out;
}

// Interpolates linearly between the table rows and returns metres. At 15 degrees f is 0.5, so L1
// is 4.25 mm (0.00425) and L2 is 6.7 mm (0.0067). Below 0, above 90 or for a NaN no interval
// matches and both stay 0.
void ProfileCorrection(double elevation_deg, double* l1, double* l2) {
  *l1 = 0.0;
  *l2 = 0.0;
  for (int i = 0; i + 1 < kProfileRows; ++i) {
    const double e0 = kProfile[i][0], e1 = kProfile[i + 1][0];
    // Both ends belong to an interval, and the first match wins: 20 degrees is taken from the 10
    // to 20 pair with f = 1, which gives the row's own values. The test e0 != e1 keeps a repeated
    // elevation from dividing by zero.
    if (e0 != e1 && e0 <= elevation_deg && elevation_deg <= e1) {
      const double f = (elevation_deg - e0) / (e1 - e0);
      *l1 = 0.001 * (kProfile[i][2] + f * (kProfile[i + 1][2] - kProfile[i][2]));
      *l2 = 0.001 * (kProfile[i][1] + f * (kProfile[i + 1][1] - kProfile[i][1]));
      return;
    }
  }
}

// The ellipsoid is printed from the simulator's constants, so a change there reaches this file
// without an edit here. The datum refers to the ellipse by its name, so the two names must agree.
std::string DatumText() {
  return "; Datums of the Talvo simulator: WGS84 only.\n"
         "Ellipse {\n Name: WGS84\n a: " +
         FixedText(kWgs84A, 1) + "\n f: " + FixedText(kWgs84InvF, 9) +
         "\n}\n"
         "Datum {\n Name: WGS84\n EllName: WGS84\n Enable: 1\n}\n";
}

}  // namespace sim

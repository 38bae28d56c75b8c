// The solution output on a hand-made epoch in each OUTPUT_MODE: the lines of
// the solution file, the structure's words by offset, the ppm factors and
// scale, the rejections and the file's failure.
//
// The geometry is on the equator, where a point at longitude L and height h
// lies at (a + h)(cos L, sin L, 0) and east, north, up at the master
// (longitude 0) are y, z, x: the master's mark at height 100 m (antenna
// 1.5 m), the remote's mark 97.0" of longitude east at 95 m (antenna
// 2.0 m), so that the local baseline is ((a + 95) sin L, 0, -5) and the
// vector ((a + 95) cos L - (a + 100), (a + 95) sin L, 0). The remote moves
// north at 0.2 m/s. Three double differences with code rows e1, e2, e3:
// DD_DOP = trace(C) = 3, PDOP sqrt 3, HDOP sqrt 2, VDOP 1. Residuals:
// carrier 4, -3, 2 mm, code 0.5, -0.4, 0.3 m; with the correlation inverse
// 2 (I - 11t / 4) the weighted RMS values are sqrt(53.5e-6) and sqrt(0.92)
// m. The position covariance is made from a local one (E, N, U variances 4,
// 9, 16 cm^2; NE 1, UE 2, UN -3 cm^2), the velocity's likewise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/rvx/rvx_records.h"
#include "legacy/filter/solution_output.h"
#include "legacy/filter/time_coord_helpers.h"
#include "tests/legacy/filter/message_capture.h"
#include "tests/legacy/filter/output_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

using legacy_test::OutputContext;

constexpr double kA = 6378137.0;                          // m, WGS84
constexpr double kL = 97.0 / 3600.0 * kDegreesToRadians;  // rad, the remote's longitude
constexpr double kLambda = 0.190293672798;                // m, the DD L1 wavelength

const double kEast = (kA + 95.0) * std::sin(kL);
const double kDx = (kA + 95.0) * std::cos(kL) - (kA + 100.0);
const double kLength = std::hypot(kDx, kEast);

const double kPositionLocal[9] = {4e-4, 1e-4, 2e-4, 1e-4, 9e-4, -3e-4, 2e-4, -3e-4, 16e-4};
const double kVelocityLocal[9] = {1e-4, 1e-5, -2e-5, 1e-5, 1e-4, 3e-5, -2e-5, 3e-5, 4e-4};
constexpr double kTrace = 29e-4;  // m^2

// printf's "%.3f" (3), "%9.3f" (9) or "%.5e" (5) of v.
std::string Fixed(int form, double v) {
  char text[64];
  if (form == 3) std::snprintf(text, sizeof text, "%.3f", v);
  if (form == 9) std::snprintf(text, sizeof text, "%9.3f", v);
  if (form == 5) std::snprintf(text, sizeof text, "%.5e", v);
  return text;
}

// The host's callback: how often it came and the last structure.
struct Callback {
  static int& Count() {
    static int n = 0;
    return n;
  }
  static talvo_solution_struct& Last() {
    static talvo_solution_struct s{};
    return s;
  }
  static void TALVO_CALL Take(const talvo_solution_struct* s) {
    ++Count();
    Last() = *s;
  }
};

struct Hand : OutputContext {
  test_support::TempDir dir{"legacy_output"};
  std::string path = dir.File("run.fwd");
  legacy_test::MessageCapture log{c};
  talvo_solution_struct sol{};

  Hand() {
    epoch_lists& l = c.lists;
    geo_to_ecef(c, 0.0, 0.0, 101.5, &c.master.pos[0], &c.master.pos[1], &c.master.pos[2]);
    c.master.antenna_height = 1.5f;
    ecef_to_geo(c, c.master.pos[0], c.master.pos[1], c.master.pos[2], &l.master_geo[0],
                &l.master_geo[1], &l.master_geo[2]);
    geo_to_ecef(c, l.master_geo[0], l.master_geo[1], l.master_geo[2] - 1.5, &l.master_mark[0],
                &l.master_mark[1], &l.master_mark[2]);
    geo_to_ecef(c, 0.0, kL, 97.0, &c.remote.pos[0], &c.remote.pos[1], &c.remote.pos[2]);
    c.remote.antenna_height = 2.0f;
    c.remote.vel[2] = 0.2;

    List({5, 12, 20, 40});
    l.epoch_time = 1000.0;
    l.remote_time = 1000.0;
    l.eph_week = 2400;
    l.epochs_processed = 17;
    l.not_fixed = 1;
    l.disturbed_epochs = 4;
    c.slips.slips_found = 3;
    c.slips.slips_real = 2;
    c.kar.state = 1;
    c.tables.remote_meas[5].corrected_time = 999.9999;
    pos_rec& base = c.tables.remote_sats[5];
    base.elevation = 60.0 * kDegreesToRadians;
    base.azimuth = -30.0 * kDegreesToRadians;
    c.tables.channels[5].lock_time = 120.5;
    c.tables.channels[12].slip_count = 2;
    c.tables.saved_channels[12].slip_count = 1;
    c.tables.channels[12].float_amb = 1234.567 * kLambda;
    c.tables.channels[20].float_amb = -12345.678 * kLambda;
    c.tables.channels[40].float_amb = 77.321 * kLambda;

    // P+ = Rt S R with R the rows east, north, up at the remote.
    const double R[3][3] = {
        {-std::sin(kL), std::cos(kL), 0.0}, {0, 0, 1}, {std::cos(kL), std::sin(kL), 0}};
    for (int first : {0, 3}) {
      const double* S = first == 0 ? kPositionLocal : kVelocityLocal;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          double v = 0.0;
          for (int p = 0; p < 3; ++p) {
            for (int q = 0; q < 3; ++q) v += R[p][i] * S[3 * p + q] * R[q][j];
          }
          c.matrices.P_post[first + i][first + j] = v;
          c.matrices.P[first + i][first + j] = v;
        }
      }
    }
    c.matrices.P_post[1][3] = c.matrices.P_post[3][1] = 5e-6;  // goes to the state record only
    Variance(6, 0.25);
    for (int i = 1; i <= 3; ++i) Variance(6 + i, 1e-4);
    c.filter.gln_time_state = 1;
    c.filter.gln_time_offset = 1.234;
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) c.matrices.H_code[j][k] = j == k ? 1.0 : 0.0;
    }
    const double carrier[3] = {0.004, -0.003, 0.002};
    const double code[3] = {0.5, -0.4, 0.3};
    for (int j = 0; j < 3; ++j) {
      c.dd_resid_table[j].field[0] = carrier[j];
      c.dd_resid_table[j].field[2] = code[j];
    }

    proc_settings& s = c.settings;
    s.carrier_rms_tol = 0.05f;
    s.code_rms_tol = 5.0f;
    s.pcode_rms_tol = 5.0f;
    s.dop_tol = 100.0;
    s.rms_mode = 1;
    s.interval[0] = s.interval[1] = 1.0f;
    s.output_mode = 1;
    c.engine_config.SolutionFunc = Callback::Take;
    Callback::Count() = 0;
  }

  void Open() { c.files.solution.reset(std::fopen(path.c_str(), "w")); }

  std::int32_t Write() {
    zero_solution(c, &sol);
    return write_solution(c, 1);
  }

  std::vector<std::string> Lines() {
    c.files.solution.reset();
    std::istringstream in(test_support::ReadTextFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

const std::string kGeo = "\tGeo: 0 00 00.00000 0 01 37.00000 95.0000";
const std::string kSta = "\tSta: 2 0.000000 3.00 1.73 1.41 1.00";
const std::string kRms = "\tRms: 0.0073 0.959 0.000 0.000";

std::string Cpos() {
  const double ppm = 2.0 * kLength * 1e-6;
  return Fixed(5, kTrace + ppm * ppm);
}

TEST(WriteSolution, RecordsLineByLine) {
  const std::string loc = "\tLoc: " + Fixed(3, kEast) + " 0.000 -5.000 0.000 0.200 0.000";
  const std::string ecf = "\tEcf: " + Fixed(3, kDx) + " " + Fixed(3, kEast) + " 0.000";
  const std::string var_long =
      "\tVar: 4.00000e-04 9.00000e-04 1.60000e-03 1.00000e-04 1.00000e-04 4.00000e-04 " + Cpos();
  struct Case {
    std::int32_t mode;
    std::vector<std::string> lines;
  } cases[] = {
      {0,
       {"  1000.00 0 00 00.00000  0 01 37.00000    95.000",
        "    " + Fixed(9, kEast) +
            "     0.000    -5.000  RMS(L1/CA/P/D1):  0.0073   0.959   0.000   0.000",
        "    ve:  0.000  vn:  0.200  vz:  0.000    PRN:  5 12 20 40 ",
        "        1234.6  -12345.7      77.3", "", ""}},
      {1,
       {"Out {\tTim: 1000.000 999.999900000 2400", kGeo, loc, "\tPrn: 5 12 20 40", kSta, kRms,
        var_long, "\tFlg: S L 3 1 S", "\tGln: 1.234 0.5000 0 0", "}"}},
      {2,
       {"Out {\tTim: 1000.000 999.999900000 2400", kGeo, loc, "\tPrn: 5 12 20 40", kSta, kRms,
        var_long, "\tFlg: S L 3 1 S",
        "\tCov: 1.00000e-04 2.00000e-04 -3.00000e-04 1.00000e-05 -2.00000e-05 3.00000e-05",
        "\tAmb: 1234.6 -12345.7 77.3", ecf, "\tGln: 1.234 0.5000 0 0", "}"}},
      {3,
       {"Out {\tTim: 1000.0 1000.000 2400", kGeo, kSta, kRms,
        "\tVar: 4.00000e-04 9.00000e-04 1.60000e-03 1 1 1 " + Cpos(), "\tFlg: S L 3 1 S",
        "\tCov: 1.00000e-04 2.00000e-04 -3.00000e-04 0 0 0", ecf, "\tGln: 1.234 0.5000 0 0", "}"}},
  };
  for (const Case& k : cases) {
    Hand h;
    ASSERT_TRUE(h.ok);
    h.c.settings.output_mode = k.mode;
    h.Open();
    EXPECT_EQ(h.Write(), kOutputClean) << k.mode;
    std::vector<std::string> expected = k.lines;
    if (k.mode == 0) {
      // Cx, Cy, Cz: the roots of the working P's earth-centred diagonal.
      double** P = h.c.matrices.P.get();
      char quality[160];
      std::snprintf(quality, sizeof quality,
                    "    QUALITY: 2 DD_DOP:  3.00 AMB_DRIFT: 0.00000 Cx: %.6f Cy: %.6f Cz: %.6f "
                    "CT: 999.999900",
                    std::sqrt(P[0][0]), std::sqrt(P[1][1]), std::sqrt(P[2][2]));
      expected[4] = quality;
    }
    const std::vector<std::string> lines = h.Lines();
    ASSERT_EQ(lines.size(), expected.size()) << k.mode;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << k.mode;
    EXPECT_EQ(Callback::Count(), 1);
    EXPECT_TRUE(h.log.All().empty());
  }
}

template <typename T>
T At(const talvo_solution_struct& s, std::size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&s) + offset, sizeof v);
  return v;
}

TEST(WriteSolution, StructureByOffset) {
  Hand h;
  ASSERT_TRUE(h.ok);
  ASSERT_EQ(h.Write(), kOutputClean);
  const talvo_solution_struct& s = Callback::Last();
  const double cpos = kTrace + std::pow(2.0 * kLength * 1e-6, 2);
  const double scale = std::sqrt(cpos / kTrace);
  const std::size_t sat = 1760;
  struct Word {
    std::size_t offset;
    char kind;  // i i32, u u32, f f64
    double value;
    double tol;
  } words[] = {
      {0, 'u', 3596, 0},
      {4, 'i', 2400, 0},
      {8, 'f', 1000.0, 0},
      {16, 'f', 999.9999, 0},
      {24, 'u', 2, 0},
      {32, 'f', 0.0, 1e-12},
      {40, 'f', 97.0 / 3600.0, 1e-12},
      {48, 'f', 95.0, 1e-6},
      {56, 'f', (kA + 95.0) * std::cos(kL), 1e-6},
      {64, 'f', kEast, 1e-6},
      {72, 'f', 0.0, 1e-6},
      {80, 'f', kA + 101.5, 1e-6},
      {104, 'f', 0.0, 1e-12},
      {112, 'f', 0.2, 1e-12},
      {120, 'f', 0.0, 1e-12},
      {144, 'f', 0.2, 0},
      {152, 'f', kEast, 1e-6},
      {160, 'f', 0.0, 1e-6},
      {168, 'f', -5.0, 1e-6},
      {176, 'f', kDx, 1e-6},
      {184, 'f', kEast, 1e-6},
      {200, 'i', 2, 0},
      {208, 'f', std::sqrt(53.5e-6), 1e-12},
      {216, 'f', std::sqrt(0.92), 1e-12},
      {224, 'f', 0.0, 0},
      {232, 'f', 0.0, 0},
      {240, 'f', 0.0, 0},
      {248, 'f', 3.0, 1e-6},
      {256, 'f', std::sqrt(3.0), 1e-12},
      {264, 'f', std::sqrt(2.0), 1e-12},
      {272, 'f', 1.0, 1e-12},
      {280, 'f', 0.02 * scale, 1e-12},
      {288, 'f', 0.03 * scale, 1e-12},
      {296, 'f', 0.04 * scale, 1e-12},
      {304, 'f', 0.01, 1e-12},
      {320, 'f', 0.02, 1e-12},
      {1360, 'u', 344, 0},
      {1364, 'u', 31, 0},
      {1368, 'f', (kA + 97.0) * std::cos(kL), 1e-6},
      {1416, 'f', h.c.matrices.P_post[0][0], 0},
      {1416 + 8 * 9, 'f', h.c.matrices.P_post[1][3], 0},
      {1704, 'u', 17, 0},
      {1708, 'u', 3, 0},
      {1712, 'u', 2, 0},
      {1716, 'u', 3, 0},
      {1720, 'u', 0, 0},
      {1724, 'u', 3, 0},
      {1728, 'u', 4, 0},
      {1732, 'u', 0, 0},
      {1736, 'u', 0, 0},
      {1740, 'u', 1, 0},
      {1744, 'u', 0, 0},
      {1752, 'u', 0, 0},
      {1756, 'i', 4, 0},
      {sat + 0, 'i', 5, 0},
      {sat + 4, 'u', 1, 0},
      {sat + 8, 'f', 60.0, 1e-12},
      {sat + 16, 'f', 330.0, 1e-12},
      {sat + 40, 'f', 120.5, 0},
      {sat + 56, 'i', 12, 0},
      {sat + 60, 'u', 4, 0},
      {sat + 80, 'f', 1234.567, 1e-9},
      {sat + 88, 'i', 23456, 0},
      {sat + 104, 'f', 0.01, 1e-12},
      {sat + 112 + 24, 'f', -12345.678, 1e-9},
      {sat + 112 + 32, 'i', -34567, 0},
      {sat + 168 + 4, 'u', 8, 0},
      {sat + 168 + 32, 'i', 7732, 0},
      {3104, 'u', 1, 0},
      {3108, 'i', 0, 0},
      {3112, 'f', 4e-4, 1e-15},
      {3120, 'f', 1e-4, 1e-15},
      {3144, 'f', 9e-4, 1e-15},
      {3176, 'f', 16e-4, 1e-15},
      {3184, 'f', 1e-4, 1e-15},
      {3256, 'f', scale * scale, 1e-12},
      {3264, 'f', cpos, 1e-15},
      {3272, 'f', kLength, 1e-6},
      {3280, 'u', 1, 0},
      {3284, 'f', 1.234, 0},
      {3292, 'f', 0.5, 0},
      {3324, 'f', 2.0, 0},
  };
  for (const Word& w : words) {
    const double got = w.kind == 'i'   ? At<std::int32_t>(s, w.offset)
                       : w.kind == 'u' ? At<std::uint32_t>(s, w.offset)
                                       : At<double>(s, w.offset);
    EXPECT_NEAR(got, w.value, w.tol) << "offset " << w.offset;
  }
}

// k 2.0 single frequency or without an ionospheric model, 1.25 dual
// frequency with one; 1.75 and 1.0 with an enabled precise orbit file (a
// disabled one does not count). A position trace of 0 keeps the scale 1.0.
TEST(WriteSolution, PpmFactorsAndScale) {
  struct Case {
    std::int32_t dual, iono;
    std::int32_t sp3;  // 0 none, 1 enabled, 2 disabled
    double k;
  } cases[] = {{0, 0, 0, 2.0}, {1, 0, 0, 2.0},  {1, 1, 0, 1.25}, {0, 0, 1, 1.75},
               {1, 2, 1, 1.0}, {1, 2, 2, 1.25}, {1, 0, 2, 2.0}};
  for (const Case& k : cases) {
    Hand h;
    ASSERT_TRUE(h.ok);
    h.c.settings.dual_frequency = k.dual;
    h.c.settings.iono_model = k.iono;
    if (k.sp3 != 0) {
      ASSERT_EQ(AddAltFile(&h.c.names.alt_files, "orbit.sp3", kAltFileSp3, k.sp3 == 1 ? 1 : 0, 0),
                0);
    }
    h.Write();
    const double ppm = k.k * kLength * 1e-6;
    EXPECT_NEAR(h.sol.cpos, kTrace + ppm * ppm, 1e-15) << k.k;
    EXPECT_NEAR(h.sol.ppmScaleSq, (kTrace + ppm * ppm) / kTrace, 1e-12) << k.k;
  }
  Hand h;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) h.c.matrices.P_post[i][j] = 0.0;
  }
  h.Write();
  EXPECT_EQ(h.sol.ppmScaleSq, 1.0);
  EXPECT_NEAR(h.sol.cpos, std::pow(2.0 * kLength * 1e-6, 2), 1e-15);
  EXPECT_EQ(h.sol.positionSd[0] + h.sol.positionSd[1] + h.sol.positionSd[2], 0.0);
}

// DD_DOP 3.0 equal to DOP_TOL: rejected with the message and kept out of the
// file; with WRITE_BAD_EPOCHS written and not logged. Either way marked bad
// and handed to the host.
TEST(WriteSolution, DdDopAtTolerance) {
  for (std::int32_t write_bad : {0, 1}) {
    Hand h;
    ASSERT_TRUE(h.ok);
    h.c.settings.dop_tol = 3.0;
    h.c.settings.write_bad_epochs = write_bad;
    h.Open();
    EXPECT_EQ(h.Write(), kOutputClean);
    EXPECT_EQ(h.log.Count("Epoch rejected, DD_DOP too large at 3.00"), write_bad == 0 ? 1 : 0);
    EXPECT_EQ(h.Lines().size(), write_bad == 0 ? 0u : 10u);
    EXPECT_EQ(Callback::Count(), 1);
    EXPECT_EQ(Callback::Last().failedGroups, 1);
  }
}

// NOWRITE_HIGH with quality limit 3: a carrier RMS of 1.22 m gives quality
// 4 (capped), which reaches SolutionFunc and not the file; a wide standard
// deviation limit does not change that, a quality limit of 4 writes it.
TEST(WriteSolution, NowriteHigh) {
  struct Case {
    std::int32_t limit;
    double sd;
    std::size_t lines;
  } cases[] = {{3, 100.0, 0}, {4, 100.0, 10}, {4, 0.05, 0}};
  for (const Case& k : cases) {
    Hand h;
    ASSERT_TRUE(h.ok);
    h.c.settings.carrier_rms_tol = 2.0f;
    const double carrier[3] = {0.6, -0.5, 0.4};
    for (int j = 0; j < 3; ++j) h.c.dd_resid_table[j].field[0] = carrier[j];
    h.c.settings.nowrite_high = {1, k.limit, k.sd};  // sqrt(trace) is 0.054 m
    h.Open();
    h.Write();
    EXPECT_EQ(Callback::Last().quality, 4);
    EXPECT_EQ(h.Lines().size(), k.lines) << k.limit << " " << k.sd;
    EXPECT_EQ(Callback::Count(), 1);
  }
}

// A code residual of -7 m (PRN 20) over the 5 m tolerance, a carrier
// residual of 9 cm (PRN 12) over 5 cm: both warnings with their worst
// satellite, the phase warning last, the epoch bad (not written). RMS by
// hand: code sqrt(2 (49.34 - 6.2^2 / 4)) = 8.914, carrier sqrt(2 (0.00812 -
// 0.096^2 / 4)) = 0.1079. In strips neither warning, and quality 1.
TEST(WriteSolution, RmsWarnings) {
  for (std::int32_t strip : {0, 1}) {
    Hand h;
    ASSERT_TRUE(h.ok);
    h.c.settings.strip = strip;
    h.c.dd_resid_table[1].field[2] = -7.0;
    h.c.dd_resid_table[0].field[0] = 0.09;
    h.c.dd_resid_table[1].field[0] = 0.004;
    h.c.dd_resid_table[2].field[0] = 0.002;
    h.Open();
    const std::int32_t r = h.Write();
    const std::vector<std::string> lines = h.Lines();
    if (strip == 0) {
      EXPECT_EQ(r, kOutputPhaseWarning);
      EXPECT_EQ(h.log.All(), (std::vector<std::string>{
                                 "Output Warning: CA code RMS is 8.91.  Worst PRN is 20 with "
                                 "resid. -7.00",
                                 "Output Warning: L1 phase RMS is 0.11. Worst PRN is 12 with "
                                 "resid. 0.09"}));
      EXPECT_EQ(lines.size(), 0u);
      EXPECT_EQ(h.sol.failedGroups, 1);
      EXPECT_EQ(h.sol.solutionType, 3u);
      EXPECT_EQ(h.sol.residualsBad, 1u);  // the 9 cm carrier
    } else {
      EXPECT_EQ(r, kOutputClean);
      EXPECT_TRUE(h.log.All().empty());
      EXPECT_EQ(h.sol.quality, 1);
      EXPECT_EQ(h.sol.residualsGood, 3u);
    }
    EXPECT_NEAR(h.sol.caRms, std::sqrt(2.0 * (49.34 - 6.2 * 6.2 / 4.0)), 1e-12);
    EXPECT_NEAR(h.sol.phaseRms, std::sqrt(2.0 * (0.00812 - 0.096 * 0.096 / 4.0)), 1e-12);
  }
}

// The Flg line and the fixed word: kinematic remote epoch, the not-fixed
// counter, the solution kinds.
TEST(WriteSolution, FlagsLine) {
  struct Case {
    std::uint16_t rvx_flags;
    std::int32_t not_fixed, code_only, iono, use_l2;
    const char* line;
    std::uint32_t fixed;
  } cases[] = {
      {0, 0, 0, 0, 0, "\tFlg: S F 3 1 S", 1},
      {kRvxFlagKinematic, 1, 0, 0, 0, "\tFlg: K L 3 1 S", 0},
      {0, 0, 1, 0, 0, "\tFlg: S F 3 1 C", 1},
      {0, 0, 0, 2, 1, "\tFlg: S F 3 1 I", 1},
      {0, 0, 0, 1, 1, "\tFlg: S F 3 1 R", 1},
      {0, 0, 0, 0, 1, "\tFlg: S F 3 1 D", 1},
  };
  for (const Case& k : cases) {
    Hand h;
    ASSERT_TRUE(h.ok);
    h.c.remote_rvx.record.flags = k.rvx_flags;
    h.c.lists.not_fixed = k.not_fixed;
    h.c.settings.code_only = k.code_only;
    h.c.settings.iono_model = k.iono;
    h.c.settings.use_l2 = k.use_l2;
    h.Open();
    h.Write();
    const std::vector<std::string> lines = h.Lines();
    ASSERT_EQ(lines.size(), 10u) << k.line;
    EXPECT_EQ(lines[7], k.line);
    EXPECT_EQ(h.sol.fixed, k.fixed) << k.line;
  }
}

// A solution file on a full disk: the buffered records fail once the
// buffer is flushed, and from then on every epoch answers -99 with the text;
// the host's structure of the failed epoch is not sent.
TEST(WriteSolution, DiskFull) {
  Hand h;
  ASSERT_TRUE(h.ok);
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  h.c.files.solution.reset(full);
  int clean = 0;
  std::int32_t r = kOutputClean;
  for (int epoch = 0; epoch < 200 && r == kOutputClean; ++epoch) {
    h.c.lists.epoch_time = 1000.0 + epoch;
    r = h.Write();
    if (r == kOutputClean) ++clean;
  }
  EXPECT_EQ(r, kOutputWriteFailed);
  EXPECT_GT(clean, 0);
  EXPECT_STREQ(GetLastErrorText(), "Error: Unable to write (disk full)");
  EXPECT_EQ(Callback::Count(), clean);
  EXPECT_EQ(h.Write(), kOutputWriteFailed);
}

// An OUTPUT_MODE 2 record of a diverged filter (ambiguities of 1e10 cycles
// on every entry) leaves the last-error text as it was, and its ambiguity
// text stays within its own buffer.
TEST(WriteSolution, ExtendedRecordKeepsTheErrorText) {
  Hand h;
  ASSERT_TRUE(h.ok);
  h.c.settings.output_mode = 2;
  for (std::uint32_t prn : {12u, 20u, 40u}) h.c.tables.channels[prn].float_amb = -1.0e10 * kLambda;
  SetLastErrorText("the host's text");
  h.Open();
  EXPECT_EQ(h.Write(), kOutputClean);
  EXPECT_STREQ(GetLastErrorText(), "the host's text");
  const std::vector<std::string> lines = h.Lines();
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[9], "\tAmb: -10000000000.0 -10000000000.0 -10000000000.0");
}

// The carrier tolerance of an epoch: RMS_TOL value 1 + value 4 ppm of the
// baseline the previous epoch wrote, that part halved in a static epoch
// with an ionospheric model. A held remote whose working position trace
// exceeds 1 m^2 is held no longer.
TEST(WriteSolution, CarrierToleranceAndHeldRemote) {
  struct Case {
    std::uint32_t kinematic;
    std::int32_t iono;
    double part;  // of 2 ppm of the baseline
  } cases[] = {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, 0.5}};
  for (const Case& k : cases) {
    Hand h;
    ASSERT_TRUE(h.ok);
    h.c.settings.rms_ppm = 2.0f;
    h.c.settings.iono_model = k.iono;
    h.c.lists.kinematic = k.kinematic;
    h.Write();
    EXPECT_FLOAT_EQ(h.c.settings.carrier_rms_tol_in_use, 0.05f);  // no baseline before
    h.Write();
    EXPECT_FLOAT_EQ(h.c.settings.carrier_rms_tol_in_use,
                    static_cast<float>(static_cast<double>(0.05f) + k.part * 2e-6 * kLength));
  }
  Hand h;
  h.c.settings.remote_held = 1;
  h.Write();
  EXPECT_EQ(h.c.settings.remote_held, 1);  // trace 2.9e-3 m^2
  for (int i = 0; i < 3; ++i) h.c.matrices.P[i][i] = 0.34;
  h.Write();
  EXPECT_EQ(h.c.settings.remote_held, 0);
}

}  // namespace

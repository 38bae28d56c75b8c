// The KAR widelane conversion on hand-made buffered records, and the test
// and restart reports on hand values. The records' phases are built from a
// chosen double-difference range and chosen integers (phase = range over
// wavelength less the integer, as the records' differences are formed), so
// the integers the conversion must return are known beforehand.
#include "legacy/kar/kar_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"
#include "tests/legacy/kar/otf_fixture.h"

namespace {

using legacy_test::OtfContext;

constexpr double kC = 299792458.0;  // m/s
constexpr double kF1 = 1575420000.0;
constexpr double kF2 = 1227600000.0;
constexpr std::int32_t kHigh = 2;
constexpr std::int32_t kIono = 3;
constexpr std::int32_t kBase = 4;
constexpr std::int32_t kPrns[] = {7, 9, 12, 15, 21};  // listed, after the base
constexpr std::int32_t kSats = 5;

// One satellite's double-difference phases for a range rho (m) and
// integers n1, n2.
void SetPhases(otf_list_rec& e, double rho, std::int32_t n1, std::int32_t n2) {
  e.dd_l1 = rho * kF1 / kC - n1;
  e.dd_l2 = rho * kF2 / kC - n2;
  e.obs = e.dd_l1 - e.dd_l2;  // widelane cycles
}

struct Truth {
  double rho[kSats];
  std::int32_t n1[kSats];
  std::int32_t n2[kSats];
};

Truth MakeTruth() {
  Truth t{};
  for (std::int32_t k = 0; k < kSats; ++k) {
    t.rho[k] = 1234.567 + 311.1 * k;  // m
    t.n1[k] = -7 + 5 * k;
    t.n2[k] = 3 - 4 * k;
  }
  return t;
}

class KarConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = OtfContext();
    ASSERT_EQ(alloc_kar_conversion(*c_), 0);
    c_->kar_buffer.distance_km = 3.0;
    c_->otf.listed_count = kSats;
    for (std::int32_t k = 0; k < kSats; ++k) c_->otf.listed[k] = kPrns[k];
    for (std::int32_t r = 0; r < 2; ++r) {
      otf_epoch_rec& rec = buffer_[r];
      rec = otf_epoch_rec{};
      rec.time = 1000.0 + r;
      rec.dist_weight = 1.0 / 36.0;
      rec.num_sats = kSats + 1;
      rec.sats[0].prn = kBase;
      for (std::int32_t k = 0; k < kSats; ++k) {
        rec.sats[k + 1].prn = kPrns[k];
        rec.sats[k + 1].slip_count = 2;
        SetPhases(rec.sats[k + 1], truth_.rho[k], truth_.n1[k], truth_.n2[k]);
      }
    }
  }

  // `count` candidates holding the truth's widelanes, L2 integers -99.
  void Candidates(std::int32_t count) {
    c_->tables.qs_count = count;
    for (std::int32_t m = 0; m < count; ++m) {
      qs_intersection& q = c_->tables.qs_table.get()[m];
      q = qs_intersection{};
      q.rms = 0.05 * (m + 1);
      for (std::int32_t k = 0; k < kSats; ++k) {
        q.amb[k] = truth_.n1[k] - truth_.n2[k];
        q.amb_l2[k] = -99;
      }
    }
  }

  const qs_intersection& Candidate(std::int32_t m) const { return c_->tables.qs_table.get()[m]; }

  std::unique_ptr<LegacyContext> c_;
  Truth truth_ = MakeTruth();
  otf_epoch_rec buffer_[2];
};

// Linear from 0.4 cycles at 5 km to 0.3 at 20 km: 0.4 - 7.5 / 150 at 12.5.
TEST(KarSplitTolerance, FallsWithTheBaseline) {
  const struct {
    double km, cycles;
  } cases[] = {{4.9, 0.4}, {5.0, 0.4}, {12.5, 0.35}, {20.0, 0.3}, {35.0, 0.3}};
  for (const auto& t : cases) EXPECT_NEAR(kar_split_tolerance(t.km), t.cycles, 1e-12) << t.km;
}

// IONO gives both integers of the truth; HIGH gives L1 and keeps the L2
// integers the candidates hold. Only the newest record is used.
TEST_F(KarConversion, RecoversTheTruthsIntegers) {
  for (const std::int32_t model : {kIono, kHigh}) {
    Candidates(2);
    EXPECT_EQ(convert_widelanes_otf(*c_, 2, buffer_, model), 1) << model;
    for (std::int32_t m = 0; m < 2; ++m) {
      for (std::int32_t k = 0; k < kSats; ++k) {
        EXPECT_EQ(Candidate(m).amb[k], truth_.n1[k]) << model << " " << k;
        EXPECT_EQ(Candidate(m).amb_l2[k], model == kIono ? truth_.n2[k] : -99) << k;
      }
    }
  }
}

// The walk goes past the newest record only with KAR_DIST_WEIGHT and
// without KAR_REFINE, and not to a record over 120 s older; a record that
// slipped since stops the count of epochs found.
TEST_F(KarConversion, EpochsFoundByTheWalk) {
  const struct {
    std::int32_t dist_weight, refine;
    double older_time;
    std::uint32_t older_slips;
    std::int32_t found;
  } cases[] = {{0, 0, 1000.0, 2, 1}, {1, 0, 1000.0, 2, 2}, {1, 1, 1000.0, 2, 1},
               {1, 0, 880.0, 2, 1},  {1, 0, 881.0, 2, 2},  {1, 0, 1000.0, 1, 1}};
  for (const auto& t : cases) {
    c_->settings.kar_dist_weight = t.dist_weight;
    c_->settings.kar_refine = t.refine;
    buffer_[0].time = t.older_time;
    buffer_[0].sats[2].slip_count = t.older_slips;
    Candidates(1);
    EXPECT_EQ(convert_widelanes_otf(*c_, 2, buffer_, kIono), t.found) << t.older_time;
    for (std::int32_t k = 0; k < kSats; ++k) EXPECT_EQ(Candidate(0).amb[k], truth_.n1[k]);
  }
}

// With the widelane integer 0 and a widelane phase of 0 the mean is minus
// the L1 phase: halves go away from zero.
TEST_F(KarConversion, RoundsHalfAwayFromZero) {
  const struct {
    double dd_l1;
    std::int32_t n1;
  } cases[] = {{2.5, -3}, {-2.4999, 2}, {-2.5, 3}, {2.4999, -2}};
  for (const auto& t : cases) {
    Candidates(1);
    c_->tables.qs_table.get()[0].amb[0] = 0;
    otf_list_rec& e = buffer_[1].sats[1];
    e.obs = 0.0;
    e.dd_l1 = t.dd_l1;
    ASSERT_EQ(convert_widelanes_otf(*c_, 2, buffer_, kHigh), 1);
    EXPECT_EQ(Candidate(0).amb[0], t.n1) << t.dd_l1;
  }
}

TEST_F(KarConversion, ErrorsAndWarnings) {
  Candidates(2);
  EXPECT_EQ(convert_widelanes_otf(*c_, 1, buffer_, kHigh), -1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Cannot convert widelanes because there is no data");
  c_->tables.qs_count = 0;
  EXPECT_EQ(convert_widelanes_otf(*c_, 2, buffer_, kHigh), -1);
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Cannot convert widelanes because there are no intersections");

  // IONO and no L2 on a listed satellite of the newest record: no complete
  // record, nothing converted.
  Candidates(2);
  buffer_[1].sats[3].l2_missing = 1;
  EXPECT_EQ(convert_widelanes_otf(*c_, 2, buffer_, kIono), 0);
  EXPECT_STREQ(GetLastErrorText(),
               "Warning: Zero epochs found to convert widelanes to L1.  Using Medium noise model");
  EXPECT_EQ(Candidate(0).amb[0], truth_.n1[0] - truth_.n2[0]);
}

// A listed satellite the newest record lacks: the satellites before it are
// converted, it and those after it keep their widelanes.
TEST_F(KarConversion, MissingDataStopsTheConversion) {
  Candidates(1);
  buffer_[1].sats[3].prn = 30;  // PRN 12, listed third, is not in the record
  EXPECT_EQ(convert_widelanes_otf(*c_, 2, buffer_, kHigh), 0);
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Missing data for PRN 12.  Cannot convert widelanes to narrow lanes");
  EXPECT_EQ(Candidate(0).amb[0], truth_.n1[0]);
  EXPECT_EQ(Candidate(0).amb[1], truth_.n1[1]);
  for (std::int32_t k = 2; k < kSats; ++k) {
    EXPECT_EQ(Candidate(0).amb[k], truth_.n1[k] - truth_.n2[k]) << k;
  }
}

// The first listed satellite's L1 mean 0.45 cycles above its integer (over
// the 0.4 tolerance at 3 km): with KAR_REFINE each of the two candidates
// (RMS ratio 2, and 20 for the last) gets one copy with N1 + 1.
TEST_F(KarConversion, SplitCandidatesOnlyWithRefine) {
  for (const std::int32_t refine : {1, 0}) {
    c_->settings.kar_refine = refine;
    Candidates(2);
    SetPhases(buffer_[1].sats[1], truth_.rho[0], truth_.n1[0], truth_.n2[0]);
    buffer_[1].sats[1].dd_l1 -= 0.45;
    ASSERT_EQ(convert_widelanes_otf(*c_, 2, buffer_, kHigh), 1);
    ASSERT_EQ(c_->tables.qs_count, refine != 0 ? 4 : 2);
    EXPECT_EQ(Candidate(0).amb[0], truth_.n1[0]);
    if (refine == 0) continue;
    for (std::int32_t m = 2; m < 4; ++m) {
      EXPECT_EQ(Candidate(m).amb[0], truth_.n1[0] + 1) << m;
      EXPECT_EQ(Candidate(m).amb[1], truth_.n1[1]) << m;
      EXPECT_DOUBLE_EQ(Candidate(m).rms, Candidate(m - 2).rms);
    }
  }
}

// What the report and result callbacks received.
struct Sink {
  std::vector<std::string> titles, texts;
  std::vector<std::uint32_t> flags;
  int records = 0;
  alignas(8) talvo_result_struct record{};
};
Sink& sink() {
  static Sink s;
  return s;
}
void TALVO_CALL ShowText(const char* title, const char* text, std::uint32_t flags) {
  sink().titles.emplace_back(title);
  sink().texts.emplace_back(text);
  sink().flags.push_back(flags);
}
void TALVO_CALL Result(const talvo_result_struct* r) {
  ++sink().records;
  std::memcpy(&sink().record, r, sizeof sink().record);
}

class KarReports : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = OtfContext();
    sink() = Sink{};
    c_->engine_config.ShowTextFunc = ShowText;
    c_->engine_config.ResultFunc = Result;
    c_->lists.epoch_time = 1330.0;
    c_->kar_buffer.engage_time = 1000.0;
    c_->kar_buffer.since_engage = 330.0;
    c_->kar_buffer.buffer_interval = 1.0;
    c_->kar_buffer.last_fail_report = -1.0e21;
    c_->settings.use_l2 = 1;
    c_->settings.l2_noise = 2;
  }

  // RMS 0.0123, reliability 3.456 ("3.46"), 300 records, 3.2 km, 7.3
  // satellites, separation 0.0456 m.
  void Report(std::int32_t rmsPass, double rel, std::int32_t relPass, const char* relText) {
    kar_test_report(*c_, 0.0123, 0.1, rmsPass, rel, 2.0, relPass, relText, 300, 7.3, 2.5, 1, 0.0456,
                    1, 3.2);
  }

  std::unique_ptr<LegacyContext> c_;
};

TEST_F(KarReports, PassingTextAndRecord) {
  GpsEphRecord eph{};
  eph.week = 2400;
  eph.toe = 1000;
  c_->lists.dd_prn_list[0] = 5;
  c_->tables.master_meas.get()[5].gps_eph = &eph;
  Report(1, 3.456, 1, "3.46");
  ASSERT_EQ(sink().texts.size(), 1u);
  EXPECT_EQ(sink().titles[0], "KAR Ambiguity Tests");
  EXPECT_EQ(sink().flags[0], 1u);
  EXPECT_EQ(sink().texts[0],
            "Time since engaged:\t5.50 minutes\nTime skipped:   \t5.50 minutes\n"
            "Time used:      \t5.00 minutes\nSearch distance:\t3.2 km\nAverage num sats:\t7.3\n"
            "L2 Noise model:\tHIGH\nRMS:\t0.012\tPASSED\nReliability:\t3.46\tPASSED\n"
            "Flt/Fix sep:\t0.046 m \tPASSED");
  ASSERT_EQ(sink().records, 1);
  const talvo_result_struct& r = sink().record;
  EXPECT_EQ(r.size, TALVO_RESULT_STRUCT_SIZE);
  EXPECT_EQ(r.type, 2u);
  EXPECT_EQ(r.validMask, 0xFFu);
  EXPECT_EQ(r.failedTests, 0u);
  EXPECT_EQ(r.frequencies, 2u);
  EXPECT_EQ(r.week, 2400u);
  EXPECT_DOUBLE_EQ(r.startTime, 1000.0);
  EXPECT_DOUBLE_EQ(r.endTime, 1330.0);
  EXPECT_DOUBLE_EQ(r.span, 330.0);
  EXPECT_DOUBLE_EQ(r.rms, 0.0123);
  EXPECT_DOUBLE_EQ(r.reliability, 3.456);
}

// A single candidate: "N/A" passes, the record's reliability is -1.0; a
// skipped time of 0.5 minutes is shown in seconds; single frequency names
// no model; a reverse run's span is positive.
TEST_F(KarReports, SingleCandidateSecondsAndSingleFrequency) {
  c_->settings.use_l2 = 0;
  c_->lists.epoch_time = 970.0;
  c_->kar_buffer.since_engage = -30.0;
  Report(1, 0.0, 1, "N/A");
  ASSERT_EQ(sink().texts.size(), 1u);
  const std::string& text = sink().texts[0];
  EXPECT_NE(text.find("Time since engaged:\t-0.50 minutes\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Time skipped:   \t30.00 seconds\n"), std::string::npos) << text;
  EXPECT_NE(text.find("L2 Noise model:\t(none)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nReliability:\tN/A\tPASSED\n"), std::string::npos) << text;
  EXPECT_EQ(sink().record.frequencies, 1u);
  EXPECT_EQ(sink().record.week, 0u);  // no ephemeris behind the base
  EXPECT_DOUBLE_EQ(sink().record.span, 30.0);
  EXPECT_DOUBLE_EQ(sink().record.reliability, -1.0);
}

// Failure reports: the failed bits, nothing 20 s after the last one, the
// next at 30 s; a passing report in between is sent.
TEST_F(KarReports, FailureReportsAtMostEveryThirtySeconds) {
  Report(0, 1.2, 0, "1.20");
  ASSERT_EQ(sink().texts.size(), 1u);
  EXPECT_EQ(sink().flags[0], 0u);
  EXPECT_NE(sink().texts[0].find("RMS:\t0.012\tFAILED\nReliability:\t1.20\tFAILED\n"),
            std::string::npos);
  EXPECT_EQ(sink().record.failedTests, 0x06u);
  EXPECT_DOUBLE_EQ(c_->kar_buffer.last_fail_report, 1330.0);

  c_->lists.epoch_time = 1350.0;
  Report(0, 3.0, 1, "3.00");
  EXPECT_EQ(sink().texts.size(), 1u);
  EXPECT_EQ(sink().records, 1);
  Report(1, 3.0, 1, "3.00");
  EXPECT_EQ(sink().texts.size(), 2u);
  EXPECT_EQ(sink().records, 2);

  c_->lists.epoch_time = 1360.0;
  Report(0, 3.0, 1, "3.00");
  ASSERT_EQ(sink().texts.size(), 3u);
  EXPECT_EQ(sink().record.failedTests, 0x02u);
  EXPECT_DOUBLE_EQ(c_->kar_buffer.last_fail_report, 1360.0);
}

// Numbers as wide as a double prints still leave the text whole.
TEST_F(KarReports, WidestNumbersFit) {
  c_->kar_buffer.since_engage = -1.0e300;
  c_->kar_buffer.engage_time = 1.0e300;
  c_->kar_buffer.buffer_interval = 1.0e300;
  kar_test_report(*c_, -1.0e300, 0.1, 1, -1.0e300, 2.0, 0, "N/A", 2147483647, -1.0e300, 2.5, 1,
                  -1.0e300, 0, -1.0e300);
  ASSERT_EQ(sink().texts.size(), 1u);
  const std::string& text = sink().texts[0];
  EXPECT_EQ(text.substr(text.size() - 8), " \tFAILED");
}

TEST_F(KarReports, RestartText) {
  const struct {
    double interval;
    std::int32_t count;
    const char* text;
  } cases[] = {
      {1.0, 1800,
       "TIME SPAN:     30 min (FAILED)\n\nStarting KAR over again...\n  New engage time is 1330.0 "
       "s"},
      {0.5, 1799,
       "TIME SPAN:     14 min (FAILED)\n\nStarting KAR over again...\n  New engage time is 1330.0 "
       "s"},
  };
  for (const auto& t : cases) {
    sink() = Sink{};
    c_->kar_buffer.buffer_interval = t.interval;
    kar_restart_report(*c_, t.count);
    ASSERT_EQ(sink().texts.size(), 1u);
    EXPECT_EQ(sink().texts[0], t.text);
    EXPECT_EQ(sink().titles[0], "KAR Ambiguity Tests");
    EXPECT_EQ(sink().flags[0], 1u);
    EXPECT_EQ(sink().records, 0);
  }
}

}  // namespace

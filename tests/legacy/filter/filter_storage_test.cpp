// The float filter's start values and variance matrices, and the repair
// mirror's and DD_DOP storage's start-up.
#include <gtest/gtest.h>

#include <memory>

#include "legacy/config/cfg_options.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/repair_mirror.h"

namespace {

// Takes only the filter matrices, so each test sets the start values itself and can look at one
// step of the start-up at a time.
std::unique_ptr<LegacyContext> FilterContext() {
  auto context = std::make_unique<LegacyContext>(nullptr);
  default_options(&context->options);
  EXPECT_EQ(alloc_filter_matrices(*context), 0);
  return context;
}

TEST(LegacyFilterStorage, DefaultStartValues) {
  auto context = FilterContext();
  set_filter_start_values(*context);
  // A reference into the context, so the checks below read whatever the start values wrote there.
  const row_matrix& post = context->matrices.P_post;
  // REMOTE_SD 100 m, the velocity's 10.001, the time state off, 1e10 for the ambiguities.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post[i][i], 10000.0);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(post[i][i], 10.001);
  EXPECT_EQ(post[6][6], 0.0);
  for (int i = 7; i < 32; ++i) EXPECT_EQ(post[i][i], 1.0e10);
  EXPECT_EQ(post[0][1], 0.0);
  // P and P_post must leave the start-up equal, diagonal for diagonal.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(context->matrices.P[i][i], post[i][i]);
  const filter_values& f = context->filter;
  EXPECT_EQ(f.proc_noise[0], 1.0);
  EXPECT_EQ(f.proc_noise[4], 1.0);
  EXPECT_EQ(f.proc_noise[6], 0.0);
  EXPECT_EQ(f.proc_noise[20], 0.0);
  EXPECT_EQ(f.var_range, 9.0);
  // PHASE_SD 0.02 in single precision, squared in double: 3.99999982e-4.
  EXPECT_NEAR(f.var_phase, 3.99999982e-4, 1e-12);
  // The nearest float to 0.02 is about 0.01999999955, so its square falls some 1.8e-11 short of
  // 4.0e-4, well outside the tolerance above.
  EXPECT_NE(f.var_phase, 4.0e-4);
  EXPECT_EQ(f.var_pcode, 4.0);
  EXPECT_EQ(f.amb_reset_var, 1.0e10);
}

TEST(LegacyFilterStorage, VarianceMatrices) {
  auto context = FilterContext();
  set_filter_start_values(*context);
  build_variance_matrices(*context);
  const row_matrix& r = context->matrices.R_code;
  // Double differences share the base satellite, so two rows have half a row's variance in common:
  // 9.0 on the diagonal, 4.5 elsewhere.
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 24; ++j) EXPECT_EQ(r[i][j], i == j ? 9.0 : 4.5);
  }
  EXPECT_EQ(context->matrices.R_pcode[3][3], 4.0);
  EXPECT_EQ(context->matrices.R_pcode[3][4], 2.0);
  // The argument is a variance and not a standard deviation: 2.0 goes on the diagonal as it is and
  // 1.0 beside it.
  set_code_variance_matrix(*context, 2.0);
  EXPECT_EQ(r[5][5], 2.0);
  EXPECT_EQ(r[5][6], 1.0);
}

TEST(LegacyFilterStorage, DdDopWindowAndCorrelation) {
  const struct {
    double interval;
    std::int32_t window;
  } cases[] = {{1.0, 32}, {5.0, 13}, {15.0, 5}, {30.0, 5}, {0.0, 32}};
  // Intervals of 1 s and 0 s both give 32, and 15 s and 30 s both give 5, so the cases cover the
  // two ends as well as a value between them.
  for (const auto& c : cases) {
    auto context = std::make_unique<LegacyContext>(nullptr);
    ASSERT_EQ(alloc_dd_dop(*context, c.interval), 0);
    EXPECT_EQ(context->dd_dop.drift_window, c.window) << c.interval;
    EXPECT_EQ(context->dd_dop.remembered_base, 99);
    EXPECT_EQ(context->dd_dop.history[0].last_time, 0.0);
    free_dd_dop(*context);
    EXPECT_EQ(context->dd_dop.correlation.get(), nullptr);
  }
}

TEST(LegacyFilterStorage, MirrorsAreTaken) {
  auto context = std::make_unique<LegacyContext>(nullptr);
  // A value planted beforehand shows that taking the mirrors also clears the repair's post-filter
  // entries.
  context->repair.post_filter.entries[3].carrier_rms = 1.0;
  ASSERT_EQ(alloc_mirrors(*context), 0);
  EXPECT_NE(context->mirror.mirror1, nullptr);
  EXPECT_EQ(context->mirror.mirror3.rows(), 32);
  EXPECT_EQ(context->repair.post_filter.entries[3].carrier_rms, 0.0);
}

}  // namespace

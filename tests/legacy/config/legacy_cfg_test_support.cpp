/*
 * Compares a cfg_options record, field by field, with default values written out as literals.
 * ExpectDefaults only reads the record and sends its master and remote stations through one
 * file-local helper. The checks are non-fatal gtest expectations, so a mismatch does not stop the
 * function and one run lists every differing field. Nothing is returned; the outcome is recorded
 * in the running test. Since the expected values are not taken from default_options, a deliberate
 * change of a default has to be made here too.
 */
#include "tests/legacy/config/legacy_cfg_test_support.h"

#include <gtest/gtest.h>

namespace legacy_cfg_test {

namespace {

// Serves both stations, so they must share the same defaults. A failure message names the field
// through s; master is checked before remote.
void ExpectStationDefaults(const station_position& s) {
  EXPECT_EQ(s.flags, 0);
  EXPECT_EQ(s.latitude, 0.0);
  EXPECT_EQ(s.longitude, 0.0);
  EXPECT_EQ(s.height, 0.0);
  EXPECT_EQ(s.antenna_height, 0.0f);
}

}  // namespace

// The defaults as the options table lists them; f32 fields at their nearest
// single-precision values, which the float literals are.
void ExpectDefaults(const cfg_options& o) {
  // EXPECT_STREQ compares characters, where EXPECT_EQ on C strings would compare addresses.
  EXPECT_STREQ(o.master_file, "");
  EXPECT_STREQ(o.remote_file, "");
  EXPECT_STREQ(o.out_prefix, "");
  // For a list with a count, the count alone is compared, not the entries behind it.
  EXPECT_EQ(o.alt_files.count, 0);
  EXPECT_STREQ(o.datum_name, "WGS84");
  EXPECT_STREQ(o.datum_conversion, "AUTO");
  EXPECT_EQ(o.elev_mask, 10);
  EXPECT_EQ(o.base_sat, 99);
  EXPECT_EQ(o.start_time, 0.0);
  EXPECT_EQ(o.end_time, 1000000.0);
  EXPECT_EQ(o.interval[0], 0.0f);
  EXPECT_EQ(o.interval[1], 0.0f);
  ExpectStationDefaults(o.master);
  ExpectStationDefaults(o.remote);
  EXPECT_EQ(o.remote_sd, 100.0f);
  EXPECT_EQ(o.cycle_tol, 0.0f);
  EXPECT_EQ(o.range_sd, 3.0f);
  // This literal gives the same float as 0.02f. The f suffix matters: a float field is widened
  // when compared with a double, so plain 0.02 would not match.
  EXPECT_EQ(o.phase_sd, 0.0199999996f);
  EXPECT_EQ(o.phase_rate_sd, 1.0f);
  EXPECT_EQ(o.pcode_sd, 2.0f);
  EXPECT_EQ(o.bias_density, 0.0);
  EXPECT_EQ(o.pos_density, 1.0);
  EXPECT_EQ(o.vel_density, 1.0);
  EXPECT_EQ(o.rapid_time, 0);
  EXPECT_EQ(o.rapid_cube[0], 1.5f);
  EXPECT_EQ(o.rapid_cube[1], 1.5f);  // the dual value at the single default
  EXPECT_EQ(o.rapid_step, 0.03f);
  EXPECT_EQ(o.rapid_tol, 0.85f);
  EXPECT_EQ(o.kar_maxsv, 3);
  EXPECT_EQ(o.kar_rmskeeptol, 0.2f);
  EXPECT_EQ(o.kar_rmsusetol, 0.08f);
  EXPECT_EQ(o.kar_reltol, 1.35f);
  EXPECT_EQ(o.kar_cube[0], 0.8f);
  EXPECT_EQ(o.kar_cube[1], 0.8f);  // the dual value at the single default
  EXPECT_EQ(o.kar_time[0], 1200.0f);
  EXPECT_EQ(o.kar_time[1], 0.0f);
  // No count goes with this array here, so each slot has to be zero.
  for (std::int32_t prn : o.omit_sats) EXPECT_EQ(prn, 0);
  EXPECT_STREQ(o.process_dir, "FORWARD");
  EXPECT_STREQ(o.gen_file, "");
  EXPECT_STREQ(o.excel_file, "");
  EXPECT_EQ(o.rms_tol[0], 0.1f);
  EXPECT_EQ(o.rms_tol[1], 10.0f);
  EXPECT_EQ(o.rms_tol[2], 10.0f);
  EXPECT_EQ(o.rms_tol[3], 0.5f);
  EXPECT_EQ(o.doppler_tol, 25.0f);
  EXPECT_EQ(o.fixed_amb_count, 0);
  // Minus one, not zero, so a record that was merely zero-filled fails here.
  EXPECT_EQ(o.cycle_test, -1);
  EXPECT_EQ(o.static_cycle_test, -1);
  EXPECT_EQ(o.trend_cycle_tol, 5.0);
  EXPECT_EQ(o.search_forward, 0);
  EXPECT_EQ(o.verbose, 0);
  EXPECT_EQ(o.locktime_cutoff, 4.0f);
  EXPECT_EQ(o.range_cutoff, 120.0f);
  EXPECT_EQ(o.time_corr[0], 0.0);
  EXPECT_EQ(o.time_corr[1], 0.0);
  EXPECT_STREQ(o.strip_file, "");
  EXPECT_EQ(o.ins_calib_write, 0);
  EXPECT_STREQ(o.ins_calib_file, "");
  EXPECT_EQ(o.nav_tol, 20.0f);
  EXPECT_EQ(o.use_l2, 1);
  EXPECT_EQ(o.iono_model, 0);
  EXPECT_EQ(o.use_pcode, 0);
  EXPECT_EQ(o.write_residuals, 0);
  EXPECT_EQ(o.write_iono, 0);
  EXPECT_EQ(o.tropo_model, 1);  // SAAS
  EXPECT_EQ(o.ca_iono_corr, 0);
  EXPECT_EQ(o.iono_dist, 5000);
  EXPECT_EQ(o.l2_slip_tol, 0.35f);
  EXPECT_EQ(o.kar_output, 0);
  // The two elements differ, so swapping them is caught as well.
  EXPECT_EQ(o.kar_min_time[0], 8.0f);
  EXPECT_EQ(o.kar_min_time[1], 2.0f);
  EXPECT_EQ(o.kar_min_add, 2.0);
  EXPECT_EQ(o.kar_epoch_size[0], 30);
  EXPECT_EQ(o.kar_epoch_size[1], 5);
  EXPECT_EQ(o.kar_epoch_filter, 1.0f);
  EXPECT_EQ(o.kar_max_time, 30);
  EXPECT_EQ(o.shotgun, 1);
  EXPECT_EQ(o.kar_rms_tol, 0.065f);
  EXPECT_EQ(o.kar_rel_tol, 1.5f);
  EXPECT_EQ(o.kar_max_dop, 7.0f);
  EXPECT_EQ(o.kar_sep_tol, 2.0f);
  EXPECT_EQ(o.kar_l2_noise, 2);  // HIGH
  EXPECT_EQ(o.kar_elev_model, 1);
  EXPECT_EQ(o.kar_twostage_sats, 6);
  EXPECT_EQ(o.do_kar_l1, 0);
  EXPECT_EQ(o.kar_iono_dist, 15000.0);
  EXPECT_EQ(o.kar_static, 0);
  EXPECT_EQ(o.write_bad_epochs, 0);
  EXPECT_EQ(o.use_doppler[0], 1);  // carrier modes
  EXPECT_EQ(o.use_doppler[1], 0);  // code-only modes
  EXPECT_EQ(o.output_mode, 1);     // NORMAL
  EXPECT_EQ(o.issue_kar_time.on, 0);
  EXPECT_EQ(o.issue_kar_time.value, 0.0);
  EXPECT_EQ(o.issue_kar_dop.on, 0);
  EXPECT_EQ(o.issue_kar_dop.value, 0.0);
  EXPECT_EQ(o.unfix_doppler, 0);
  EXPECT_EQ(o.kar_distance[0], 15.0);
  EXPECT_EQ(o.kar_distance[1], 40.0);
  EXPECT_EQ(o.nowrite_high.on, 0);
  EXPECT_EQ(o.nowrite_high.quality, 0);
  EXPECT_EQ(o.nowrite_high.sd, 0.0);
  // On by default, with a window that follows from kar_distance above: 15 gives 20 and 40 gives
  // 50. If those defaults change, these two sums must change with them.
  EXPECT_EQ(o.kar_use_dist.on, 1);
  EXPECT_EQ(o.kar_use_dist.distance[0], 20.0);  // 15 + 5 km
  EXPECT_EQ(o.kar_use_dist.distance[1], 50.0);  // 40 + 10 km
  EXPECT_EQ(o.fix_cube.mode, 0);
  EXPECT_EQ(o.fix_cube.values[0], 0.0);
  EXPECT_EQ(o.fix_cube.values[1], 0.0);
  EXPECT_EQ(o.fix_l2_noise, 0);
  EXPECT_EQ(o.fix_iono_dist, 20000.0);
  EXPECT_EQ(o.fix_correct_slip, 1);
  EXPECT_EQ(o.remote_l2_offset, 0.0);
  EXPECT_EQ(o.master_l2_offset, 0.0);
  EXPECT_STREQ(o.remote_profile, "");
  EXPECT_STREQ(o.master_profile, "");
  // The switch is off, yet the values behind it have defaults of their own and are checked
  // regardless.
  EXPECT_EQ(o.multipath.on, 0);
  EXPECT_EQ(o.multipath.values[0], 25.0);
  EXPECT_EQ(o.multipath.values[1], 0.0);
  EXPECT_EQ(o.multipath.values[2], 60.0);
  EXPECT_EQ(o.multipath.values[3], 255.0);
  EXPECT_EQ(o.ff_dop_tol, 25.0);
  EXPECT_EQ(o.omit_period_count, 0);
  EXPECT_EQ(o.user_kar_count, 0);
  EXPECT_EQ(o.dop_tol, 100.0);
  EXPECT_EQ(o.compute_clock, 0);
  EXPECT_EQ(o.compute_clock_carrier, 0);
  EXPECT_EQ(o.initex_count, 0);
  EXPECT_EQ(o.gln_toff.on, 0);
  EXPECT_EQ(o.gln_toff.value, 0.0);
  EXPECT_EQ(o.gln_toff.sd, 0.0);
  EXPECT_EQ(o.gln_toff.noise, 0.0);
  EXPECT_EQ(o.eph_prn, 0);
  EXPECT_EQ(o.rms_mode, 0);
  EXPECT_EQ(o.kar_exact_interval, 0);
  EXPECT_EQ(o.kar_cov_l2.on, 0);
  EXPECT_EQ(o.kar_cov_l2.scale, 3.0);
  // No f suffix here, unlike kar_rmskeeptol: the field must equal the double nearest 0.2, and 0.2f
  // widened to double would fail.
  EXPECT_EQ(o.kar_cov_l2.offset, 0.2);
  EXPECT_EQ(o.kar_dist_weight, 0);
  EXPECT_EQ(o.l2_main, 0);
  EXPECT_EQ(o.kar_strict_tol[0], 0);
  EXPECT_EQ(o.kar_strict_tol[1], 0);
  EXPECT_EQ(o.kar_fast[0], 0);
  EXPECT_EQ(o.kar_fast[1], 0);
  EXPECT_EQ(o.kar_refine, 0);
  // Checked slot by slot, like omit_sats, so one stray entry anywhere in the array is reported.
  for (std::int32_t v : o.skip_epoch) EXPECT_EQ(v, 0);
  EXPECT_EQ(o.fix_refine, 0);
  EXPECT_EQ(o.fix_strict[0], 0);
  EXPECT_EQ(o.fix_strict[1], 0);
  EXPECT_EQ(o.kar_manual_reset, 0);
  EXPECT_EQ(o.fix_rel_tol.on, 0);
  EXPECT_EQ(o.fix_rel_tol.single_frequency, 0.0);
  EXPECT_EQ(o.fix_rel_tol.dual_frequency, 0.0);
  EXPECT_EQ(o.buffering, 0);
  EXPECT_EQ(o.apply_ant, 0);
  // Nothing here walks the record by itself, so a field added to cfg_options stays unchecked until
  // it gets its own line.
  EXPECT_EQ(o.moving_master, 0);
}

}  // namespace legacy_cfg_test

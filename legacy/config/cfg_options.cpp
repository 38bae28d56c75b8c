/*
 * Puts an options record into its starting state before any configuration line is read. The record
 * is reset as a whole first and the non-zero defaults are written over it, so a numeric field not
 * set here starts at 0. Running it after parsing would discard what the lines had set.
 */
#include "legacy/config/cfg_options.h"

#include "gnss/text/name_text.h"

void default_options(cfg_options* options) {
  *options = cfg_options{};
  cfg_options& o = *options;
  ClearAltFiles(&o.alt_files);
  CopyBounded(o.datum_name, "WGS84", sizeof o.datum_name - 1);
  CopyBounded(o.datum_conversion, "AUTO", sizeof o.datum_conversion - 1);

  o.elev_mask = 10;
  o.base_sat = kLegacyNoBaseSat;
  o.end_time = kLegacyWholeDataEnd;
  // Left at 0, this would fall below the 0.02 m under which the set-up marks the remote as held.
  o.remote_sd = 100.0f;
  o.range_sd = 3.0f;
  o.phase_sd = 0.02f;
  o.phase_rate_sd = 1.0f;
  o.pcode_sd = 2.0f;
  o.pos_density = 1.0;
  o.vel_density = 1.0;
  // The dual cubes start at the single-frequency values: a dual cube of 0.0
  // would make the KAR driver refuse every attempt with L2 and leave the
  // quick-static grid of L2 work a single point, while no line gives them.
  o.rapid_cube[0] = 1.5f;
  o.rapid_cube[1] = 1.5f;
  o.rapid_step = 0.03f;
  o.rapid_tol = 0.85f;
  o.kar_maxsv = 3;
  o.kar_rmskeeptol = 0.2f;
  o.kar_rmsusetol = 0.08f;
  o.kar_reltol = 1.35f;
  o.kar_cube[0] = 0.8f;
  o.kar_cube[1] = 0.8f;
  o.kar_time[0] = 1200.0f;
  // parse_config compares this text exactly: TIMERANGE 100 to 200 gives start 100 and end 200 with
  // FORWARD, and the reverse otherwise.
  CopyBounded(o.process_dir, "FORWARD", sizeof o.process_dir - 1);
  o.rms_tol[0] = 0.1f;
  o.rms_tol[1] = 10.0f;
  o.rms_tol[2] = 10.0f;
  o.rms_tol[3] = 0.5f;
  o.doppler_tol = 25.0f;
  // The reset's 0 would select the Doppler test, so "none" needs an explicit -1.
  o.cycle_test = -1;
  o.static_cycle_test = -1;
  o.trend_cycle_tol = 5.0;
  o.locktime_cutoff = 4.0f;
  o.range_cutoff = 120.0f;
  o.nav_tol = 20.0f;
  o.use_l2 = 1;
  o.tropo_model = 1;
  o.iono_dist = 5000;
  o.l2_slip_tol = 0.35f;
  o.kar_min_time[0] = 8.0f;
  o.kar_min_time[1] = 2.0f;
  o.kar_min_add = 2.0;
  o.kar_epoch_size[0] = 30;
  o.kar_epoch_size[1] = 5;
  o.kar_epoch_filter = 1.0f;
  o.kar_max_time = 30;
  o.shotgun = 1;
  o.kar_rms_tol = 0.065f;
  o.kar_rel_tol = 1.5f;
  o.kar_max_dop = 7.0f;
  o.kar_sep_tol = 2.0f;
  o.kar_l2_noise = 2;
  o.kar_elev_model = 1;
  o.kar_twostage_sats = 6;
  o.kar_iono_dist = 15000.0;
  o.use_doppler[0] = 1;
  o.output_mode = 1;
  // Without an accepted KAR_USE_DIST line, these give distances of 15 + 5 = 20 km and 40 + 10 = 50
  // km.
  o.kar_distance[0] = 15.0;
  o.kar_distance[1] = 40.0;
  o.fix_iono_dist = 20000.0;
  o.fix_correct_slip = 1;
  o.multipath.values[0] = 25.0;
  o.multipath.values[2] = 60.0;
  o.multipath.values[3] = 255.0;
  o.ff_dop_tol = 25.0;
  o.dop_tol = 100.0;
  o.kar_cov_l2.scale = 3.0;
  o.kar_cov_l2.offset = 0.2;
}

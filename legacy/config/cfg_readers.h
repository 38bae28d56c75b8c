// The readers of the legacy keyword table. Besides the kit's readings by
// type (gnss/text/cfg_keyword_kit.h), the readings of this dialect's own
// fields (cfg_readers.cpp) convert values into the descriptor's field; the
// keywords with rules of their own have a reader each
// (cfg_command_readers.cpp for stations, files, times and output,
// cfg_filter_readers.cpp for measurements, KAR and fixed static).
#pragma once

#include <cstdint>

#include "legacy/config/cfg_keywords.h"

// Readings of this dialect's own fields (the readings by type of numbers,
// switches, words and pairs are the kit's).
// Texts (own.file): blanks decoded from '*' and '`', or taken as written;
// the descriptor's extension added when the file part has no '.'.
int read_file_name(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_name_as_written(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
// own.switch_number: the switch and the number after it.
int read_switch_number(const cfg_keyword& k, const cfg_line& l, cfg_options& o);

// Stations, files, times and output.
int read_station_pos(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_station_ant(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_eph_file(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_precise_eph_file(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_alt_file(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_datum(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_process_dir(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_end_time(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_time_range(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_write_iono(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_nowrite_high(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_initex(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_skip_epoch(const cfg_keyword& k, const cfg_line& l, cfg_options& o);

// Measurements, filter, cycle slips, KAR and fixed static.
int read_base_sat(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_remote_sd(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_omit_sats(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_rms_tol(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_fix_amb(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_omit_sats_ex(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_dual_frequency(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_gln_toff(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_multipath(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_compute_clock(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_kar_use_dist(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_user_kar(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_kar_cov_l2(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_fix_cube(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_fix_rel_tol(const cfg_keyword& k, const cfg_line& l, cfg_options& o);

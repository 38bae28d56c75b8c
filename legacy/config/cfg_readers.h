// The readers of the legacy keyword table. The common readings
// (cfg_readers.cpp) convert values by type into the descriptor's field; the
// keywords with rules of their own have a reader each
// (cfg_command_readers.cpp for stations, files, times and output,
// cfg_filter_readers.cpp for measurements, KAR and fixed static).
#pragma once

#include <cstdint>

#include "legacy/config/cfg_keywords.h"

// Common readings; the cfg_field member that each one uses is named after it.
// Nothing stored (the keywords accepted without effect).
int read_no_effect(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
// Numbers: f64; f64 from kilometres stored in metres; f32; i32 from its
// digits (whole number); i32 toward zero from a number (truncated number).
int read_number(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_kilometres(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_float(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_whole(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_truncated(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
// Switches (i32): ON in any case 1, else 0; only "ON" 1; ON 1, else unchanged.
int read_switch(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_switch_exact(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_on_only(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
// i32 from the descriptor's word set.
int read_word(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
// Texts (file): blanks decoded from '*' and '`', or taken as written; the
// descriptor's extension added when the file part has no '.'.
int read_file_name(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_name_as_written(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
// Value pairs, the single-frequency value and the value with L2: f32x2 that
// one value sets both; f32x2, i32x2 truncated and f64x2 whose second is
// stored only when given; i32x2 switches whose second is stored only when
// given, or cleared when absent.
int read_float_pair_both(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_float_pair(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_truncated_pair(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_number_pair(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_switch_pair(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
int read_switch_pair_off(const cfg_keyword& k, const cfg_line& l, cfg_options& o);
// switch_number: the switch and the number after it.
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

// Helpers of the reader files.
// The keyword's message with the key; -1.
int refuse(const cfg_keyword& k, const cfg_line& l);
// The value read into *out as the language reads numbers (from its start,
// so "10abc" is 10); false when it does not begin with a number or lies
// beyond the type.
bool legacy_real(const char* value, double* out);
bool legacy_float(const char* value, float* out);
bool legacy_whole(const char* value, std::int32_t* out);
bool legacy_truncated(const char* value, std::int32_t* out);
// 1 for ON in any case, else 0. The switches the dialect upper-cases first
// read the same: "ON" is its own upper case and fits the 40 characters that
// are upper-cased.
std::int32_t legacy_switch(const char* value);
enum class word_match { store, keep, refuse };

// The first value read by `read` into `field`; a refused value leaves the
// field as it was (the number readers store 0 before they look at it).
template <typename T>
int read_one(const cfg_keyword& k, const cfg_line& l, T& field, bool (*read)(const char*, T*)) {
  T v{};
  if (!read(l.values[0], &v)) return refuse(k, l);
  field = v;
  return 0;
}
// The code of `word` in the set, or the set's rule for another word.
word_match match_word(const cfg_word_set& set, const char* word, std::int32_t* code);

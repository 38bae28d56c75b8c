/*
 * Maps each configuration keyword to the function that reads its line and to the data that
 * function needs. Small constexpr builders turn a short call into a full entry, so the table
 * states only what differs from the defaults. find_keyword picks the entry for a key, and the
 * readers take that entry as their first argument, which lets one general reader serve many
 * keywords through the member pointer, word set or extension stored with it. Readers with rules of
 * their own often get no field and write to fixed members of the options. Nothing here changes at
 * run time; the values go into the cfg_options passed to the reader.
 */
#include "legacy/config/cfg_keywords.h"

#include "legacy/config/cfg_readers.h"

namespace {

using O = cfg_options;
using E = CfgError;

// The overloads choose the member of cfg_field from the type of the option, so a table entry names
// only the option. The reader of the entry must go through the same member, because only that one
// is set. An option whose type has no overload does not compile, which catches a changed type in
// cfg_options early.
constexpr cfg_field field_of(double O::*m) { return cfg_field{.f64 = m}; }
constexpr cfg_field field_of(float O::*m) { return cfg_field{.f32 = m}; }
constexpr cfg_field field_of(std::int32_t O::*m) { return cfg_field{.i32 = m}; }
// The parameter points to a whole array of two, and the bound is part of its type. An option with
// three elements would match no overload, so a pair reader cannot be given an array of another
// length through here.
constexpr cfg_field field_of(double (O::*m)[2]) { return cfg_field{.f64x2 = m}; }
constexpr cfg_field field_of(float (O::*m)[2]) { return cfg_field{.f32x2 = m}; }
constexpr cfg_field field_of(std::int32_t (O::*m)[2]) { return cfg_field{.i32x2 = m}; }
// The length of the buffer is part of the type as well. File name readers may therefore count on
// kLegacyFileNameSize characters, and a name option of another size needs its own overload.
constexpr cfg_field field_of(char (O::*m)[kLegacyFileNameSize]) {
  return cfg_field{.own = {.file = m}};
}
// Used by ISSUE_KAR_TIME and ISSUE_KAR_DOP, whose option joins a switch and a number in one
// record. This type sits in the nested own part, next to the file names and stations.
constexpr cfg_field field_of(switch_value O::*m) { return cfg_field{.own = {.switch_number = m}}; }
// The pointer does more than locate the record: read_station_ant compares it with
// &cfg_options::master to choose between the master and remote offset and profile. A station entry
// with the wrong side would silently fill the other station's options.
constexpr cfg_field field_of(station_position O::*m) { return cfg_field{.own = {.station = m}}; }

// The defaults describe the plainest keyword: no field, one value, the general message, no words
// and no extension. The minimum has to cover each value that the reader uses without looking at
// the count. TIMERANGE asks for 4 because read_time_range goes up to values[3], and MASTER_POS
// asks for 7, two angles of three values and a height. Readers such as read_fix_cube, which need
// more values only in some cases, keep the lower minimum and check the rest themselves.
constexpr cfg_keyword key(const char* keyword, cfg_reader reader, cfg_field field = cfg_field{},
                          std::int32_t min_values = 1, CfgError message = E::kInvalidEntry,
                          const CfgWordSet* words = nullptr, const char* extension = "") {
  // The values are matched to the members of cfg_keyword by position, so a member added or moved
  // there has to be followed here.
  return cfg_keyword{keyword, reader, field, min_values, message, words, extension};
}
// A file name and its default extension.
constexpr cfg_keyword file(const char* keyword, cfg_reader reader,
                           char (O::*m)[kLegacyFileNameSize], const char* extension) {
  // The null pointer only fills the place of the word set, since the extension is the last
  // parameter. The extension is merely stored here; appending it is left to the reader, and an
  // empty one means that the keyword has no default.
  return key(keyword, reader, field_of(m), 1, E::kInvalidEntry, nullptr, extension);
}
// A word-valued keyword.
constexpr cfg_keyword word(const char* keyword, std::int32_t O::*m, const CfgWordSet& words,
                           CfgError message = E::kInvalidEntry) {
  // The entry keeps the address of the set and not a copy, so the set must live as long as the
  // table. The sets below are constants at namespace scope and meet that; a set built inside the
  // call would not.
  return key(keyword, ReadWord, field_of(m), 1, message, &words);
}
// A keyword accepted without effect.
constexpr cfg_keyword inert(const char* keyword) { return key(keyword, ReadNoEffect); }

// The codes are the numbers stored in the option. Renumbering a word changes what a configuration
// means to the code that uses the option, while reordering the words does not change the codes.
constexpr CfgWord kCycleTests[] = {{"DOPPLER", 0}, {"LOCKTIME", 1}, {"BOTH", 2}};
// The first three codes agree with kCycleTests. TREND exists only here, so CYCLE_TEST refuses the
// word while STATIC_CYCLE_TEST stores 3 for it.
constexpr CfgWord kStaticCycleTests[] = {
    {"DOPPLER", 0}, {"LOCKTIME", 1}, {"BOTH", 2}, {"TREND", 3}};
// OFF is 3 and 0 is BLACK, so a test of this option for zero does not tell whether the model is
// off.
constexpr CfgWord kTropoModels[] = {{"BLACK", 0}, {"SAAS", 1}, {"SAAS1", 2}, {"OFF", 3}};
// The codes 1 to 4 leave 0 free for words outside the list.
constexpr CfgWord kKarL2Noises[] = {{"HIGH", 2}, {"MEDIUM", 1}, {"AUTO", 4}, {"IONO", 3}};
constexpr CfgWord kOutputModes[] = {{"NORMAL", 1}, {"EXTENDED", 2}, {"MIRAVEL", 3}};
// AUTO and IONO have the same codes as in kKarL2Noises, but HIGH and MEDIUM are not words of this
// keyword: FIX_L2_NOISE with HIGH gives 0, whereas KAR_L2_NOISE with HIGH gives 2.
constexpr CfgWord kFixL2Noises[] = {{"AUTO", 4}, {"IONO", 3}};
constexpr CfgWord kRmsModes[] = {{"NEW", 1}};
// REV is negative, so the option has three states and a test for nonzero would take REV for ON.
constexpr CfgWord kApplyAnts[] = {{"OFF", 0}, {"ON", 1}, {"REV", -1}};

// The helper gets the array itself and no separate count, so a word added above needs no second
// change. kError makes an unlisted word an error, reported with the message of the table entry,
// and there is no fallback code to confuse with DOPPLER, which is 0.
constexpr CfgWordSet kCycleTestSet = MakeCfgWordSet(kCycleTests, CfgOther::kError);
constexpr CfgWordSet kStaticCycleTestSet = MakeCfgWordSet(kStaticCycleTests, CfgOther::kError);
constexpr CfgWordSet kTropoModelSet = MakeCfgWordSet(kTropoModels, CfgOther::kError);
// An unlisted word is accepted and stores 0, so a misspelt noise level does not stop the
// configuration; it replaces the level set by an earlier line.
constexpr CfgWordSet kKarL2NoiseSet = MakeCfgWordSet(kKarL2Noises, CfgOther::kCode, 0);
// The listed modes start at 1, so the fallback 0 stays distinct from NORMAL.
constexpr CfgWordSet kOutputModeSet = MakeCfgWordSet(kOutputModes, CfgOther::kCode, 0);
constexpr CfgWordSet kFixL2NoiseSet = MakeCfgWordSet(kFixL2Noises, CfgOther::kCode, 0);
// With one listed word this works as a switch: NEW stores 1 and other words go back to 0.
constexpr CfgWordSet kRmsModeSet = MakeCfgWordSet(kRmsModes, CfgOther::kCode, 0);
// This set gives no fallback code. The 0 used by the sets above is already OFF here, so it would
// turn an unlisted word into a real setting.
constexpr CfgWordSet kApplyAntSet = MakeCfgWordSet(kApplyAnts, CfgOther::kKeep);

}  // namespace

// In the order of the options record, then the keywords without effect.
// The bound of the declaration checks the count of 161.
const cfg_keyword kLegacyKeywords[] = {
    // Stations, files, datum, times.
    file("MASTER_FILE", read_file_name, &O::master_file, ".rvx"),
    file("REMOTE_FILE", read_file_name, &O::remote_file, ".rvx"),
    file("OUT_PREFIX", read_name_as_written, &O::out_prefix, ""),
    key("EPH_FILE", read_eph_file),
    key("PRECISE_EPH_FILE", read_precise_eph_file),
    key("ALT_FILE", read_alt_file),
    key("DATUM", read_datum),
    key("ELEV_MASK", ReadIntPart, field_of(&O::elev_mask)),
    key("BASE_SAT", read_base_sat),
    key("START_TIME", ReadReal, field_of(&O::start_time)),
    key("END_TIME", read_end_time),
    key("TIMERANGE", read_time_range, {}, 4),
    key("INTERVAL", ReadFloatPairFilled, field_of(&O::interval)),
    key("MASTER_POS", read_station_pos, field_of(&O::master), 7),
    key("MASTER_ANT", read_station_ant, field_of(&O::master)),
    key("REMOTE_POS", read_station_pos, field_of(&O::remote), 7),
    key("REMOTE_ANT", read_station_ant, field_of(&O::remote)),
    // Measurements and filter.
    key("REMOTE_SD", read_remote_sd),
    key("CYCLE_TOL", ReadFloat, field_of(&O::cycle_tol)),
    key("RANGE_SD", ReadFloat, field_of(&O::range_sd)),
    key("PHASE_SD", ReadFloat, field_of(&O::phase_sd)),
    key("PHASE_RATE_SD", ReadFloat, field_of(&O::phase_rate_sd)),
    key("PCODE_SD", ReadFloat, field_of(&O::pcode_sd)),
    key("BIAS_DENSITY", ReadReal, field_of(&O::bias_density)),
    key("POS_DENSITY", ReadReal, field_of(&O::pos_density)),
    key("VEL_DENSITY", ReadReal, field_of(&O::vel_density)),
    // Quick static and the search.
    key("RAPID_TIME", ReadInt, field_of(&O::rapid_time)),
    key("RAPID_CUBE", ReadFloatPairFilled, field_of(&O::rapid_cube)),
    key("RAPID_STEP", ReadFloat, field_of(&O::rapid_step)),
    key("RAPID_TOL", ReadFloat, field_of(&O::rapid_tol)),
    key("KAR_MAXSV", ReadInt, field_of(&O::kar_maxsv)),
    key("KAR_RMSKEEPTOL", ReadFloat, field_of(&O::kar_rmskeeptol)),
    key("KAR_RMSUSETOL", ReadFloat, field_of(&O::kar_rmsusetol)),
    key("KAR_RELTOL", ReadFloat, field_of(&O::kar_reltol)),
    key("OTF_CUBE", ReadFloatPairFilled, field_of(&O::kar_cube)),
    key("KAR_CUBE", ReadFloatPairFilled, field_of(&O::kar_cube)),
    key("KAR_TIME", ReadFloatPairFilled, field_of(&O::kar_time)),
    // Satellites, direction, tolerances and cycle slips.
    key("OMIT_SATS", read_omit_sats),
    key("PROCESS_DIR", read_process_dir),
    file("GEN_FILE", read_file_name, &O::gen_file, ".gen"),
    file("EXCEL_FILE", read_name_as_written, &O::excel_file, ".csv"),
    key("RMS_TOL", read_rms_tol, {}, 3, E::kInvalidUse),
    key("DOPPLER_TOL", ReadFloat, field_of(&O::doppler_tol)),
    key("FIX_AMB", read_fix_amb),
    word("CYCLE_TEST", &O::cycle_test, kCycleTestSet, E::kInvalidUse),
    word("STATIC_CYCLE_TEST", &O::static_cycle_test, kStaticCycleTestSet, E::kInvalidUse),
    key("TREND_CYCLE_TOL", ReadReal, field_of(&O::trend_cycle_tol)),
    key("SEARCH_FORWARD", ReadInt, field_of(&O::search_forward)),
    key("VERBOSE", ReadSwitch, field_of(&O::verbose)),
    key("LOCKTIME_CUTOFF", ReadFloat, field_of(&O::locktime_cutoff)),
    key("RANGE_CUTOFF", ReadFloat, field_of(&O::range_cutoff)),
    key("TIME_CORR", ReadRealPair, field_of(&O::time_corr), 2, E::kInvalidUse),
    file("STRIP_FILE", read_file_name, &O::strip_file, ""),
    key("INS_CALIB_WRITE", ReadSwitch, field_of(&O::ins_calib_write)),
    file("INS_CALIB_FILE", read_file_name, &O::ins_calib_file, ".ins"),
    key("NAV_TOL", ReadFloat, field_of(&O::nav_tol)),
    // Frequencies, atmosphere and output.
    key("DUAL_FREQUENCY", read_dual_frequency, {}, 3, E::kInvalidUsage),
    key("WRITE_RESIDUALS", ReadSwitch, field_of(&O::write_residuals)),
    key("WRITE_IONO", read_write_iono),
    word("TROPO_MODEL", &O::tropo_model, kTropoModelSet, E::kInvalidUse),
    key("IONO_DIST", ReadIntPart, field_of(&O::iono_dist)),
    key("L2_SLIP_TOL", ReadFloat, field_of(&O::l2_slip_tol)),
    // KAR.
    key("KAR_OUTPUT", ReadOnOnly, field_of(&O::kar_output)),
    key("KAR_MIN_TIME", ReadFloatPair, field_of(&O::kar_min_time)),
    key("KAR_MIN_ADD", ReadReal, field_of(&O::kar_min_add)),
    key("KAR_EPOCH_SIZE", ReadIntPartPair, field_of(&O::kar_epoch_size)),
    key("KAR_EPOCH_FILTER", ReadFloat, field_of(&O::kar_epoch_filter)),
    key("KAR_MAX_TIME", ReadIntPart, field_of(&O::kar_max_time)),
    key("SHOTGUN", ReadSwitch, field_of(&O::shotgun)),
    key("KAR_RMS_TOL", ReadFloat, field_of(&O::kar_rms_tol)),
    key("KAR_REL_TOL", ReadFloat, field_of(&O::kar_rel_tol)),
    key("KAR_MAX_DOP", ReadFloat, field_of(&O::kar_max_dop)),
    key("KAR_SEP_TOL", ReadFloat, field_of(&O::kar_sep_tol)),
    word("KAR_L2_NOISE", &O::kar_l2_noise, kKarL2NoiseSet),
    key("KAR_ELEV_MODEL", ReadSwitch, field_of(&O::kar_elev_model)),
    key("KAR_TWOSTAGE_SATS", ReadIntPart, field_of(&O::kar_twostage_sats)),
    key("DO_KAR_L1", ReadSwitch, field_of(&O::do_kar_l1)),
    key("KAR_IONO_DIST", ReadKilometres, field_of(&O::kar_iono_dist)),
    key("KAR_STATIC", ReadSwitch, field_of(&O::kar_static)),
    key("WRITE_BAD_EPOCHS", ReadSwitchExact, field_of(&O::write_bad_epochs)),
    key("USE_DOPPLER", ReadSwitchPair, field_of(&O::use_doppler)),
    word("OUTPUT_MODE", &O::output_mode, kOutputModeSet),
    key("ISSUE_KAR_TIME", read_switch_number, field_of(&O::issue_kar_time), 2, E::kInvalidUsage),
    key("ISSUE_KAR_DOP", read_switch_number, field_of(&O::issue_kar_dop), 2, E::kInvalidUsage),
    key("UNFIX_DOPPLER", ReadSwitch, field_of(&O::unfix_doppler)),
    key("KAR_DISTANCE", ReadRealPair, field_of(&O::kar_distance)),
    key("NOWRITE_HIGH", read_nowrite_high, {}, 3, E::kInvalidUsage),
    key("KAR_USE_DIST", read_kar_use_dist, {}, 3, E::kInvalidUsage),
    // Fixed static.
    key("FIX_CUBE", read_fix_cube, {}, 1, E::kInvalidUsage),
    word("FIX_L2_NOISE", &O::fix_l2_noise, kFixL2NoiseSet),
    key("FIX_IONO_DIST", ReadKilometres, field_of(&O::fix_iono_dist)),
    key("FIX_CORRECT_SLIP", ReadSwitch, field_of(&O::fix_correct_slip)),
    // Antennas, models, lists and the rest of the record.
    key("MULTIPATH", read_multipath),
    key("FF_DOP_TOL", ReadReal, field_of(&O::ff_dop_tol)),
    key("OMITSATSEX", read_omit_sats_ex, {}, 4, E::kInvalidUsage),
    key("USERKAR", read_user_kar, {}, 2, E::kInvalidUsage),
    key("DOP_TOL", ReadReal, field_of(&O::dop_tol)),
    key("COMPUTE_CLOCK", read_compute_clock),
    key("INITEX", read_initex),
    key("GLN_TOFF", read_gln_toff, {}, 4, E::kInvalidUsage),
    key("EPH_PRN", ReadInt, field_of(&O::eph_prn)),
    word("RMS_MODE", &O::rms_mode, kRmsModeSet),
    key("KAR_EXACT_INTERVAL", ReadSwitch, field_of(&O::kar_exact_interval)),
    key("KAR_COV_L2", read_kar_cov_l2),
    key("KAR_DIST_WEIGHT", ReadSwitch, field_of(&O::kar_dist_weight)),
    key("L2MAIN", ReadSwitch, field_of(&O::l2_main)),
    key("KAR_STRICT_TOL", ReadSwitchPair, field_of(&O::kar_strict_tol), 2, E::kInvalidUsage),
    key("KAR_FAST", ReadSwitchPairOff, field_of(&O::kar_fast)),
    key("KAR_REFINE", ReadSwitch, field_of(&O::kar_refine)),
    key("SKIP_EPOCH", read_skip_epoch, {}, 3, E::kInvalidUsage),
    key("FIX_REFINE", ReadSwitch, field_of(&O::fix_refine)),
    key("FIX_STRICT", ReadSwitchPairOff, field_of(&O::fix_strict)),
    key("KAR_MANUAL_RESET", ReadSwitch, field_of(&O::kar_manual_reset)),
    key("FIX_REL_TOL", read_fix_rel_tol, {}, 2),
    key("BUFFERING", ReadSwitch, field_of(&O::buffering)),
    word("APPLY_ANT", &O::apply_ant, kApplyAntSet),
    // Accepted without effect (their lines still need '=' and a value).
    inert("USER_DATUM"),
    inert("AUTO_DOP_SD"),
    inert("GLONASS"),
    inert("GPSPACE_FREQ"),
    inert("CLOCK_FILE"),
    inert("SLIM_FILE"),
    inert("USESLIM"),
    inert("KAR_IGNORE_POSSD"),
    inert("BOTH_DIR"),
    inert("PROCESS_MODE"),
    inert("REMOTE_TYPE"),
    inert("GRID"),
    inert("MASTER_HGT"),
    inert("INPDATUM"),
    inert("RTS_ONOFF"),
    inert("RTS_OVERLAP"),
    inert("RTS_TIMECONSTANT"),
    inert("RTS_TIMESPAN"),
    inert("RTS_TIMESPANINIT"),
    inert("RTS_INTERVAL"),
    inert("POSPROC_FILE"),
    inert("POSPROC_TIME"),
    inert("WRITE_SLIP_MSG"),
    inert("STATIC_SLIP_TOL"),
    inert("SAVE_AMB"),
    inert("FIX_AUTO"),
    inert("SPLIT_SS"),
    inert("FIX_INTERVAL"),
    inert("STATICSESS"),
    inert("DETAILED_SUM"),
    inert("DYNAMICS"),
    inert("KAR_USE_FAR"),
    inert("SP_PROC_MODE"),
    inert("SP_CA_VALUES"),
    inert("SP_AVG_STATIC"),
    inert("SP_SF_IONO"),
    inert("SP_OTH_ERRORS"),
    inert("SP_P1_OVER_CA"),
    inert("SP_CLK_MODE"),
    inert("WRITE_CMB"),
    inert("CMB_REJ"),
    inert("USE_PCODE"),
    inert("STD_MODE"),
    inert("STD_REF"),
    inert("STD_SIGMA"),
};

// The key must already be in upper case, as the names in the table are. OTF_CUBE and KAR_CUBE are
// two entries for the same option, so callers should tell keywords apart by entry and not by
// field. The result points to constant data and is not to be released.
const cfg_keyword* find_keyword(const char* upper_key) {
  return FindCfgKeywordIn(kLegacyKeywords, upper_key);
}

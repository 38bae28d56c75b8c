/*
 * Builds the constant table that turns the keywords of a .cfg text into typed writes on
 * CfgOptions. A row is put together by Key, or by Inert for a word taken without effect, from a
 * reader, a field made by FieldOf, a minimum value count, an error and, where values are words, a
 * word set. ParseCfg hands the table to the parse loop and runs the reader of the row it gets
 * back; that reader finds its target through the same row. Reader and field must therefore agree
 * on the kind of member. Two rows may share a target, as OTF_CUBE and KAR_CUBE do with karCube.
 */
#include "engine/config/cfg_keywords.h"

#include "engine/config/cfg_readers.h"
#include "engine/settings/cfg_tuning.h"

namespace {

using O = CfgOptions;
using E = CfgError;

// CfgField of each kind of member.
constexpr CfgField FieldOf(double O::*m) { return CfgField{.f64 = m}; }
// The overload is picked by the declared type of the member, not by the reader in the row. If a
// member changes from float to double in CfgOptions, its row moves from f32 to f64 without a build
// error, so the reader beside it must be changed as well.
constexpr CfgField FieldOf(float O::*m) { return CfgField{.f32 = m}; }
// Takes members of exactly this type. An unsigned member of CfgOptions matches no overload and
// stops the build instead of being written through a pointer of the wrong type.
constexpr CfgField FieldOf(std::int32_t O::*m) { return CfgField{.i32 = m}; }
// The bound is part of the type, so a member array must have two elements to match. That is why
// the descriptor carries no length for pairs.
constexpr CfgField FieldOf(double (O::*m)[2]) { return CfgField{.f64x2 = m}; }
// Needed beside the double pair because pointers to member arrays do not convert between element
// types.
constexpr CfgField FieldOf(float (O::*m)[2]) { return CfgField{.f32x2 = m}; }
constexpr CfgField FieldOf(std::int32_t (O::*m)[2]) { return CfgField{.i32x2 = m}; }
// Kinds that belong to this dialect go one level deeper, into the union own, which holds one
// pointer at a time. The row must name a reader that looks at the same union member, here
// ReadSwitchReal, as ISSUE_KAR_TIME, ISSUE_KAR_DOP and SPLIT_SS do.
constexpr CfgField FieldOf(SwitchReal O::*m) { return CfgField{.own = {.switchReal = m}}; }
// Both masters and remotes pass through here, so both arrays must have kCfgMaxMasters elements;
// another length would match no overload. The pointer names the whole array, which lets MASTER_POS
// and REMOTE_POS share ReadStationPos.
constexpr CfgField FieldOf(StationCfg (O::*m)[kCfgMaxMasters]) {
  return CfgField{.own = {.stations = m}};
}
// Points into FixOptions, not CfgOptions, so it means nothing until a reader applies it to
// o.fixOptions. FIX_IONO_DIST needs ReadFixReal for this reason and can't use the reader that
// IONO_DIST has.
constexpr CfgField FieldOf(double FixOptions::*m) { return CfgField{.own = {.fixF64 = m}}; }
// Serves both a switch and a word code: FIX_REFINE comes with ReadFixSwitch and FIX_L2_NOISE with
// ReadFixWord, and the two write the same kind of unsigned member.
constexpr CfgField FieldOf(std::uint32_t FixOptions::*m) { return CfgField{.own = {.fixU32 = m}}; }

// The defaults describe the plain case of one value, the general usage error and no words. A row
// that needs a later argument must spell out the ones before it: RMS_TOL passes {} for the field
// to reach its minimum of 3, and CYCLE_TEST repeats the 1 to reach its error and word set.
constexpr CfgKeyword Key(const char* keyword, CfgReader reader, CfgField field = CfgField{},
                         std::int32_t min_values = 1, CfgError error = E::kInvalidUsage,
                         const CfgWordSet* words = nullptr) {
  // The values are matched to the descriptor by position, so a change in its member order must be
  // followed here. The last one is an empty string in all rows, since no row is built without this
  // function.
  return CfgKeyword{keyword, reader, field, min_values, error, words, ""};
}
// A keyword that is accepted and has no effect.
constexpr CfgKeyword Inert(const char* keyword) { return Key(keyword, ReadNoEffect); }

// The codes are plain choices, not bits to be combined: BOTH is 2, not the union of 0 and 1.
// CYCLE_TEST = BOTH therefore selects code 2, and code 0 is a real choice, DOPPLER.
constexpr CfgWord kCycleTests[] = {{"DOPPLER", 0}, {"LOCKTIME", 1}, {"BOTH", 2}};
// OFF is 3 and zero stands for BLACK, so a test of the code against zero doesn't tell whether a
// model is switched off. No word yields 2.
constexpr CfgWord kTropoModels[] = {{"BLACK", 0}, {"SAAS", 1}, {"OFF", 3}};
// The number beside the word counts, not its place in the list: HIGH comes first and has 2, MEDIUM
// comes second and has 1. Sorting the list changes nothing, renumbering it does.
constexpr CfgWord kKarL2Noises[] = {{"HIGH", 2}, {"MEDIUM", 1}, {"IONO", 3}, {"AUTO", 4}};
// The codes start at 1, which keeps 0 free to mean that no mode was chosen.
constexpr CfgWord kOutputModes[] = {{"NORMAL", 1}, {"EXTENDED", 2}, {"MIRAVEL", 3}};
constexpr CfgWord kRmsModes[] = {{"NEW", 1}};
// Not interchangeable with the KAR_L2_NOISE words: AUTO is 0 here and 4 there, IONO is 2 here and
// 3 there. These codes end in an unsigned member, so a negative code must not be added.
constexpr CfgWord kFixL2Noises[] = {{"AUTO", 0}, {"IONO", 2}};
// REV is -1, so a test for nonzero takes it together with ON; code that must tell the two apart
// has to look at the sign.
constexpr CfgWord kApplyAnts[] = {{"OFF", 0}, {"ON", 1}, {"REV", -1}};
// ON is negative to stay apart from the numbered choices 0 to 2. Compare with the exact code,
// since a test for a value above zero would miss ON.
constexpr CfgWord kSfIonoModes[] = {{"OFF", 0}, {"BROADCAST", 1}, {"IONEX", 2}, {"ON", -1}};

// Rows keep the address of their set, so the sets are constants at namespace scope and last as
// long as the table does.
constexpr CfgWordSet kCycleTestSet = MakeCfgWordSet(kCycleTests, CfgOther::kError);
// Goes to ReadTropoModel and not to the general ReadWord, so a change to this set has to be
// checked against that reader too.
constexpr CfgWordSet kTropoModelSet = MakeCfgWordSet(kTropoModels, CfgOther::kError);
// The fallback 0 is a code that none of the four listed words has, so it remains distinct from
// HIGH, MEDIUM, IONO and AUTO.
constexpr CfgWordSet kKarL2NoiseSet = MakeCfgWordSet(kKarL2Noises, CfgOther::kCode, 0);
// Refused while parsing: a mode of 0 would only fail at the first solution record.
constexpr CfgWordSet kOutputModeSet = MakeCfgWordSet(kOutputModes, CfgOther::kError);
// With NEW as the sole word, the result is in effect two-way: 1 for NEW and the fallback 0.
constexpr CfgWordSet kRmsModeSet = MakeCfgWordSet(kRmsModes, CfgOther::kCode, 0);
// The fallback 1 fills the gap between AUTO at 0 and IONO at 2. A fallback of 0, as the KAR set
// has, would be the same as AUTO here.
constexpr CfgWordSet kFixL2NoiseSet = MakeCfgWordSet(kFixL2Noises, CfgOther::kCode, 1);
// The one set with kKeep. It names no fallback code, because 0, 1 and -1 all have a word already.
constexpr CfgWordSet kApplyAntSet = MakeCfgWordSet(kApplyAnts, CfgOther::kKeep);
// Its row has an empty field, so ReadSfIonoMode must know its target itself and takes just the
// words from the descriptor.
constexpr CfgWordSet kSfIonoModeSet = MakeCfgWordSet(kSfIonoModes, CfgOther::kError);

}  // namespace

// In the order of the options record.
// The bound of the declaration checks the count of 161.
const CfgKeyword kCfgKeywords[] = {
    // Stations.
    Key("MASTER_INDEX", ReadMasterIndex, {}, 1, E::kInvalidUsageQuoted),
    Key("MASTER_FILE", ReadStationFile, FieldOf(&O::masters)),
    Key("MASTER_POS", ReadStationPos, FieldOf(&O::masters), 7, E::kInvalidEntry),
    Key("MASTER_ANT", ReadStationAnt, FieldOf(&O::masters)),
    Key("REMOTE_INDEX", ReadRemoteIndex, {}, 1, E::kInvalidUsageQuoted),
    Key("REMOTE_FILE", ReadStationFile, FieldOf(&O::remotes)),
    Key("REMOTE_POS", ReadStationPos, FieldOf(&O::remotes), 7, E::kInvalidEntry),
    Key("REMOTE_ANT", ReadStationAnt, FieldOf(&O::remotes)),
    // Correction files.
    Key("EPH_FILE", ReadEphFile),
    Key("PRECISE_EPH_FILE", ReadPreciseEphFile),
    Key("ALT_FILE", ReadAltFile),
    // Datum, masks, times and tolerances.
    Key("DATUM", ReadDatum),
    Key("ELEV_MASK", ReadReal, FieldOf(&O::elevMask)),
    Key("BASE_SAT", ReadBaseSat),
    Key("START_TIME", ReadReal, FieldOf(&O::startTime)),
    Key("END_TIME", ReadEndTime),
    Key("INTERVAL", ReadReal, FieldOf(&O::interval)),
    Key("REMOTE_SD", ReadRemoteSd),
    Key("CYCLE_TOL", ReadFloat, FieldOf(&O::cycleTol)),
    Key("RANGE_SD", ReadFloat, FieldOf(&O::rangeSd)),
    Key("PHASE_SD", ReadFloat, FieldOf(&O::phaseSd)),
    Key("PHASE_RATE_SD", ReadFloat, FieldOf(&O::phaseRateSd)),
    Key("PCODE_SD", ReadFloat, FieldOf(&O::pcodeSd)),
    Key("BIAS_DENSITY", ReadReal, FieldOf(&O::biasDensity)),
    Key("POS_DENSITY", ReadReal, FieldOf(&O::posDensity)),
    Key("VEL_DENSITY", ReadReal, FieldOf(&O::velDensity)),
    Key("RAPID_TIME", ReadInt, FieldOf(&O::rapidTime)),
    Key("RAPID_CUBE", ReadFloatPairFilled, FieldOf(&O::rapidCube)),
    Key("RAPID_STEP", ReadFloat, FieldOf(&O::rapidStep)),
    Key("RAPID_TOL", ReadFloat, FieldOf(&O::rapidTol)),
    Key("KAR_MAXSV", ReadInt, FieldOf(&O::karMaxSv)),
    Key("KAR_RMSKEEPTOL", ReadFloat, FieldOf(&O::karRmsKeepTol)),
    Key("KAR_RMSUSETOL", ReadFloat, FieldOf(&O::karRmsUseTol)),
    Key("OTF_CUBE", ReadFloatPairFilled, FieldOf(&O::karCube)),
    Key("KAR_CUBE", ReadFloatPairFilled, FieldOf(&O::karCube)),
    Key("OMIT_SATS", ReadOmitSats),
    Key("PROCESS_DIR", ReadProcessDir),
    Key("RMS_TOL", ReadRmsTol, {}, 3, E::kInvalidUse),
    Key("DOPPLER_TOL", ReadFloat, FieldOf(&O::dopplerTol)),
    Key("CYCLE_TEST", ReadWord, FieldOf(&O::cycleTest), 1, E::kInvalidUse, &kCycleTestSet),
    Key("SEARCH_FORWARD", ReadInt, FieldOf(&O::searchForward)),
    Key("VERBOSE", ReadSwitch, FieldOf(&O::verbose)),
    Key("LOCKTIME_CUTOFF", ReadFloat, FieldOf(&O::locktimeCutoff)),
    Key("RANGE_CUTOFF", ReadFloat, FieldOf(&O::rangeCutoff)),
    Key("TIME_CORR", ReadRealPair, FieldOf(&O::timeCorr), 2, E::kInvalidUse),
    Key("NAV_TOL", ReadFloat, FieldOf(&O::navTol)),
    // Frequencies, atmosphere, KAR and lists.
    Key("DUAL_FREQUENCY", ReadDualFrequency, {}, 3),
    Key("WRITE_RESIDUALS", ReadSwitch, FieldOf(&O::writeResiduals)),
    Key("TROPO_MODEL", ReadTropoModel, FieldOf(&O::tropoModel), 1, E::kInvalidUse, &kTropoModelSet),
    Key("IONO_DIST", ReadKilometres, FieldOf(&O::ionoDist)),
    Key("L2_SLIP_TOL", ReadFloat, FieldOf(&O::l2SlipTol)),
    Key("KAR_OUTPUT", ReadOnOnly, FieldOf(&O::karOutput)),
    Key("KAR_MIN_TIME", ReadFloatPair, FieldOf(&O::karMinTime)),
    Key("KAR_MIN_ADD", ReadReal, FieldOf(&O::karMinAdd)),
    Key("KAR_EPOCH_SIZE", ReadIntPartPair, FieldOf(&O::karEpochSize)),
    Key("KAR_EPOCH_FILTER", ReadReal, FieldOf(&O::karEpochFilter)),
    Key("KAR_MAX_TIME", ReadIntPartReal, FieldOf(&O::karMaxTime)),
    Key("SHOTGUN", ReadSwitch, FieldOf(&O::shotgun)),
    Key("KAR_RMS_TOL", ReadFloat, FieldOf(&O::karRmsTol)),
    Key("KAR_REL_TOL", ReadFloat, FieldOf(&O::karRelTol)),
    Key("KAR_MAX_DOP", ReadFloat, FieldOf(&O::karMaxDop)),
    Key("KAR_SEP_TOL", ReadFloat, FieldOf(&O::karSepTol)),
    Key("KAR_L2_NOISE", ReadWord, FieldOf(&O::karL2Noise), 1, E::kInvalidUsage, &kKarL2NoiseSet),
    Key("KAR_ELEV_MODEL", ReadSwitch, FieldOf(&O::karElevModel)),
    Key("KAR_TWOSTAGE_SATS", ReadInt, FieldOf(&O::karTwostageSats)),
    Key("DO_KAR_L1", ReadSwitch, FieldOf(&O::doKarL1)),
    Key("KAR_IONO_DIST", ReadKilometres, FieldOf(&O::karIonoDist)),
    Key("KAR_STATIC", ReadSwitch, FieldOf(&O::karStatic)),
    Key("WRITE_BAD_EPOCHS", ReadSwitchExact, FieldOf(&O::writeBadEpochs)),
    Key("USE_DOPPLER", ReadSwitchPair, FieldOf(&O::useDoppler)),
    Key("OUTPUT_MODE", ReadWord, FieldOf(&O::outputMode), 1, E::kInvalidUse, &kOutputModeSet),
    Key("ISSUE_KAR_TIME", ReadSwitchReal, FieldOf(&O::issueKarTime), 2),
    Key("ISSUE_KAR_DOP", ReadSwitchReal, FieldOf(&O::issueKarDop), 2),
    Key("UNFIX_DOPPLER", ReadSwitch, FieldOf(&O::unfixDoppler)),
    Key("KAR_DISTANCE", ReadRealPair, FieldOf(&O::karDistance)),
    Key("NOWRITE_HIGH", ReadNowriteHigh, {}, 3),
    Key("KAR_USE_DIST", ReadKarUseDist, {}, 3),
    Key("FF_DOP_TOL", ReadReal, FieldOf(&O::ffDopTol)),
    Key("OMITSATSEX", ReadOmitSatsEx, {}, 4),
    Key("USERKAR", ReadUserKar, {}, 2),
    Key("DOP_TOL", ReadReal, FieldOf(&O::dopTol)),
    Key("INITEX", ReadInitex),
    // GLONASS offset, KAR refinements, dynamics, fixed solutions, sessions.
    Key("GLN_TOFF", ReadGlnToff, {}, 4),
    Key("RMS_MODE", ReadWord, FieldOf(&O::rmsMode), 1, E::kInvalidUsage, &kRmsModeSet),
    Key("KAR_EXACT_INTERVAL", ReadSwitch, FieldOf(&O::karExactInterval)),
    Key("KAR_COV_L2", ReadKarCovL2),
    Key("KAR_DIST_WEIGHT", ReadSwitch, FieldOf(&O::karDistWeight)),
    Key("KAR_STRICT_TOL", ReadSwitchPair, FieldOf(&O::karStrictTol), 2),
    Key("KAR_FAST", ReadKarFast),
    Key("KAR_REFINE", ReadSwitch, FieldOf(&O::karRefine)),
    Key("SKIP_EPOCH", ReadSkipEpoch, {}, 3),
    Key("DYNAMICS", ReadDynamics, {}, 2),
    Key("SAVE_AMB", ReadSwitch, FieldOf(&O::saveAmb)),
    Key("SKIP_NOREPAIR", ReadRealPair, FieldOf(&O::skipNorepair), 2),
    Key("IONO_PPM_TOL", ReadReal, FieldOf(&O::ionoPpmTol)),
    Key("TIMERANGE", ReadTimeRange, {}, 4, E::kInvalidEntry),
    Key("DETAILED_SUM", ReadSwitch, FieldOf(&O::detailedSum)),
    Key("STATIC_SLIP_TOL", ReadReal, FieldOf(&O::staticSlipTol)),
    Key("WRITE_SLIP_MSG", ReadSwitch, FieldOf(&O::writeSlipMsg)),
    Key("FIX_CUBE", ReadFixCube),
    Key("FIX_L2_NOISE", ReadFixWord, FieldOf(&FixOptions::l2Noise), 1, E::kInvalidUsage,
        &kFixL2NoiseSet),
    Key("FIX_IONO_DIST", ReadFixReal, FieldOf(&FixOptions::ionoDist)),
    Key("FIX_REFINE", ReadFixSwitch, FieldOf(&FixOptions::refine)),
    Key("FIX_STRICT", ReadFixStrict),
    Key("FIX_CORRECT_SLIP", ReadSwitch, FieldOf(&O::fixCorrectSlip)),
    Key("FIX_INTERVAL", ReadReal, FieldOf(&O::fixInterval)),
    Key("SPLIT_SS", ReadSwitchReal, FieldOf(&O::splitSs)),
    Key("FIX_AUTO", ReadRealPair, FieldOf(&O::fixAuto), 2),
    Key("APPLY_ANT", ReadWord, FieldOf(&O::applyAnt), 1, E::kInvalidUsage, &kApplyAntSet),
    Key("KAR_USE_FAR", ReadSwitch, FieldOf(&O::karUseFar)),
    Key("STATICSESS", ReadStaticSess),
    Key("STANAME", ReadStaName),
    Key("L2_LOCKTIME", ReadSwitch, FieldOf(&O::l2Locktime)),
    Key("ATMOS_FILE", ReadAtmosFile),
    Key("SF_IONO_MODE", ReadSfIonoMode, {}, 1, E::kInvalidUsage, &kSfIonoModeSet),
    Key("NSD_DOPPLER", ReadReal, FieldOf(&O::nsdDoppler)),
    // Accepted without effect (their lines still need '=' and a value).
    Inert("AUTO_DOP_SD"),
    Inert("INS_CALIB_WRITE"),
    Inert("INS_CALIB_FILE"),
    Inert("GLONASS"),
    Inert("TRI_FILE"),
    Inert("ADDKIN"),
    Inert("KAR_TIME"),
    Inert("STATIC_CYCLE_TEST"),
    Inert("TREND_CYCLE_TOL"),
    Inert("KAR_IGNORE_POSSD"),
    Inert("BOTH_DIR"),
    Inert("PROCESS_MODE"),
    Inert("REMOTE_TYPE"),
    Inert("GRID"),
    Inert("MASTER_HGT"),
    Inert("INPDATUM"),
    Inert("RTS_ONOFF"),
    Inert("RTS_OVERLAP"),
    Inert("RTS_TIMECONSTANT"),
    Inert("RTS_TIMESPAN"),
    Inert("RTS_TIMESPANINIT"),
    Inert("RTS_INTERVAL"),
    Inert("POSPROC_FILE"),
    Inert("POSPROC_TIME"),
    Inert("POSPROC_LV"),
    Inert("MOVING_BASE_FILE"),
    Inert("GPSPACE_FREQ"),
    Inert("CLOCK_FILE"),
    Inert("SLIM_FILE"),
    Inert("USESLIM"),
    Inert("SP_PROC_MODE"),
    Inert("SP_CA_VALUES"),
    Inert("SP_AVG_STATIC"),
    Inert("SP_SF_IONO"),
    Inert("SP_OTH_ERRORS"),
    Inert("SP_P1_OVER_CA"),
    Inert("SP_CLK_MODE"),
    Inert("WRITE_CMB"),
    Inert("CMB_REJ"),
    Inert("USE_PCODE"),
    Inert("STD_MODE"),
    Inert("STD_REF"),
    Inert("STD_SIGMA"),
    // Refused: the parse ends.
    Key("COMPUTE_CLOCK", ReadRefused, {}, 1, E::kNoLonger),
    Key("L2MAIN", ReadRefused, {}, 1, E::kNotSupported),
};

// The key must be upper-cased beforehand, as the names in the table are. ParseCfg doesn't come
// through here; it passes the table itself to the parse loop, so a special case added here would
// not affect parsing.
const CfgKeyword* FindCfgKeyword(const char* key) { return FindCfgKeywordIn(kCfgKeywords, key); }

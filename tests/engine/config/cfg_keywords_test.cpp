// The keyword vocabulary: every keyword of the language is in the table and
// accepted, each field starts at its default and takes its values, and each
// keyword refuses bad values with its own text.
#include "engine/config/cfg_keywords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "tests/engine/config/cfg_test_support.h"

namespace {

using cfg_test::Defaults;
using cfg_test::ParseText;

// The keywords of the language as its reference lists them: the tables (116),
// the keywords accepted without effect (43) and the two refused ones.
const char* const kTableKeywords[] = {"MASTER_INDEX",
                                      "MASTER_FILE",
                                      "MASTER_POS",
                                      "MASTER_ANT",
                                      "REMOTE_INDEX",
                                      "REMOTE_FILE",
                                      "REMOTE_POS",
                                      "REMOTE_ANT",
                                      "EPH_FILE",
                                      "PRECISE_EPH_FILE",
                                      "ALT_FILE",
                                      "DATUM",
                                      "ELEV_MASK",
                                      "BASE_SAT",
                                      "START_TIME",
                                      "END_TIME",
                                      "INTERVAL",
                                      "REMOTE_SD",
                                      "CYCLE_TOL",
                                      "RANGE_SD",
                                      "PHASE_SD",
                                      "PHASE_RATE_SD",
                                      "PCODE_SD",
                                      "BIAS_DENSITY",
                                      "POS_DENSITY",
                                      "VEL_DENSITY",
                                      "RAPID_TIME",
                                      "RAPID_CUBE",
                                      "RAPID_STEP",
                                      "RAPID_TOL",
                                      "KAR_MAXSV",
                                      "KAR_RMSKEEPTOL",
                                      "KAR_RMSUSETOL",
                                      "OTF_CUBE",
                                      "KAR_CUBE",
                                      "OMIT_SATS",
                                      "PROCESS_DIR",
                                      "RMS_TOL",
                                      "DOPPLER_TOL",
                                      "CYCLE_TEST",
                                      "SEARCH_FORWARD",
                                      "VERBOSE",
                                      "LOCKTIME_CUTOFF",
                                      "RANGE_CUTOFF",
                                      "TIME_CORR",
                                      "NAV_TOL",
                                      "DUAL_FREQUENCY",
                                      "WRITE_RESIDUALS",
                                      "TROPO_MODEL",
                                      "IONO_DIST",
                                      "L2_SLIP_TOL",
                                      "KAR_OUTPUT",
                                      "KAR_MIN_TIME",
                                      "KAR_MIN_ADD",
                                      "KAR_EPOCH_SIZE",
                                      "KAR_EPOCH_FILTER",
                                      "KAR_MAX_TIME",
                                      "SHOTGUN",
                                      "KAR_RMS_TOL",
                                      "KAR_REL_TOL",
                                      "KAR_MAX_DOP",
                                      "KAR_SEP_TOL",
                                      "KAR_L2_NOISE",
                                      "KAR_ELEV_MODEL",
                                      "KAR_TWOSTAGE_SATS",
                                      "DO_KAR_L1",
                                      "KAR_IONO_DIST",
                                      "KAR_STATIC",
                                      "WRITE_BAD_EPOCHS",
                                      "USE_DOPPLER",
                                      "OUTPUT_MODE",
                                      "ISSUE_KAR_TIME",
                                      "ISSUE_KAR_DOP",
                                      "UNFIX_DOPPLER",
                                      "KAR_DISTANCE",
                                      "NOWRITE_HIGH",
                                      "KAR_USE_DIST",
                                      "FF_DOP_TOL",
                                      "OMITSATSEX",
                                      "USERKAR",
                                      "DOP_TOL",
                                      "INITEX",
                                      "GLN_TOFF",
                                      "RMS_MODE",
                                      "KAR_EXACT_INTERVAL",
                                      "KAR_COV_L2",
                                      "KAR_DIST_WEIGHT",
                                      "KAR_STRICT_TOL",
                                      "KAR_FAST",
                                      "KAR_REFINE",
                                      "SKIP_EPOCH",
                                      "DYNAMICS",
                                      "SAVE_AMB",
                                      "SKIP_NOREPAIR",
                                      "IONO_PPM_TOL",
                                      "TIMERANGE",
                                      "DETAILED_SUM",
                                      "STATIC_SLIP_TOL",
                                      "WRITE_SLIP_MSG",
                                      "FIX_CUBE",
                                      "FIX_L2_NOISE",
                                      "FIX_IONO_DIST",
                                      "FIX_REFINE",
                                      "FIX_STRICT",
                                      "FIX_CORRECT_SLIP",
                                      "FIX_INTERVAL",
                                      "SPLIT_SS",
                                      "FIX_AUTO",
                                      "APPLY_ANT",
                                      "KAR_USE_FAR",
                                      "STATICSESS",
                                      "STANAME",
                                      "L2_LOCKTIME",
                                      "ATMOS_FILE",
                                      "SF_IONO_MODE",
                                      "NSD_DOPPLER"};
const char* const kInertKeywords[] = {"AUTO_DOP_SD",      "INS_CALIB_WRITE",
                                      "INS_CALIB_FILE",   "GLONASS",
                                      "TRI_FILE",         "ADDKIN",
                                      "KAR_TIME",         "STATIC_CYCLE_TEST",
                                      "TREND_CYCLE_TOL",  "KAR_IGNORE_POSSD",
                                      "BOTH_DIR",         "PROCESS_MODE",
                                      "REMOTE_TYPE",      "GRID",
                                      "MASTER_HGT",       "INPDATUM",
                                      "RTS_ONOFF",        "RTS_OVERLAP",
                                      "RTS_TIMECONSTANT", "RTS_TIMESPAN",
                                      "RTS_TIMESPANINIT", "RTS_INTERVAL",
                                      "POSPROC_FILE",     "POSPROC_TIME",
                                      "POSPROC_LV",       "MOVING_BASE_FILE",
                                      "GPSPACE_FREQ",     "CLOCK_FILE",
                                      "SLIM_FILE",        "USESLIM",
                                      "SP_PROC_MODE",     "SP_CA_VALUES",
                                      "SP_AVG_STATIC",    "SP_SF_IONO",
                                      "SP_OTH_ERRORS",    "SP_P1_OVER_CA",
                                      "SP_CLK_MODE",      "WRITE_CMB",
                                      "CMB_REJ",          "USE_PCODE",
                                      "STD_MODE",         "STD_REF",
                                      "STD_SIGMA"};

TEST(CfgKeywords, TheTableHoldsExactlyTheLanguage) {
  std::set<std::string> listed;
  for (const char* k : kTableKeywords) listed.insert(k);
  for (const char* k : kInertKeywords) listed.insert(k);
  listed.insert("COMPUTE_CLOCK");
  listed.insert("L2MAIN");
  ASSERT_EQ(std::size(kTableKeywords), 116u);
  ASSERT_EQ(std::size(kInertKeywords), 43u);
  ASSERT_EQ(listed.size(), 161u);

  std::set<std::string> table;
  for (const CfgKeyword& k : kCfgKeywords) {
    ASSERT_NE(k.keyword, nullptr);
    ASSERT_NE(k.reader, nullptr) << k.keyword;
    table.insert(k.keyword);
  }
  EXPECT_EQ(table, listed);
  for (const std::string& k : listed) EXPECT_EQ(FindCfgKeyword(k.c_str())->keyword, k);
  EXPECT_EQ(FindCfgKeyword("ELEV_MASKS"), nullptr);
}

TEST(CfgKeywords, EveryKeywordIsAcceptedWithGoodValues) {
  // Values that each keyword takes; "1" for the rest.
  const std::map<std::string, std::string> values = {
      {"MASTER_POS", "49 0 0 -123 0 0 10"},
      {"REMOTE_INDEX", "0"},
      {"REMOTE_POS", "49 0 0 -123 0 0 10"},
      {"ALT_FILE", "a.sp3 SP3 ON"},
      {"PROCESS_DIR", "REVERSE"},
      {"RMS_TOL", "1 2 3"},
      {"CYCLE_TEST", "BOTH"},
      {"TIME_CORR", "1 2"},
      {"DUAL_FREQUENCY", "ON ON ON"},
      {"TROPO_MODEL", "BLACK"},
      {"OUTPUT_MODE", "NORMAL"},
      {"ISSUE_KAR_TIME", "ON 1"},
      {"ISSUE_KAR_DOP", "ON 1"},
      {"NOWRITE_HIGH", "ON 1 1"},
      {"KAR_USE_DIST", "ON 1 2"},
      {"OMITSATSEX", "5 ALL 0 0"},
      {"USERKAR", "100 FORWARD"},
      {"INITEX", "TIME 100 ON BOTH 10 0.05 0 49 -123 30"},
      {"GLN_TOFF", "ON 1 2 3"},
      {"KAR_STRICT_TOL", "ON ON"},
      {"SKIP_EPOCH", "ON MASTER 2"},
      {"DYNAMICS", "ON LOW"},
      {"SKIP_NOREPAIR", "1 2"},
      {"TIMERANGE", "ALL 0 0 0"},
      {"FIX_CUBE", "NORMAL"},
      {"FIX_AUTO", "1 2"},
      {"STATICSESS", "S1 1.5 0 100 200 0 1 1"},
      {"SF_IONO_MODE", "OFF"},
  };
  std::string all;
  auto line_of = [&](const std::string& k) {
    const auto it = values.find(k);
    return k + " = " + (it != values.end() ? it->second : "1") + "\n";
  };
  for (const char* k : kTableKeywords) {
    const auto p = ParseText(line_of(k));
    EXPECT_EQ(p.result, 0) << k << ": " << p.error;
    all += line_of(k);
  }
  for (const char* k : kInertKeywords) {
    const auto p = ParseText(line_of(k));
    EXPECT_EQ(p.result, 0) << k << ": " << p.error;
    all += line_of(k);
  }
  // All of them in one text, as a configuration would hold them.
  const auto p = ParseText(all);
  EXPECT_EQ(p.result, 0) << p.error;
  EXPECT_EQ(p.options->staticSessCount, 1);
  EXPECT_EQ(p.options->initexCount, 1);
  EXPECT_EQ(p.options->altFiles.count, 3);  // EPH_FILE, PRECISE_EPH_FILE, ALT_FILE
}

// Field of the record as a double, for the table below.
using Field = double (*)(const CfgOptions&);
#define FIELD(member) [](const CfgOptions& o) { return static_cast<double>(o.member); }

struct FieldCase {
  const char* line;
  Field field;
  double initial;  // the default
  double parsed;   // after the line
};

// Defaults and stored values by keyword group. The values are the line's own
// numbers, or the codes and conversions the keyword defines (km stored in m,
// integer parts, 0 replaced, words to codes).
const FieldCase kFieldCases[] = {
    // Stations.
    {"MASTER_INDEX = 15", FIELD(masterIndex), 0, 15},
    {"MASTER_ANT = 1.5", FIELD(masters[0].antennaHeight), 0, 1.5},
    {"MASTER_ANT = 1.5 0.25", FIELD(masters[0].antennaSecond), 0, 0.25},
    {"REMOTE_ANT = 2 0.1 0 0 Ant 1", FIELD(remotes[0].antennaSecond), 0, 0.1},
    // 30' = 0.5 degrees; -(1 + 15/60) = -1.25 degrees.
    {"REMOTE_POS = 0 30 0 -1 15 0 12.5", FIELD(remotes[0].latitude), 0, 0.5},
    {"REMOTE_POS = 0 30 0 -1 15 0 12.5", FIELD(remotes[0].longitude), 0, -1.25},
    {"REMOTE_POS = 0 30 0 -1 15 0 12.5", FIELD(remotes[0].height), 0, 12.5},
    {"REMOTE_POS = 0 30 0 -1 15 0 12.5", FIELD(remotes[0].positionGiven), 0, 1},
    // -0 degrees keeps its sign: -(0 + 30/60 + 36/3600) = -0.51.
    {"MASTER_POS = -0 30 36 +10 0 36 0", FIELD(masters[0].latitude), 0, -0.51},
    {"MASTER_POS = -0 30 36 +10 0 36 0", FIELD(masters[0].longitude), 0, 10.01},
    // Datum, masks, times and tolerances.
    {"ELEV_MASK = 15", FIELD(elevMask), 10, 15},
    {"ELEV_MASK = 12abc", FIELD(elevMask), 10, 12},  // read from the start
    {"ELEV_MASK = 0x10", FIELD(elevMask), 10, 0},    // decimals only
    {"ELEV_MASK = .5e1", FIELD(elevMask), 10, 5},
    {"BASE_SAT = 7", FIELD(baseSat), 99, 7},
    {"BASE_SAT = 0", FIELD(baseSat), 99, 99},
    {"START_TIME = 345600.5", FIELD(startTime), 0, 345600.5},
    {"END_TIME = 400000", FIELD(endTime), 1e6, 400000},
    {"END_TIME = 0", FIELD(endTime), 1e6, 1e6},
    {"INTERVAL = 0.5", FIELD(interval), 0, 0.5},
    {"REMOTE_SD = 0.05", FIELD(remoteSd), 100, 0.05},
    {"REMOTE_SD = 0", FIELD(remoteSd), 100, 0.001},
    {"CYCLE_TOL = 2.5", FIELD(cycleTol), 0, 2.5},
    {"RANGE_SD = 1.5", FIELD(rangeSd), 3, 1.5},
    {"PHASE_SD = 0.01", FIELD(phaseSd), 0.02, 0.01},
    {"PHASE_RATE_SD = 0.5", FIELD(phaseRateSd), 1, 0.5},
    {"PCODE_SD = 1", FIELD(pcodeSd), 2, 1},
    {"BIAS_DENSITY = 0.3", FIELD(biasDensity), 0, 0.3},
    {"POS_DENSITY = 2", FIELD(posDensity), 1, 2},
    {"VEL_DENSITY = 3", FIELD(velDensity), 1, 3},
    {"RAPID_TIME = 12.9", FIELD(rapidTime), 0, 12},
    {"RAPID_CUBE = 2.5", FIELD(rapidCube[1]), 0, 2.5},  // the second takes the first
    {"RAPID_STEP = 0.05", FIELD(rapidStep), 0.03, 0.05},
    {"RAPID_TOL = 0.9", FIELD(rapidTol), 0.85, 0.9},
    {"KAR_MAXSV = 5", FIELD(karMaxSv), 3, 5},
    {"KAR_RMSKEEPTOL = 0.3", FIELD(karRmsKeepTol), 0.2, 0.3},
    {"KAR_RMSUSETOL = 0.1", FIELD(karRmsUseTol), 0.08, 0.1},
    {"KAR_CUBE = 1.2", FIELD(karCube[0]), 0.8, 1.2},
    {"KAR_CUBE = 1.2", FIELD(karCube[1]), 0.8, 1.2},
    {"OTF_CUBE = 0.5 0.9", FIELD(karCube[0]), 0.8, 0.5},
    {"OTF_CUBE = 0.5 0.9", FIELD(karCube[1]), 0.8, 0.9},
    {"OMIT_SATS = 5 7", FIELD(omitSats[1]), 0, 7},
    {"RMS_TOL = 0.2 11 12", FIELD(rmsTol[2]), 10, 12},
    {"RMS_TOL = 0.2 11 12", FIELD(rmsTol[3]), 0.5, 0.5},
    {"RMS_TOL = 0.2 11 12 0.6", FIELD(rmsTol[3]), 0.5, 0.6},
    {"RMS_TOL = 0.2 11 12 0.6 9", FIELD(rmsTol[3]), 0.5, 0.5},  // only with exactly four
    {"DOPPLER_TOL = 30", FIELD(dopplerTol), 25, 30},
    {"CYCLE_TEST = locktime", FIELD(cycleTest), -1, 1},
    {"CYCLE_TEST = BOTH", FIELD(cycleTest), -1, 2},
    {"CYCLE_TEST = Doppler", FIELD(cycleTest), -1, 0},
    {"SEARCH_FORWARD = 1", FIELD(searchForward), 0, 1},
    {"VERBOSE = on", FIELD(verbose), 0, 1},
    {"VERBOSE = YES", FIELD(verbose), 0, 0},
    {"LOCKTIME_CUTOFF = 6", FIELD(locktimeCutoff), 4, 6},
    {"RANGE_CUTOFF = 100", FIELD(rangeCutoff), 120, 100},
    {"TIME_CORR = 1.5 2.5", FIELD(timeCorr[1]), 0, 2.5},
    {"NAV_TOL = 25", FIELD(navTol), 20, 25},
    // Frequencies, atmosphere, KAR and lists.
    {"DUAL_FREQUENCY = ON OFF FREE SMOOTHED", FIELD(dualFrequency[0]), 0, 1},
    {"DUAL_FREQUENCY = ON OFF FREE SMOOTHED", FIELD(dualFrequency[1]), 1, 0},
    {"DUAL_FREQUENCY = ON OFF FREE SMOOTHED", FIELD(dualFrequency[2]), 0, 2},
    {"DUAL_FREQUENCY = ON OFF FREE SMOOTHED", FIELD(dualFrequency[3]), 0, 2},
    {"DUAL_FREQUENCY = on on relative on", FIELD(dualFrequency[2]), 0, 1},
    {"DUAL_FREQUENCY = on on relative on", FIELD(dualFrequency[3]), 0, 1},
    {"WRITE_RESIDUALS = ON", FIELD(writeResiduals), 0, 1},
    {"TROPO_MODEL = Black", FIELD(tropoModel), 1, 0},
    {"TROPO_MODEL = OFF", FIELD(tropoModel), 1, 3},
    {"IONO_DIST = 12.5", FIELD(ionoDist), 5000, 12500},
    {"L2_SLIP_TOL = 0.5", FIELD(l2SlipTol), 0.35, 0.5},
    {"KAR_OUTPUT = ON", FIELD(karOutput), 0, 1},
    {"KAR_MIN_TIME = 6", FIELD(karMinTime[0]), 8, 6},
    {"KAR_MIN_TIME = 6", FIELD(karMinTime[1]), 2, 2},
    {"KAR_MIN_TIME = 6 3", FIELD(karMinTime[1]), 2, 3},
    {"KAR_MIN_ADD = 3", FIELD(karMinAdd), 2, 3},
    {"KAR_EPOCH_SIZE = 20.7 4.2", FIELD(karEpochSize[0]), 30, 20},
    {"KAR_EPOCH_SIZE = 20.7 4.2", FIELD(karEpochSize[1]), 5, 4},
    {"KAR_EPOCH_FILTER = 2", FIELD(karEpochFilter), 1, 2},
    {"KAR_MAX_TIME = 12.9", FIELD(karMaxTime), 30, 12},
    {"SHOTGUN = OFF", FIELD(shotgun), 1, 0},
    {"KAR_RMS_TOL = 0.07", FIELD(karRmsTol), 0.065, 0.07},
    {"KAR_REL_TOL = 2", FIELD(karRelTol), 1.5, 2},
    {"KAR_MAX_DOP = 8", FIELD(karMaxDop), 7, 8},
    {"KAR_SEP_TOL = 3", FIELD(karSepTol), 2, 3},
    {"KAR_L2_NOISE = iono", FIELD(karL2Noise), 2, 3},
    {"KAR_L2_NOISE = AUTO", FIELD(karL2Noise), 2, 4},
    {"KAR_L2_NOISE = Medium", FIELD(karL2Noise), 2, 1},
    {"KAR_L2_NOISE = PINK", FIELD(karL2Noise), 2, 0},
    {"KAR_ELEV_MODEL = OFF", FIELD(karElevModel), 1, 0},
    {"KAR_TWOSTAGE_SATS = 4", FIELD(karTwostageSats), 6, 4},
    {"DO_KAR_L1 = ON", FIELD(doKarL1), 0, 1},
    {"KAR_IONO_DIST = 20", FIELD(karIonoDist), 15000, 20000},
    {"KAR_STATIC = ON", FIELD(karStatic), 0, 1},
    {"WRITE_BAD_EPOCHS = on", FIELD(writeBadEpochs), 0, 0},  // only ON in capitals
    {"WRITE_BAD_EPOCHS = ON", FIELD(writeBadEpochs), 0, 1},
    {"USE_DOPPLER = OFF ON", FIELD(useDoppler[0]), 1, 0},
    {"USE_DOPPLER = OFF ON", FIELD(useDoppler[1]), 0, 1},
    {"OUTPUT_MODE = extended", FIELD(outputMode), 1, 2},
    {"OUTPUT_MODE = MIRAVEL", FIELD(outputMode), 1, 3},
    {"ISSUE_KAR_TIME = ON 5", FIELD(issueKarTime.on), 0, 1},
    {"ISSUE_KAR_TIME = ON 5", FIELD(issueKarTime.value), 0, 5},
    {"ISSUE_KAR_DOP = ON 8", FIELD(issueKarDop.value), 0, 8},
    {"UNFIX_DOPPLER = ON", FIELD(unfixDoppler), 0, 1},
    {"KAR_DISTANCE = 20", FIELD(karDistance[0]), 15, 20},
    {"KAR_DISTANCE = 20", FIELD(karDistance[1]), 40, 40},
    {"NOWRITE_HIGH = ON 3 0.25", FIELD(nowriteHigh), 0, 1},
    {"NOWRITE_HIGH = ON 3 0.25", FIELD(nowriteHighQuality), 0, 3},
    {"NOWRITE_HIGH = ON 3 0.25", FIELD(nowriteHighSd), 0, 0.25},
    {"KAR_USE_DIST = OFF 3 4", FIELD(karUseDistValues[1]), 0, 4},
    {"FF_DOP_TOL = 30", FIELD(ffDopTol), 25, 30},
    {"DOP_TOL = 50", FIELD(dopTol), 100, 50},
    // GLONASS offset, KAR refinements, dynamics, fixed solutions.
    {"GLN_TOFF = ON 1 2 3", FIELD(glnToff), 0, 1},
    {"GLN_TOFF = ON 1 2 3", FIELD(glnToffValues[2]), 0, 3},
    {"RMS_MODE = new", FIELD(rmsMode), 0, 1},
    {"KAR_EXACT_INTERVAL = ON", FIELD(karExactInterval), 0, 1},
    {"KAR_COV_L2 = ON 2.5", FIELD(karCovL2), 0, 1},
    {"KAR_COV_L2 = ON 2.5", FIELD(karCovL2Scale), 3, 2.5},
    {"KAR_COV_L2 = ON 2.5", FIELD(karCovL2Offset), 0.2, 0.2},
    {"KAR_COV_L2 = ON 2.5 0.4", FIELD(karCovL2Offset), 0.2, 0.4},
    {"KAR_DIST_WEIGHT = ON", FIELD(karDistWeight), 0, 1},
    {"KAR_STRICT_TOL = ON ON", FIELD(karStrictTol[1]), 0, 1},
    {"KAR_FAST = ON", FIELD(karFast[0]), 0, 1},
    {"KAR_FAST = ON on", FIELD(karFast[1]), 0, 1},
    {"KAR_REFINE = ON", FIELD(karRefine), 0, 1},
    {"SKIP_EPOCH = ON REMOTE 3", FIELD(skipEpoch[1]), 0, 2},
    {"SKIP_EPOCH = ON REMOTE 3", FIELD(skipEpoch[2]), 0, 3},
    {"SKIP_EPOCH = ON other 3", FIELD(skipEpoch[1]), 0, 3},
    {"SKIP_EPOCH = OFF MASTER 3", FIELD(skipEpoch[1]), 0, 0},  // nothing stored unless ON
    {"DYNAMICS = AUTO HIGH", FIELD(dynamics[1]), 1, 2},
    {"DYNAMICS = off low", FIELD(dynamics[0]), -1, 0},
    {"DYNAMICS = off low", FIELD(dynamics[1]), 1, 0},
    {"SAVE_AMB = OFF", FIELD(saveAmb), 1, 0},
    {"SKIP_NOREPAIR = 5 6", FIELD(skipNorepair[0]), 10, 5},
    {"SKIP_NOREPAIR = 5 6", FIELD(skipNorepair[1]), 0, 6},
    {"IONO_PPM_TOL = 12", FIELD(ionoPpmTol), 10, 12},
    {"DETAILED_SUM = OFF", FIELD(detailedSum), 1, 0},
    {"STATIC_SLIP_TOL = 0.5", FIELD(staticSlipTol), 0.4, 0.5},
    {"WRITE_SLIP_MSG = OFF", FIELD(writeSlipMsg), 1, 0},
    {"FIX_CUBE = USER 0.7 1.9", FIELD(fixOptions.cubeMode), 1, 2},
    {"FIX_CUBE = USER 0.7 1.9", FIELD(fixOptions.cube2), 1.5, 1.9},
    {"FIX_CUBE = normal", FIELD(fixOptions.cubeMode), 1, 0},
    {"FIX_CUBE = NORMAL 0.1", FIELD(fixOptions.cube1), 0.5, 0.5},  // reals need 3 values
    {"FIX_L2_NOISE = IONO", FIELD(fixOptions.l2Noise), 0, 2},
    {"FIX_L2_NOISE = BUMPY", FIELD(fixOptions.l2Noise), 0, 1},
    {"FIX_IONO_DIST = 8", FIELD(fixOptions.ionoDist), 5, 8},
    {"FIX_REFINE = ON", FIELD(fixOptions.refine), 0, 1},
    {"FIX_STRICT = OFF ON", FIELD(fixOptions.strict2), 0, 1},
    {"FIX_STRICT = ON", FIELD(fixOptions.strict1), 0, 0},  // one value changes nothing
    {"FIX_CORRECT_SLIP = OFF", FIELD(fixCorrectSlip), 1, 0},
    {"FIX_INTERVAL = 5", FIELD(fixInterval), 0, 5},
    {"SPLIT_SS = ON 600", FIELD(splitSs.value), 0, 600},
    {"FIX_AUTO = 300 5", FIELD(fixAuto[1]), 0, 5},
    {"APPLY_ANT = REV", FIELD(applyAnt), 1, -1},
    {"APPLY_ANT = off", FIELD(applyAnt), 1, 0},
    {"APPLY_ANT = MAYBE", FIELD(applyAnt), 1, 1},  // any other word leaves it
    {"KAR_USE_FAR = ON", FIELD(karUseFar), 0, 1},
    {"L2_LOCKTIME = ON", FIELD(l2Locktime), 0, 1},
    {"SF_IONO_MODE = IONEX", FIELD(sfIonoMode), 0, 2},
    {"SF_IONO_MODE = on", FIELD(sfIonoMode), 0, -1},
    {"SF_IONO_MODE = Broadcast", FIELD(sfIonoMode), 0, 1},
    {"NSD_DOPPLER = 2.5", FIELD(nsdDoppler), -1, 2.5},
};
struct NumberCase {
  const char* line;
  const char* message;  // "" when the line is read
  Field field;
  double value;  // after the line; the default when it is refused
};

// Number values read from their start, and refused when they hold no number
// at all (each keyword with its own text), also where a keyword reads
// several numbers. A value of blanks only is no value: the line has none.
const NumberCase kNumberCases[] = {
    {"ELEV_MASK = abc", "Error: Invalid usage of ELEV_MASK command", FIELD(elevMask), 10},
    {"ELEV_MASK = 10abc", "", FIELD(elevMask), 10},
    {"ELEV_MASK = 20abc", "", FIELD(elevMask), 20},
    {"ELEV_MASK = ", "Error: Not enough arguments for ELEV_MASK in (configuration text)",
     FIELD(elevMask), 10},
    {"ELEV_MASK =  5", "", FIELD(elevMask), 5},
    {"ELEV_MASK = -", "Error: Invalid usage of ELEV_MASK command", FIELD(elevMask), 10},
    {"ELEV_MASK = .", "Error: Invalid usage of ELEV_MASK command", FIELD(elevMask), 10},
    {"ELEV_MASK = +.5", "", FIELD(elevMask), 0.5},
    {"ELEV_MASK = 1e3", "", FIELD(elevMask), 1000},
    {"ELEV_MASK = nan", "Error: Invalid usage of ELEV_MASK command", FIELD(elevMask), 10},
    {"ELEV_MASK = inf", "Error: Invalid usage of ELEV_MASK command", FIELD(elevMask), 10},
    // One reader of each kind.
    {"RANGE_SD = abc", "Error: Invalid usage of RANGE_SD command", FIELD(rangeSd), 3},
    {"KAR_MAXSV = -", "Error: Invalid usage of KAR_MAXSV command", FIELD(karMaxSv), 3},
    {"KAR_MAXSV = 1e3", "", FIELD(karMaxSv), 1},  // an integer stops at the 'e'
    {"KAR_MAX_TIME = x", "Error: Invalid usage of KAR_MAX_TIME command", FIELD(karMaxTime), 30},
    {"IONO_DIST = km", "Error: Invalid usage of IONO_DIST command", FIELD(ionoDist), 5000},
    {"END_TIME = end", "Error: Invalid usage of END_TIME command", FIELD(endTime), 1e6},
    {"BASE_SAT = G07", "Error: Invalid usage of BASE_SAT command", FIELD(baseSat), 99},
    {"REMOTE_SD = x", "Error: Invalid usage of REMOTE_SD command", FIELD(remoteSd), 100},
    {"MASTER_INDEX = one", "Invalid usage of 'MASTER_INDEX' command", FIELD(masterIndex), 0},
    {"REMOTE_INDEX = x", "Invalid usage of 'REMOTE_INDEX' command", FIELD(remoteIndex), 0},
    {"MASTER_ANT = x", "Error: Invalid usage of MASTER_ANT command",
     FIELD(masters[0].antennaHeight), 0},
    {"MASTER_ANT = 1.5 x", "Error: Invalid usage of MASTER_ANT command",
     FIELD(masters[0].antennaHeight), 0},
    {"MASTER_POS = 1 0 0 2 0 0 abc", "Error: Invalid entry on MASTER_POS",
     FIELD(masters[0].positionGiven), 0},
    {"FIX_IONO_DIST = x", "Error: Invalid usage of FIX_IONO_DIST command",
     FIELD(fixOptions.ionoDist), 5},
    {"ISSUE_KAR_TIME = ON x", "Error: Invalid usage of ISSUE_KAR_TIME command",
     FIELD(issueKarTime.on), 0},
    // Several numbers: a value given where a number is read must hold one.
    {"KAR_CUBE = 1.2 x", "Error: Invalid usage of KAR_CUBE command", FIELD(karCube[0]), 0.8},
    {"TIME_CORR = 1 -", "Error: Invalid use of TIME_CORR command", FIELD(timeCorr[0]), 0},
    {"KAR_EPOCH_SIZE = 20 .", "Error: Invalid usage of KAR_EPOCH_SIZE command",
     FIELD(karEpochSize[0]), 30},
    {"RMS_TOL = 0.2 x 12", "Error: Invalid use of RMS_TOL command", FIELD(rmsTol[0]), 0.1},
    {"OMIT_SATS = 5 x", "Error: Invalid usage of OMIT_SATS command", FIELD(omitSats[0]), 0},
    {"NOWRITE_HIGH = ON x 1", "Error: Invalid usage of NOWRITE_HIGH command", FIELD(nowriteHigh),
     0},
    {"KAR_USE_DIST = ON 5 x", "Error: Invalid usage of KAR_USE_DIST command",
     FIELD(karUseDistGiven), 0},
    {"OMITSATSEX = 5 ALL x 10", "Error: Invalid usage of OMITSATSEX command", FIELD(omitSpanCount),
     0},
    {"USERKAR = later FORWARD", "Error: Invalid usage of USERKAR command", FIELD(userKarCount), 0},
    {"GLN_TOFF = ON 1 x 2", "Error: Invalid usage of GLN_TOFF command", FIELD(glnToff), 0},
    {"GLN_TOFF = OFF x x x", "", FIELD(glnToff), 0},  // its numbers are read only when ON
    {"KAR_COV_L2 = ON x", "Error: Invalid usage of KAR_COV_L2 command", FIELD(karCovL2), 0},
    {"SKIP_EPOCH = ON MASTER x", "Error: Invalid usage of SKIP_EPOCH command", FIELD(skipEpoch[0]),
     0},
    {"SKIP_EPOCH = OFF MASTER x", "", FIELD(skipEpoch[0]), 0},  // nothing read unless ON
    {"TIMERANGE = RANGE 100 x 1", "Error: Invalid entry on TIMERANGE", FIELD(timeRangeGiven), 0},
    {"FIX_CUBE = USER x 1.9", "Error: Invalid usage of FIX_CUBE command",
     FIELD(fixOptions.cubeMode), 1},
    {"STATICSESS = S 1.5 0 100 x 0 1 1", "Error: Invalid usage of STATICSESS command",
     FIELD(staticSessCount), 0},
};

#undef FIELD

TEST(CfgKeywords, NumberValuesWithoutANumberAreRefused) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.line);
    const auto p = ParseText(c.line);
    EXPECT_EQ(p.result, c.message[0] == '\0' ? 0 : -1);
    EXPECT_EQ(p.error, c.message);
    EXPECT_NEAR(c.field(*p.options), c.value, 1e-6 * (1.0 + std::fabs(c.value)));
  }
}

TEST(CfgKeywords, FieldsStartAtTheirDefaultsAndTakeTheirValues) {
  const auto defaults = Defaults();
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.line);
    // f32 fields hold their decimals to about 1e-7 relative.
    const double tol = 1e-6 * (1.0 + std::fabs(c.parsed));
    EXPECT_NEAR(c.field(*defaults), c.initial, 1e-6 * (1.0 + std::fabs(c.initial)));
    const auto p = ParseText(c.line);
    ASSERT_EQ(p.result, 0) << p.error;
    EXPECT_NEAR(c.field(*p.options), c.parsed, tol);
  }
}

struct ErrorCase {
  const char* line;
  const char* message;
};

const ErrorCase kErrorCases[] = {
    {"MASTER_INDEX = 16", "Invalid usage of 'MASTER_INDEX' command"},
    {"MASTER_INDEX = -1", "Invalid usage of 'MASTER_INDEX' command"},
    {"remote_index = 1", "Invalid usage of 'REMOTE_INDEX' command"},
    {"MASTER_POS = 49 30 0 123 0 0", "Error: Invalid entry on MASTER_POS"},
    {"REMOTE_POS = 49.5 0 0 123 0 0 10", "Error: Invalid entry on REMOTE_POS"},
    {"REMOTE_POS = 49 x 0 123 0 0 10", "Error: Invalid entry on REMOTE_POS"},
    {"REMOTE_POS = 49 0 0 123 0 0s 10", "Error: Invalid entry on REMOTE_POS"},
    {"REMOTE_POS = 9999999999 0 0 123 0 0 10", "Error: Invalid entry on REMOTE_POS"},
    {"RMS_TOL = 0.1 10", "Error: Invalid use of RMS_TOL command"},
    {"TIME_CORR = 1", "Error: Invalid use of TIME_CORR command"},
    {"CYCLE_TEST = SOMETIMES", "Error: Invalid use of CYCLE_TEST command"},
    {"PROCESS_DIR = sideways", "Error: Unknown process direction type SIDEWAYS"},
    {"TROPO_MODEL = saas1", "Error: Invalid usage of TROPO_MODEL command--SAAS1 model has bugs!!!"},
    {"TROPO_MODEL = HOPFIELD", "Error: Invalid use of TROPO_MODEL command"},
    {"OUTPUT_MODE = FANCY", "Error: Invalid use of OUTPUT_MODE command"},
    {"DUAL_FREQUENCY = ON ON", "Error: Invalid usage of DUAL_FREQUENCY command"},
    {"ISSUE_KAR_TIME = ON", "Error: Invalid usage of ISSUE_KAR_TIME command"},
    {"ISSUE_KAR_DOP = ON", "Error: Invalid usage of ISSUE_KAR_DOP command"},
    {"NOWRITE_HIGH = ON 2", "Error: Invalid usage of NOWRITE_HIGH command"},
    {"KAR_USE_DIST = ON 5", "Error: Invalid usage of KAR_USE_DIST command"},
    {"OMITSATSEX = 5 ALL 0", "Error: Invalid usage of OMITSATSEX command"},
    {"USERKAR = 100", "Error: Invalid usage of USERKAR command"},
    {"USERKAR = 100 SIDEWAYS", "Error: Invalid usage of USERKAR command"},
    {"USERKAR = 100 BOTH LATER", "Error: Invalid usage of USERKAR command"},
    {"GLN_TOFF = ON 1 2", "Error: Invalid usage of GLN_TOFF command"},
    {"KAR_STRICT_TOL = ON", "Error: Invalid usage of KAR_STRICT_TOL command"},
    {"SKIP_EPOCH = ON MASTER", "Error: Invalid usage of SKIP_EPOCH command"},
    {"DYNAMICS = ON", "Error: Invalid usage of DYNAMICS command"},
    {"DYNAMICS = MAYBE LOW", "Error: Invalid usage of DYNAMICS command"},
    {"DYNAMICS = ON FAST", "Error: Invalid usage of DYNAMICS command"},
    {"SKIP_NOREPAIR = 5", "Error: Invalid usage of SKIP_NOREPAIR command"},
    {"FIX_AUTO = 5", "Error: Invalid usage of FIX_AUTO command"},
    {"TIMERANGE = SOME 1 2 1", "Error: Invalid entry on TIMERANGE"},
    {"TIMERANGE = RANGE 1 2", "Error: Invalid entry on TIMERANGE"},
    {"TIMERANGE = RANGE 1 2 3", "Error: Missing begin/end times for TIMERANGE"},
    {"TIMERANGE = RANGE 1209700 1209600 2", "Error: Invalid begin/end times for TIMERANGE"},
    {"TIMERANGE = RANGE 100 1000001 1", "Error: Invalid begin/end times for TIMERANGE"},
    {"TIMERANGE = RANGE -1 100 1", "Error: Invalid begin/end times for TIMERANGE"},
    {"FIX_CUBE = USER 1.0", "Error: Invalid usage of FIX_CUBE command"},
    {"FIX_CUBE = BIG 1 2", "Error: Invalid usage of FIX_CUBE command"},
    {"SF_IONO_MODE = Klobuchar",
     "Error: Invalid usage of SF_IONO_MODE command--unknown type Klobuchar"},
    {"COMPUTE_CLOCK = ON", "Error: Command COMPUTE_CLOCK is no longer supported"},
    {"l2main = on", "Error: Command L2MAIN is currently not supported"},
    {"INITEX = STATIC 0 ON BOTH 0 0.05 0 49.1 -123.2 30",
     "Not enough entries for INITEX command STATIC"},
    {"ALT_FILE = a.epp EPP", "Invalid usage of command ALT_FILE"},
    {"ALT_FILE = a.xyz XYZ ON", "Invalid type (XYZ) for alternate file a.xyz"},
    // Values that the fields cannot hold are refused, not wrapped or cut.
    {"ELEV_MASK = 1e999", "Error: Invalid usage of ELEV_MASK command"},
    {"RANGE_SD = 1e39", "Error: Invalid usage of RANGE_SD command"},  // beyond f32
    {"RAPID_TIME = 3000000000", "Error: Invalid usage of RAPID_TIME command"},
    {"KAR_EPOCH_SIZE = 30 3e9", "Error: Invalid usage of KAR_EPOCH_SIZE command"},
    {"KAR_MAX_TIME = -2147483649", "Error: Invalid usage of KAR_MAX_TIME command"},
    {"OMIT_SATS = 1 2 99999999999", "Error: Invalid usage of OMIT_SATS command"},
    {"IONO_DIST = 1e306", "Error: Invalid usage of IONO_DIST command"},  // in m beyond f64
    {"DATUM = ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "Error: Invalid usage of DATUM command"},
    {"STANAME = ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "Error: Invalid usage of STANAME command"},
    {"MASTER_ANT = 1 0 0 0 ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 1",
     "Error: Invalid usage of MASTER_ANT command"},
    {"STATICSESS = ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 1.5 0 100 200 0 1 1",
     "Error: Invalid usage of STATICSESS command"},
    {"STATICSESS = S 1.5 0 100 200 0 1 99999999999", "Error: Invalid usage of STATICSESS command"},
};

TEST(CfgKeywords, BadValuesFailWithTheKeywordsText) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.line);
    const auto p = ParseText(c.line);
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.error, c.message);
  }
}

TEST(CfgKeywords, TextFieldsDecodeBlanksAndAddExtensions) {
  const auto p = ParseText(
      "master_file = C:\\data\\base*station\n"
      "MASTER_INDEX = 1\n"
      "MASTER_FILE = d.v2\\b`1\n"
      "MASTER_ANT = 1.5 0.1 0 0 My*Ant`X 1\n"
      "REMOTE_FILE = rover.dat\n"
      "DATUM = nad83 NAD83*(CSRS)\n"
      "PROCESS_DIR = reverse\n"
      "STANAME = Site*One\n"
      "ATMOS_FILE = out*put\n");
  ASSERT_EQ(p.result, 0) << p.error;
  const CfgOptions& o = *p.options;
  EXPECT_STREQ(o.masters[0].rawFile, "C:\\data\\base station.rvx");
  EXPECT_STREQ(o.masters[1].rawFile, "d.v2\\b 1.rvx");  // a dot in a folder is no extension
  EXPECT_STREQ(o.masters[1].antennaProfile, "My Ant X");
  EXPECT_STREQ(o.masters[0].antennaProfile, "");
  EXPECT_STREQ(o.remotes[0].rawFile, "rover.dat");
  EXPECT_STREQ(o.datum, "nad83");
  EXPECT_STREQ(o.datumConversion, "NAD83 (CSRS)");
  EXPECT_STREQ(o.processDir, "REVERSE");
  EXPECT_STREQ(o.staName, "Site One");
  EXPECT_STREQ(o.atmosFile, "out put.atm");
  EXPECT_EQ(o.masterCount, 2);

  const auto d = Defaults();
  EXPECT_STREQ(d->datum, "WGS84");
  EXPECT_STREQ(d->datumConversion, "AUTO");
  EXPECT_STREQ(d->processDir, "FORWARD");
  EXPECT_EQ(ParseText("DATUM = NAD27\n").options->datumConversion, std::string("AUTO"));
}

}  // namespace

// The options record of the .cfg configuration (`CfgOptions`) and its
// defaults. InitCfgOptions fills it with the defaults, ParseCfg
// (engine/config/cfg_parser.h) with the commands of a configuration; the
// start-up then checks the options and copies them into the engine's
// settings. The keyword fields follow the order of the keyword tables
// (engine/config/cfg_keywords.cpp), units as the keywords give them.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/settings/cfg_tuning.h"
#include "engine/settings/fix_options.h"
#include "engine/settings/static_sess.h"
#include "gnss/core/constants.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/text/initex.h"

constexpr int kCfgFileNameSize = 256;   // station and atmosphere file names, zero included
constexpr int kCfgNameSize = 32;        // datum, antenna profile and station names
constexpr int kCfgConversionSize = 64;  // datum-conversion name
constexpr int kCfgDirectionSize = 20;   // PROCESS_DIR word
constexpr int kCfgOmitSats = 12;        // OMIT_SATS PRNs
constexpr int kCfgMaxOmitSpans = 16;    // OMITSATSEX entries
constexpr int kCfgMaxUserKar = 32;      // USERKAR entries
constexpr int kCfgMaxInitex = 64;       // INITEX entries

// One master or remote station: MASTER_/REMOTE_FILE, _POS and _ANT.
struct StationCfg {
  char rawFile[kCfgFileNameSize];     // blanks decoded, ".rvx" added without an extension
  std::uint32_t positionGiven;        // 1 once a _POS line was read
  double latitude;                    // degrees, signed
  double longitude;                   // degrees, signed
  float height;                       // m, ellipsoidal
  float antennaHeight;                // m, first antenna value
  float antennaSecond;                // m, second antenna value, 0 when none was given
  char antennaProfile[kCfgNameSize];  // profile of the antenna line, empty when none
};

// OMITSATSEX: a satellite left out for the whole data or a time span.
struct OmitSatEntry {
  std::int32_t prn;
  std::int32_t spanKind;  // 0 the whole data (ALL), 1 the span below
  double start;           // s, integer part of the value
  double end;             // s, integer part of the value
};

// USERKAR: a KAR attempt asked for at a time.
struct UserKarEntry {
  double time;             // s
  std::int32_t direction;  // 0 FORWARD, 1 REVERSE, 2 BOTH
  std::int32_t reset;      // 1 RESET, 0 NORESET or not given
  std::int32_t zero;       // always 0
};

// A switch with its value (ISSUE_KAR_TIME, ISSUE_KAR_DOP, SPLIT_SS).
struct SwitchReal {
  std::int32_t on;
  double value;
};

struct CfgOptions {
  // Stations.
  std::int32_t masterIndex;  // last MASTER_INDEX, 0..15
  std::int32_t remoteIndex;  // last REMOTE_INDEX, only 0
  std::int32_t masterCount;  // masterIndex + 1, set when the text ends
  std::int32_t remoteCount;  // remoteIndex + 1, set when the text ends
  StationCfg masters[kCfgMaxMasters];
  StationCfg remotes[kCfgMaxMasters];

  // Correction files: EPH_FILE, PRECISE_EPH_FILE and ALT_FILE entries.
  AltFileTable altFiles;

  // Datum, masks, times and tolerances.
  char datum[kCfgNameSize];                  // DATUM name, "WGS84"
  char datumConversion[kCfgConversionSize];  // DATUM conversion, "AUTO"
  double elevMask;                           // ELEV_MASK, degrees
  std::int32_t baseSat;                      // BASE_SAT PRN, 99 none
  double startTime;                          // START_TIME, s
  double endTime;                            // END_TIME, s
  double interval;                           // INTERVAL, s
  float remoteSd;                            // REMOTE_SD
  float cycleTol;                            // CYCLE_TOL, cycles
  float rangeSd;                             // RANGE_SD, m
  float phaseSd;                             // PHASE_SD, m
  float phaseRateSd;                         // PHASE_RATE_SD
  float pcodeSd;                             // PCODE_SD, m
  double biasDensity;                        // BIAS_DENSITY
  double posDensity;                         // POS_DENSITY
  double velDensity;                         // VEL_DENSITY
  std::int32_t rapidTime;                    // RAPID_TIME
  float rapidCube[2];                        // RAPID_CUBE
  float rapidStep;                           // RAPID_STEP
  float rapidTol;                            // RAPID_TOL
  std::int32_t karMaxSv;                     // KAR_MAXSV
  float karRmsKeepTol;                       // KAR_RMSKEEPTOL
  float karRmsUseTol;                        // KAR_RMSUSETOL
  float karCube[2];                          // OTF_CUBE / KAR_CUBE, m: L1 alone, with L2
  std::int32_t omitSats[kCfgOmitSats];       // OMIT_SATS PRNs
  char processDir[kCfgDirectionSize];        // PROCESS_DIR, upper case
  float rmsTol[4];             // RMS_TOL: phase (m), C/A code (m), P code (m), ppm of baseline
  float dopplerTol;            // DOPPLER_TOL
  std::int32_t cycleTest;      // CYCLE_TEST: -1 none, 0 DOPPLER, 1 LOCKTIME, 2 BOTH
  std::int32_t searchForward;  // SEARCH_FORWARD
  std::int32_t verbose;        // VERBOSE
  float locktimeCutoff;        // LOCKTIME_CUTOFF, s
  float rangeCutoff;           // RANGE_CUTOFF
  double timeCorr[2];          // TIME_CORR
  float navTol;                // NAV_TOL

  // Frequencies, atmosphere, KAR and lists.
  std::int32_t dualFrequency[4];  // DUAL_FREQUENCY: P code, L2 for KAR, ionosphere model
                                  // (1 relative, 2 free), C/A-code correction (1 raw, 2 smoothed)
  std::int32_t writeResiduals;    // WRITE_RESIDUALS
  std::int32_t tropoModel;        // TROPO_MODEL: 0 Black, 1 Saastamoinen, 3 off
  double ionoDist;                // IONO_DIST, m
  float l2SlipTol;                // L2_SLIP_TOL, cycles
  std::int32_t karOutput;         // KAR_OUTPUT
  float karMinTime[2];            // KAR_MIN_TIME, minutes: L1 alone, with L2
  double karMinAdd;               // KAR_MIN_ADD, minutes per 10 km
  std::int32_t karEpochSize[2];   // KAR_EPOCH_SIZE: L1 alone, with L2
  double karEpochFilter;          // KAR_EPOCH_FILTER, s
  double karMaxTime;              // KAR_MAX_TIME, minutes (integer part)
  std::int32_t shotgun;           // SHOTGUN
  float karRmsTol;                // KAR_RMS_TOL
  float karRelTol;                // KAR_REL_TOL
  float karMaxDop;                // KAR_MAX_DOP
  float karSepTol;                // KAR_SEP_TOL
  std::int32_t karL2Noise;        // KAR_L2_NOISE: 0 other, 1 MEDIUM, 2 HIGH, 3 IONO, 4 AUTO
  std::int32_t karElevModel;      // KAR_ELEV_MODEL
  std::int32_t karTwostageSats;   // KAR_TWOSTAGE_SATS
  std::int32_t doKarL1;           // DO_KAR_L1
  double karIonoDist;             // KAR_IONO_DIST, m
  std::int32_t karStatic;         // KAR_STATIC
  std::int32_t writeBadEpochs;    // WRITE_BAD_EPOCHS
  std::int32_t useDoppler[2];     // USE_DOPPLER: carrier modes, code-only mode
  std::int32_t outputMode;        // OUTPUT_MODE: 1 NORMAL, 2 EXTENDED, 3 MIRAVEL
  SwitchReal issueKarTime;        // ISSUE_KAR_TIME, minutes
  SwitchReal issueKarDop;         // ISSUE_KAR_DOP, DD_DOP threshold
  std::int32_t unfixDoppler;      // UNFIX_DOPPLER
  double karDistance[2];          // KAR_DISTANCE, km: L1 alone, with L2
  std::int32_t nowriteHigh;       // NOWRITE_HIGH switch
  std::int32_t nowriteHighQuality;
  double nowriteHighSd;
  std::int32_t karUseDistGiven;  // 1 once a KAR_USE_DIST line was read
  std::int32_t karUseDist;       // KAR_USE_DIST switch (derived when not given)
  double karUseDistValues[2];    // km
  double ffDopTol;               // FF_DOP_TOL
  std::int32_t omitSpanCount;    // OMITSATSEX entries
  OmitSatEntry omitSpans[kCfgMaxOmitSpans];
  std::int32_t userKarCount;  // USERKAR entries
  UserKarEntry userKar[kCfgMaxUserKar];
  double dopTol;             // DOP_TOL
  std::int32_t initexCount;  // INITEX entries
  InitexEntry initex[kCfgMaxInitex];

  // GLONASS offset, KAR refinements, dynamics, fixed solutions, sessions.
  std::int32_t glnToff;  // GLN_TOFF state
  double glnToffValues[3];
  std::int32_t rmsMode;           // RMS_MODE: 1 NEW
  std::int32_t karExactInterval;  // KAR_EXACT_INTERVAL
  std::int32_t karCovL2;          // KAR_COV_L2 switch
  double karCovL2Scale;
  double karCovL2Offset;
  std::int32_t karDistWeight;    // KAR_DIST_WEIGHT
  std::int32_t l2Main;           // L2 as primary frequency: always 0 (L2MAIN is refused)
  std::int32_t karStrictTol[2];  // KAR_STRICT_TOL
  std::int32_t karFast[2];       // KAR_FAST
  std::int32_t karRefine;        // KAR_REFINE
  std::int32_t skipEpoch[3];     // SKIP_EPOCH: switch, 1 MASTER / 2 REMOTE / 3 other, count
  std::int32_t dynamics[2];      // DYNAMICS: -1 AUTO, 0 OFF, 1 ON; 0 LOW, 1 MEDIUM, 2 HIGH
  std::int32_t saveAmb;          // SAVE_AMB
  double skipNorepair[2];        // SKIP_NOREPAIR: code and phase limits, s
  double ionoPpmTol;             // IONO_PPM_TOL, ppm
  std::int32_t timeRangeGiven;   // 1 once a TIMERANGE line was read
  std::int32_t wholeData;        // TIMERANGE ALL
  std::int32_t weekCrossing;     // the TIMERANGE span crosses a week end
  double timeRange[2];           // TIMERANGE times, s of week
  std::int32_t detailedSum;      // DETAILED_SUM
  double staticSlipTol;          // STATIC_SLIP_TOL, cycles
  std::int32_t writeSlipMsg;     // WRITE_SLIP_MSG
  FixOptions fixOptions;         // FIX_CUBE, FIX_L2_NOISE, FIX_IONO_DIST, FIX_REFINE, FIX_STRICT
  std::int32_t fixCorrectSlip;   // FIX_CORRECT_SLIP
  double fixInterval;            // FIX_INTERVAL
  SwitchReal splitSs;            // SPLIT_SS, s
  double fixAuto[2];             // FIX_AUTO: minimum session time (s), maximum distance (km)
  std::int32_t applyAnt;         // APPLY_ANT: 0 off, 1 on, -1 reverse
  std::int32_t karUseFar;        // KAR_USE_FAR
  // STATICSESS: the records decoded, in an array sized by the count of
  // STATICSESS lines before the parse. The record owns it until the start-up
  // moves it into the settings.
  std::int32_t staticSessCount;
  std::int32_t staticSessCapacity;
  std::unique_ptr<StaticSessRec[]> staticSess;
  char staName[kCfgNameSize];        // STANAME
  std::int32_t l2Locktime;           // L2_LOCKTIME
  char atmosFile[kCfgFileNameSize];  // ATMOS_FILE, ".atm" added without an extension
  std::int32_t sfIonoMode;           // SF_IONO_MODE: -1 ON, 0 OFF, 1 BROADCAST, 2 IONEX
  double nsdDoppler;                 // NSD_DOPPLER
};

// Zeroes the record (releasing a session array it held) and sets every
// default of the keyword tables. Cannot fail.
void InitCfgOptions(CfgOptions& options);

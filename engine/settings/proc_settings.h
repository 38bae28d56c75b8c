// The settings and run-state block of the current engine (`ProcSettings`) and
// the translation of the host's mode words into it (`SetProcessingMode`).
//
// The block is zeroed at every accepted start. SetProcessingMode sets the
// run-state words from the configuration structure before the .cfg text is
// applied; the configuration step sets the other fields from the .cfg options.
// It is the one home of every setting the processing reads: the filter and
// the KAR objects are bound to the run's block when they are built and read
// it there, so a setting is never copied into another object.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/settings/cfg_options.h"
#include "engine/settings/time_offset_settings.h"
#include "gnss/datum/datum_records.h"
#include "interface/talvo.h"

// The five RMS tolerances of ProcSettings::rmsTol: RMS_TOL's first value
// (carrier, m) twice, then its C/A code (m), P code (m) and ppm values.
constexpr int kRmsTolPhase = 0;
constexpr int kRmsTolCa = 2;
constexpr int kRmsTolPcode = 3;
constexpr int kRmsTolPpm = 4;

struct ProcSettings {
  // Everything zero, no session array (the start's first step).
  void Clear() { *this = ProcSettings{}; }

  // Words set from the configuration structure (SetProcessingMode).
  std::uint32_t dualFrequency;   // 1: dual-frequency processing (mode 2)
  std::uint32_t usePCode;        // 1: P code used (mode 2; DUAL_FREQUENCY may change it)
  std::uint32_t l2Ambiguity;     // 1: L2 used for ambiguity resolution (mode 2)
  std::uint32_t ionoModel;       // 0 none, 1 relative ionospheric model, 2 ionosphere-free
  std::uint32_t codeOnly;        // 1: code-only processing (mode 0)
  std::uint32_t occupationMode;  // 1: occupation mode (mode 3)
  std::uint32_t useGlonass;      // the configuration's GLONASS word, unchanged
  std::uint32_t karMode;         // 0 off, 2 or 3
  std::uint32_t fixedStatic;     // 1: fixed-static sessions through the legacy engine
  // Fields set from the .cfg options (configuration application), in the
  // order it fills them.
  double elevMask;                       // rad, ELEV_MASK
  double startTime;                      // GPS seconds of week
  double endTime;                        // GPS seconds of week
  std::int32_t baseSat;                  // BASE_SAT
  double dataInterval;                   // s; 0 given becomes 1.0; negative in a reverse run
  std::int32_t dataIntervalMs;           // integer ms of abs(INTERVAL), 0 when INTERVAL is 0
  const DatumRecord* datum;              // processing datum (in the data set's library)
  const ConvertRecord* datumConversion;  // between WGS84 and the processing datum
  std::int32_t notWgs84;                 // the datum name is not WGS84
  EllipsoidParams ellipsoid;             // of the processing datum
  std::uint32_t direction;               // 0 forward, 1 reverse (PROCESS_DIR)
  float rmsTol[5];                       // RMS_TOL first value twice, then its second to fourth
  float dopplerTol;                      // DOPPLER_TOL
  std::int32_t cycleTest;                // CYCLE_TEST, -1 none given
  std::int32_t searchForward;            // SEARCH_FORWARD
  std::uint32_t verbose;                 // VERBOSE
  std::int32_t omitSats[kCfgOmitSats];   // OMIT_SATS
  float cycleTol;                        // cycles, CYCLE_TOL or 10 x abs(interval), at most 150
  float locktimeCutoff;                  // s, LOCKTIME_CUTOFF
  float navTol;                          // NAV_TOL
  std::int32_t writeResiduals;           // WRITE_RESIDUALS
  std::int32_t tropoModel;               // TROPO_MODEL
  std::int32_t caIonoCorr;               // DUAL_FREQUENCY fourth value
  double ionoDist;                       // m, IONO_DIST
  float l2SlipTol;                       // L2_SLIP_TOL
  float karMinTime[2];                   // KAR_MIN_TIME
  double karMaxTime;                     // KAR_MAX_TIME
  double karMinAdd;                      // KAR_MIN_ADD
  std::int32_t karEpochSize[2];          // KAR_EPOCH_SIZE
  double karEpochFilter;                 // KAR_EPOCH_FILTER, s
  std::uint32_t shotgun;                 // SHOTGUN
  float karRmsTol;                       // KAR_RMS_TOL
  float karMaxDop;                       // KAR_MAX_DOP
  std::int32_t karElevModel;             // KAR_ELEV_MODEL
  std::int32_t karL2Noise[2];            // KAR_L2_NOISE, in two settings
  double karIonoDist;                    // m, KAR_IONO_DIST
  std::int32_t karStatic;                // KAR_STATIC
  std::int32_t writeBadEpochs;           // WRITE_BAD_EPOCHS
  float karSepTol;                       // KAR_SEP_TOL
  float karRelTol;                       // KAR_REL_TOL
  std::int32_t doKarL1;                  // DO_KAR_L1
  std::int32_t useDoppler;               // USE_DOPPLER of the processing mode
  std::int32_t outputMode;               // OUTPUT_MODE
  std::int32_t issueKarTime;             // ISSUE_KAR_TIME switch
  double issueKarTimeValue;
  std::int32_t issueKarDop;  // ISSUE_KAR_DOP switch
  double issueKarDopValue;
  double karDistances[2];    // m, KAR_DISTANCE x 1000
  double karDistance;        // m, of the frequencies used for ambiguity resolution
  std::int32_t nowriteHigh;  // NOWRITE_HIGH switch, quality, SD
  std::int32_t nowriteHighQuality;
  double nowriteHighSd;
  std::int32_t karUseDist;  // KAR_USE_DIST switch and window, km
  double karUseDistValues[2];
  std::int32_t fixCorrectSlip;    // FIX_CORRECT_SLIP
  std::int32_t karExactInterval;  // KAR_EXACT_INTERVAL
  std::int32_t rmsMode;           // RMS_MODE: 1 NEW
  std::int32_t karCovL2;          // KAR_COV_L2 switch, scale, offset
  double karCovL2Scale;
  double karCovL2Offset;
  std::int32_t karDistWeight;    // KAR_DIST_WEIGHT
  std::int32_t karStrictTol[2];  // KAR_STRICT_TOL
  std::int32_t karFast[3];       // 1 and the two KAR_FAST values when on
  std::int32_t karRefine;        // KAR_REFINE
  double ffDopTol;               // FF_DOP_TOL
  std::int32_t omitSpanCount;    // OMITSATSEX
  OmitSatEntry omitSpans[kCfgMaxOmitSpans];
  std::int32_t userKarCount;  // USERKAR
  UserKarEntry userKar[kCfgMaxUserKar];
  double dopTol;             // DOP_TOL
  std::int32_t initexCount;  // INITEX
  InitexEntry initex[kCfgMaxInitex];
  std::int32_t l2Main;             // always 0
  std::int32_t skipEpoch[3];       // SKIP_EPOCH
  std::int32_t dynamics[2];        // DYNAMICS mode (AUTO resolved) and level
  std::int32_t saveAmb;            // SAVE_AMB
  double skipNorepair[2];          // s, SKIP_NOREPAIR
  std::int32_t karFirstStageSats;  // fixed at 6
  double karRmsKeepTol;            // KAR_RMSKEEPTOL
  float karCube[2];                // m, OTF_CUBE / KAR_CUBE
  double ionoPpmTol;               // IONO_PPM_TOL
  std::int32_t glnToff;            // GLN_TOFF switch
  TimeOffsetSettings timeOffset;   // GLN_TOFF values; 0.0 unless on with GLONASS
  std::int32_t wholeData;          // TIMERANGE ALL
  std::int32_t detailedSum;        // DETAILED_SUM
  double staticSlipTol;            // STATIC_SLIP_TOL
  std::int32_t writeSlipMsg;       // WRITE_SLIP_MSG
  double fixInterval;              // FIX_INTERVAL
  double splitSsTime;              // s, SPLIT_SS value
  std::uint32_t splitSs;           // SPLIT_SS switch
  double fixAuto[2];               // FIX_AUTO
  FixOptions fixOptions;           // FIX_ lines
  std::int32_t antennaModel;       // APPLY_ANT: 0 off, 1 on, -1 reverse
  std::int32_t karUseFar;          // KAR_USE_FAR
  std::int32_t staticSessCount;    // STATICSESS, owned from the configuration on
  std::unique_ptr<StaticSessRec[]> staticSess;
  char staName[kCfgNameSize];  // STANAME
  std::int32_t l2Locktime;     // L2_LOCKTIME
  std::int32_t sfIonoMode;     // SF_IONO_MODE; at start-up 0 none, 1 broadcast, 2 IONEX
  double nsdDoppler;           // NSD_DOPPLER
};

// Translates the processing mode (544), static mode (548), KAR word (552) and
// GLONASS word (556) of `config` into `settings`:
//   processing 0 code only; 1 nothing more; 2 dual frequency, P code and L2
//   for ambiguity resolution; 3 occupation mode; 4 and others refused.
//   static 0 clears fixed static; 1 sets it (refused in code-only mode);
//   2 (quick static) and others refused.
//   KAR word 1 -> mode 2, 2 -> mode 3, else 0; code only forces 0.
// Returns 0, or 1 with the refusal in the last-error text.
int SetProcessingMode(const talvo_config_struct& config, ProcSettings& settings);

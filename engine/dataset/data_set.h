// The run's data set (CDataSet): the station records of the masters and the
// remotes (StationData, each with its raw-file reader), the baseline
// records (BaselineData, every master paired with the remote, at most 16),
// the epoch times and run counters, the output files and the libraries the
// whole run shares (datums, ephemerides, antenna profiles, IONEX maps).
//
// The arrays are built once per start-up (AllocDataArrays) and freed at close
// (FreeDataArrays); the epoch operations are in end_epoch.h, the carrier
// getters and the antenna look-up in station_services.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/dataset/data_set_log.h"
#include "engine/dataset/dd_slot.h"
#include "engine/dataset/kept_cov_store.h"
#include "engine/dataset/sat_blocks.h"
#include "engine/dataset/sat_resid.h"
#include "engine/dataset/single_point.h"
#include "engine/dataset/state_info.h"
#include "gnss/antenna/antenna_profiles.h"
#include "gnss/core/constants.h"
#include "gnss/core/failure_record.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/datum/datum_library.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ionex/ionex.h"
#include "gnss/math/matrix.h"
#include "gnss/rvx/rvx_class.h"

struct TropoRecord;

constexpr int kStatesPerRemote = 7;                // position, velocity, GLONASS time offset
constexpr int kAmbiguitiesPerBaseline = 24;        // one per channel of an epoch
constexpr std::size_t kStationNameSize = 32;       // display names, antenna type
constexpr std::size_t kStationBaseNameSize = 128;  // raw file name without folder and extension
constexpr std::size_t kDataSetPathSize = 256;      // file names
constexpr std::size_t kBaselineNameSize = 32;
constexpr double kInitialMeasurementSd = 0.1;  // m, a baseline's measurement SD at set-up

enum StationKind : std::uint32_t { kStationRemote = 0, kStationMaster = 1 };

// Reasons for which the epoch read leaves a satellite out of a station's
// epoch, counted per station (StationData::screenRejects).
enum ScreenReject : int {
  kRejectNoCode = 0,    // no C/A code
  kRejectNoCarrier,     // no L1 carrier (not counted in code-only processing)
  kRejectOmitted,       // OMIT_SATS
  kRejectOmitSpan,      // an OMITSATSEX entry
  kRejectInvalidTimes,  // raw receiver time more than 3 s off the record's times
  kRejectLockTime,      // L1 lock time below LOCKTIME_CUTOFF
  kScreenRejectKinds
};

struct StationData {
  std::uint32_t epochPresent;  // the current epoch was read and screened
  std::uint32_t epochRead;
  std::uint32_t kind;  // kStationMaster or kStationRemote
  std::int32_t index;  // within its kind
  char displayName[kStationNameSize];
  char baseName[kStationBaseNameSize];
  char rawFile[kDataSetPathSize];
  std::int32_t prnList[kMaxChannels + 1];  // zero-terminated, channel order
  double epochTime;                        // s of week
  std::int32_t epochTimeMs;                // integer ms of the epoch time
  std::int32_t readRequest;
  std::uint32_t fileEnded;   // no more epochs in the direction of processing
  std::int64_t epochOffset;  // file byte offset the last forward read began at (reading by offset)
  std::int32_t tropoCount;
  TropoRecord* tropo;  // owned
  std::int32_t tropoMessages;
  RvxClass rvx;
  RvxClass* reader;  // the reader the epoch functions use
  SatObs obs[kPrnSlots];
  SatObs obsPrev[kPrnSlots];
  SatComp comp[kPrnSlots];
  SatComp compPrev[kPrnSlots];
  StationPosRecord posRecord;
  StationPosRecord* pos;               // always used through this pointer
  double antennaHeight;                // m
  double l2Offset;                     // m, vertical L2 offset
  char antennaType[kStationNameSize];  // empty: none
  const AntennaProfile* antenna;       // null: no correction
  std::uint32_t kinematic;
  std::uint32_t kinematicPrev;
  std::int32_t kinematicCount;  // kinematic epochs since the last ended static epoch
  std::int32_t screenRejects[kScreenRejectKinds];  // satellites left out, per ScreenReject
  ObsArcs arcs;                                    // tracking arcs, for the invalid-value reports
};

struct BaselineData {
  std::uint32_t valid;
  StationData* master;
  StationData* remote;
  std::int32_t index;
  char name[kBaselineNameSize];
  std::int32_t largeDiffCount;  // line-ups whose times differ by 300000 s or more
  DDSlot dd[kPrnSlots];
  DDSlot ddLast[kPrnSlots];
  std::int32_t remoteFirstState;  // remote index x 7
  std::int32_t remoteStateCount;  // 7
  std::int32_t firstAmbState;     // 7 for baseline 0, -1 for the others until assigned
  std::int32_t spareState;        // number of ambiguity states, -1 until assigned
  std::int32_t satCount;
  std::int32_t prns[kMaxChannels];  // base PRN first, then the others
  std::uint32_t kinematic;          // the remote was kinematic at the baseline's set-up
  std::uint32_t relIonoEngaged;     // the relative ionospheric model is on for the baseline
  std::uint32_t prevValid;
  double prevTime;
  std::int32_t prevSatCount;
  std::int32_t prevPrns[kMaxChannels];
  // The covariance this baseline kept at its last epoch: one copy per epoch
  // is shared by all baselines that kept it then, held in the storage of
  // one of them (keptCovStore, each reserved for the state capacity at
  // set-up, written only when a copy is kept in it); a baseline left out
  // of later epochs keeps pointing at its own epoch's. Until a baseline
  // keeps one it points at the first baseline's store, zeroed at set-up.
  KeptCovStore* keptCov = nullptr;
  KeptCovStore keptCovStore;
  std::uint32_t keptStatus;  // the filter's validity bits kept with it
  StateInfo* keptStateInfo;  // state capacity entries, owned
  std::int32_t usedCount;    // satellites of this epoch's measurement update
  std::int32_t usedPrns[kMaxChannels];
  double measSd;  // m
  std::int32_t lockRejects[kPrnSlots];
  CSatResid resid;
};

struct CDataSet {
  // `record`: the run's failure record, given to the objects of the data
  // set that report failures (the single-point object); it outlives them.
  explicit CDataSet(FailureRecord& record);
  ~CDataSet();
  CDataSet(const CDataSet&) = delete;
  CDataSet& operator=(const CDataSet&) = delete;

  std::uint32_t writeOutput;
  std::uint32_t scanCount;
  char outputBase[kDataSetPathSize];
  char solutionName[kDataSetPathSize];
  char logName[kDataSetPathSize];
  char summaryName[kDataSetPathSize];
  char atmosName[kDataSetPathSize];
  AltFileTable altFiles;
  std::FILE* solutionFile;
  std::FILE* messageLog;
  std::FILE* summaryFile;
  std::FILE* atmosFile;
  std::int32_t lineUpCount;
  std::uint32_t outsideLibrary;
  CDatumLibrary datums;
  CEphemeris ephemeris;
  cIonex* ionex;  // owned; null without IONEX files
  CAntennaProfiles antennas;
  SinglePoint singlePoint;
  double epochTime;      // s of week of the current common epoch; 0 before the first
  double correctedTime;  // s, the remote's corrected epoch time
  std::int32_t week;     // -1 until an ephemeris gives it
  double weekTime;       // s of week: the receive time the week was set for
  double prevEpochTime;  // -1.0 until an epoch is ended
  std::int32_t masterCount;
  StationData* masters;
  std::int32_t remoteCount;
  StationData* remotes;
  std::int32_t baselineCount;
  BaselineData* baselines;
  std::int32_t activeStates;
  std::int32_t resetPending;
  std::int32_t epochsProcessed;
  std::int32_t restartCount;
  std::int32_t lossOfLockEpochs;  // epochs the loss-of-lock check found lost
  std::int32_t shortEpochs;
  std::uint32_t startTick;  // ms
  std::int32_t dopCount;
  double dops[4];  // DD_DOP, PDOP, HDOP, VDOP
  double ddDop;
  double prevDdDop;

  DataSetLog log;  // the engine's message function with this set's epoch time
};

// Calls f(station) for every master, then every remote.
template <typename F>
void ForEachStation(CDataSet& data, F f) {
  for (std::int32_t i = 0; i < data.masterCount; ++i) f(data.masters[i]);
  for (std::int32_t i = 0; i < data.remoteCount; ++i) f(data.remotes[i]);
}

// Builds the arrays: the epoch fields reset, `masters` and `remotes` station
// records (InitStation), `baselines` records (InitBaseline) from the pairing
// words (remote index x 65536 + master index), each with a kept
// state-information array and covariance sized to 7 x remotes + 24 x
// baselines states; then the leading part of the set zeroed. 0, or 1 with
// "ZERO number of stations or baselines" or "Failure to allocate data
// arrays--not enough memory" in the last-error text (what was built stays
// for FreeDataArrays).
int AllocDataArrays(CDataSet& data, std::int32_t masters, std::int32_t remotes,
                    std::int32_t baselines, const std::uint32_t* pairing);
// Kind, index, epoch flags, PRN list, satellite blocks, position record and
// its pointer, troposphere words and kinematic words set. 0.
int InitStation(StationData& station, std::uint32_t kind, std::int32_t index);
// Stations, index, name "BL%d" (index + 1), DD slots, state words, satellite
// lists, measurement SD 0.1, lock rejections; the kept state-information
// array and covariance store sized to the state capacity, the baseline
// pointing at the first baseline's store (zeroed). 0, or 1 without memory.
int InitBaseline(CDataSet& data, BaselineData& baseline, std::int32_t index, std::int32_t master,
                 std::int32_t remote);
// Frees the stations' troposphere records and the three arrays (the
// baselines' kept arrays and covariances, their residual files closed);
// counts 0. Harmless when nothing is built.
void FreeDataArrays(CDataSet& data);

// Kinematic ambiguity resolution on the fly (KAR): the object that holds an
// attempt per baseline (CKar). The position-fix object built on it (CKarFix)
// is in kar_fix.h; the records have headers of their own: the buffered data
// epochs (otf_epoch.h), the per-baseline search and result block with its
// candidate ambiguity sets and search ranges (kar_baseline.h), the search
// lists (kar_search_lists.h) and the epoch library's services
// (kar_epoch_services.h); the free functions of the search, the driver, the
// widelane conversion and the records are in kar_search.h, kar_driver.h,
// kar_widelane.h and kar_records.h.
//
// The class declares its members grouped by the source that defines them:
// the life cycle (kar.cpp), engagement and records (kar_engagement.cpp,
// kar_records.cpp), the widelane conversion (kar_widelane.cpp), the driver
// (kar_driver.cpp), the result tests and restore (kar_results.cpp) and the
// search (kar_search.cpp); where a contract is longer than its note here, it
// heads the member's definition there. Every array an object uses is taken
// by Allocate at start-up; nothing is allocated per epoch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "engine/filter/filter_status.h"
#include "engine/kar/fixed_session_cover.h"
#include "engine/kar/kar_baseline.h"
#include "engine/kar/kar_epoch_services.h"
#include "engine/kar/kar_search_lists.h"
#include "engine/kar/kar_status.h"
#include "engine/kar/kar_tuning.h"
#include "engine/kar/otf_epoch.h"
#include "gnss/core/constants.h"
#include "gnss/core/failure_record.h"
#include "gnss/math/matrix.h"
#include "gnss/math/vector.h"
#include "gnss/text/initex.h"
#include "interface/talvo.h"

struct BaselineData;
struct CDataSet;
class CKalmanFilter;
struct ProcSettings;
struct UserKarEntry;
struct talvo_result_struct;

// Allocate modes: the KAR object buffers the epochs of an attempt, the
// position-fix object works on single epochs.
constexpr std::int32_t kKarModeSingleEpoch = 0;
constexpr std::int32_t kKarModeBuffered = 1;

// The PRNs a restore puts back (base left out), each with its column of the
// block's intersections, and whether it fixes L1 and L2 integers.
struct KarRestoreList {
  std::int32_t prns[kMaxChannels];
  std::int32_t columns[kMaxChannels];
  std::int32_t count;
  bool twoFrequency;
};

// What one call of the driver (ProcessKarEpoch) learns on its way, step by
// step: the epoch's time, the attempt's frequencies, the usable PRNs and
// base, the newest buffered slot, the time since the engagement, the
// distance and the minimum time, and the noise model of the search.
struct KarDriverCall {
  double now;         // s of week, the epoch the call began at
  std::int32_t dual;  // 1 with L2
  std::int32_t prns[kMaxChannels];
  std::int32_t n;  // usable PRNs in prns
  std::int32_t basePrn;
  OtfEpoch* newest;    // the slot this epoch went into
  double used;         // s since the engagement
  double distance;     // km, master to remote
  double add;          // s, the minimum time's addition for the distance
  double minTime;      // s
  std::int32_t model;  // the search's noise model
};

class CKar {
 public:
  // --- The object, its life cycle and links (kar.cpp) ---
  // Every member built empty, then Reset. The object reads every setting
  // from `settings`, the run's settings block, which outlives it; of the
  // block it writes only the use counts of the USERKAR entries and the
  // applied counts and times of the INITEX entries. It writes its reasons
  // into `record`, the run's failure record, which outlives it too.
  explicit CKar(ProcSettings& settings, FailureRecord& record);
  // Free.
  ~CKar();
  CKar(const CKar&) = delete;
  CKar& operator=(const CKar&) = delete;

  // Releases what an earlier Allocate took (so that nothing is lost), then
  // clears the allocated flag, the data-set, message-function, filter and
  // file links, the limits and capacities; search interval 30.0 s, cube in
  // cycles 1.0; the weight cache's computed flags and the record pointers;
  // in every baseline block the baseline link, counts, list and buffer
  // pointers, the buffering, search and engage times and week, the tested,
  // restored, state, seen and wait flags and the 24 search ranges.
  void Reset();

  // Sizes the object for the linked data set and filter (both set before);
  // an earlier allocation is released first. 0, or 1 with the reason.
  KarStatus Allocate(std::int32_t mode, std::int32_t conversionFlag, std::int32_t dualFlag,
                     std::int32_t limit);

  // Releases every array Allocate took; the counts and capacities that
  // described them become 0 and the allocated flag is cleared. Harmless when
  // repeated.
  void Free();

  // 1 when the block's attempt state is above 0; null: 1 when any block of
  // the data set's baselines is, else 0.
  std::int32_t IsActive(const KarBaseline* block) const;
  // The same by baseline index: -1 any baseline; an index outside the data
  // set's baselines is not engaged.
  std::int32_t IsActiveAt(std::int32_t baseline) const;
  // The linked data set (not owned; null: none).
  const CDataSet* DataSet() const { return data; }
  // Links the message sink, the data set, the filter and the solution and
  // summary files (not owned; null: none) before Allocate.
  void Link(MessageHookType sink, CDataSet* dataSet, CKalmanFilter* kalman, std::FILE* forward,
            std::FILE* summary);

  // --- Engagement and records (kar_engagement.cpp, kar_records.cpp) ---
  // The engagement test of one baseline, or of every baseline in order
  // when null: engages, waits, starts or drives attempts. 0 or 1.
  KarStatus CheckEngagement(BaselineData* baseline, std::int32_t lostFix,
                            const FixedSessionCover& cover);
  // The block of the shortest baseline: over the data set's blocks that have
  // a baseline record, the smallest master-remote distance of the stations'
  // current positions, the first on a tie; null when there is none.
  KarBaseline* FindShortestBaseline();
  // One "Kar {" record of the block's attempt to `file` (nothing without one).
  void WriteKarRecord(std::FILE* file, const KarBaseline& block, const char* message,
                      std::int32_t noiseModel, std::int32_t banner) const;
  // The "KAR Intersections" comment block of the block to `file` (nothing
  // without a file): the epoch, the ambiguity kind (`kind`, GetAmbFreqCode)
  // and noise model, the degrees of freedom, `position` (m, earth-centred,
  // may be null) in the processing datum, the satellite use (`allSats`: All,
  // else Partial), the PRN list, with `ranges` every searched satellite's
  // range, then at most `rowLimit` intersections (negative: 30 with VERBOSE,
  // else 10) with their integers (N2 too for kind kKarAmbL1L2).
  void WriteIntersections(std::FILE* file, const KarBaseline& block, std::int32_t noiseModel,
                          std::int32_t allSats, std::int32_t kind, std::int32_t ranges,
                          const double* position, std::int32_t rowLimit) const;
  // The result report of the block's attempt to the host: the report text
  // and the heading "KAR PASSED on %s" or "KAR FAILED on %s" to
  // showTextFunc (flags: the restored flag), and a zeroed type-2
  // talvo_result_struct filled from the block to resultFunc; each only when
  // the host gave it.
  void ReportResult(const KarBaseline& block, std::int32_t noiseModel) const;
  // The result's position part: latitude, longitude (degrees) and height
  // (m, minus the antenna height) of the remote's position record, the valid
  // mask's 0x18, and the east, north and up standard deviations (m): roots
  // of the non-negative diagonal of the filter's Cx(+) position block
  // rotated to the local frame at that point (0 without a usable Cx(+)).
  void FillResultPosition(const KarBaseline& block, talvo_result_struct& result) const;

  // The host's text and result callbacks of the result report (null: none).
  void SetHostReports(ShowTextFuncType showText, ResultFuncType result) {
    showTextFunc = showText;
    resultFunc = result;
  }
  // --- end of engagement and records ---

  // --- Widelane conversion (kar_widelane.cpp) ---
  // L1 ionospheric delay (m) of a satellite's DD L1 and L2 phases `phi1`,
  // `phi2` (cycles) with the integers N1, N2 (the filter's
  // ComputeL1IonoDelay, integers as f64); 0 when its magnitude reaches
  // kMaxL1IonoDelay, or without a filter.
  double IonoDelayFromIntegers(std::int32_t prn, double phi1, double phi2, std::int32_t n1,
                               std::int32_t n2) const;
  // |delay / d x 1e6|, ppm: the delay of IonoDelayFromIntegers with the
  // phases of the PRN's channel in `epoch` over the epoch's master-remote
  // distance d (m, at least kKarMinIonoBaseline); 0 without a channel.
  double SatelliteIonoPpm(OtfEpoch& epoch, std::int32_t prn, std::int32_t n1,
                          std::int32_t n2) const;
  // Ionospheric RMS (ppm) of `intersection` with its N1 and N2 at `epoch`:
  // sqrt(sum over the block's PRNs of SatelliteIonoPpm^2 / PRN count), 0
  // without PRNs; null: of every intersection of the block.
  void IntersectionIonoRms(KarBaseline& block, OtfEpoch& epoch,
                           KarIntersection* intersection) const;
  // Replaces the widelane integers of every intersection of `block` by L1
  // integers (and, with `noiseModel` kCfgKarL2NoiseIono, the N2 column by
  // L2 integers) from the buffered epochs' phases; with KAR_REFINE appends
  // the alternatives of conversions near half a cycle. Returns the epochs
  // used (at least 1), or -1 with the reason in the failure record.
  std::int32_t ConvertWidelanes(KarBaseline& block, std::int32_t noiseModel);

  // --- Driver (kar_driver.cpp) ---
  // The epoch library's services of the buffer and the restore, installed
  // at start-up.
  void SetEpochServices(const KarEpochServices& services) { epochServices = services; }

  // --- Result tests and restore (kar_results.cpp) ---
  // The four result tests (time, RMS, reliability, separation) of the block's
  // best intersection, each report sent (KarTestResult).
  KarTestResult TestResult(KarBaseline& block, double minTime, double addTime,
                           std::int32_t noiseModel);

  // The oldest buffered epoch the restore can start from, its list into
  // `list` and `count`; -1 without a buffer.
  std::int32_t FindRestoreEpoch(KarBaseline& block, std::int32_t basePrn, std::int32_t n,
                                const std::int32_t* prns, std::int32_t l2Check, std::int32_t* list,
                                std::int32_t* count);

  // Puts the best intersection's integers into the float filter at the
  // restore epoch, then reads and processes the later epochs again.
  KarRestoreResult Restore(KarBaseline& block, std::int32_t noiseModel, std::int32_t basePrn,
                           std::int32_t n, const std::int32_t* prns, double ambVariance);

  // --- end of result tests and restore ---

  // 1 when the current epoch lies on the exact interval: always with
  // KAR_EXACT_INTERVAL off, else when round(now x 1000) is a multiple of
  // round(KAR_EPOCH_FILTER x 1000), round(x) the integer part of x + 0.5
  // (ms); an epoch filter that rounds to 0 ms puts every epoch on it.
  std::int32_t IsOnInterval() const;

  // Fills `slot` with the baseline's data at the current epoch. 0 or 1.
  KarStatus FillOtfData(const BaselineData& baseline, std::int32_t dualFlag, std::int32_t basePrn,
                        const double position[3], OtfEpoch& slot);

  // Starts the epoch buffer of baseline `index` with the current epoch. 0
  // started; 1 fewer than 4 usable satellites (GetKarPrns); 2 not on the
  // exact interval; -1 "Data array not allcoated" (no buffer, an index
  // without a block) or the filling's text.
  KarStartResult StartBuffer(std::int32_t index, std::int32_t dualFlag, const double position[3]);

  // One epoch of the engaged baseline `index`: buffer, search, tests and
  // restore as they fall due (KarEpochResult).
  KarEpochResult ProcessKarEpoch(std::int32_t index, const double position[3]);

  // The first search of a driver call at the newest slot (KarSearchResult).
  KarSearchResult RunSearch(KarBaseline& block, OtfEpoch& newest, std::int32_t noiseModel,
                            const double position[3], std::int32_t basePrn, std::int32_t n,
                            std::int32_t* prns);
  // Carries the intersections through the older buffered epochs. 0 or 1.
  KarStatus UpdateIntersections(KarBaseline& block, std::int32_t noiseModel, std::int32_t basePrn,
                                std::int32_t n, const std::int32_t* prns);

  // The filter's ApplyAmbiguityUpdate and PositionFix with the same
  // arguments and results, the filter's reason in the failure record
  // (without a filter: 1 and "Internal error: Covariance data not available
  // for OTF").
  std::int32_t CallAmbiguityUpdate(BaselineData& baseline, const double position[3],
                                   double ambVariance, std::int32_t basePrn, std::int32_t count,
                                   const std::int32_t* prns, const std::int32_t* l1,
                                   const std::int32_t* l2, const double* values);
  FilterStatus CallPositionFix(const double position[3], double sd);

  // --- Ambiguity search (kar_search.cpp) ---
  // Misclosure of satellite k at a remote position P against base b, in m:
  // g_k + (N + DD) x wavelength with the geometric term g_k = rho_m(b) -
  // rho_r(P, b) - rho_m(k) + rho_r(P, k) (master ranges to the master's
  // satellite positions, remote ranges to the remote's); it is 0 at the true
  // position for KAR's integers N = -(DD range / wavelength + DD). Squares
  // of misclosures are weighted with the inverse of the n x n DD weight
  // matrix (1 on the diagonal, 0.5 elsewhere) and counted in cycles^2 of the
  // epoch's wavelength. Noise models: kCfgKarL2NoiseLow .. kCfgKarL2NoiseIono. Each
  // returns 0, or 1 with the reason in the failure record, unless stated.

  // The intersections of `block` at `epoch` around `approx` (KarSearchResult).
  KarSearchResult SearchIntersections(KarBaseline& block, OtfEpoch& epoch, std::int32_t noiseModel,
                                      const double approx[3], std::int32_t basePrn, std::int32_t n,
                                      const std::int32_t* prns);
  // The epoch's geometry (FormSearchAMatrix), then H = (At C^-1 A)^-1 At
  // C^-1 (3 x n), which maps misclosures (m) to a position correction (m).
  // "Internal error: Matrix multiplication error # 1 in ComputeNA()" (# 2,
  // # 3), "KAR formation failed because matrix will not invert", or the
  // weight matrix's and FormSearchAMatrix's reasons.
  KarStatus ComputeNA(KarBaseline& block, OtfEpoch& epoch, std::int32_t basePrn, std::int32_t n,
                      const std::int32_t* prns);
  // A (n x 3: unit vector satellite k -> remote minus base -> remote; zero
  // for a satellite without L2 in a widelane epoch), the DD phases (cycles)
  // and DD ranges g_k (m) at the epoch's remote position, the master ranges.
  // "Internal error: Invalid base in ComputeNA()", "Internal error: Missing
  // PRN in a-matrix formation" (also for n outside 1 .. 23).
  KarStatus FormSearchAMatrix(KarBaseline& block, OtfEpoch& epoch, std::int32_t basePrn,
                              std::int32_t n, const std::int32_t* prns);
  // The search ranges of the n PRNs at `epoch`. 0 or 1.
  KarStatus FillSearchInfo(KarBaseline& block, OtfEpoch& epoch, std::int32_t basePrn,
                           std::int32_t n, const std::int32_t* prns);
  // Runs level `level`'s integers lowest to highest (the first level
  // slowest) and evaluates every combination at the last level. 0.
  std::int32_t SearchRecursive(KarBaseline& block, OtfEpoch& epoch, std::int32_t level,
                               std::int32_t noiseModel);
  // Evaluates the current combination and keeps it when its RMS is below
  // KAR_RMSKEEPTOL; a full list is first sorted and cut to its best three
  // quarters ("Intersections full, removed worste %d" with verbose
  // logging). 0.
  std::int32_t AddIntersection(KarBaseline& block, OtfEpoch& epoch, std::int32_t noiseModel);
  // Re-solves `inter` at `epoch` with the integers n1 (and n2, may be null)
  // of the n `channels` from `start` (null: its own position) until a
  // correction is below 2 mm on every axis, then adds the epoch's square sum
  // to its sums and forms its RMS over block.dof. ComputeNA of the same
  // epoch and satellites must have run. "KAR search failed due to too many
  // iterations" after 5 corrections.
  KarStatus IterateIntersection(KarBaseline& block, OtfEpoch& epoch, std::int32_t noiseModel,
                                std::int32_t n, OtfChannel* const* channels, const std::int32_t* n1,
                                const std::int32_t* n2, const double* start,
                                KarIntersection& inter);
  // Extends the intersections to the n PRNs (or, with HIGH or IONO in an
  // attempt with L2, re-evaluates their converted integers): the integers
  // from each intersection's position, then one iteration each; the dof
  // restart at n - 3. "Cannot UpdateFirstStruct() as there are no
  // intersections", "Too few satellites to UpdateFirstStruct()", "Internal
  // error: Missing PRN in UpdateFirstStruct()", or an iteration's reason
  // (one failing fails the whole update).
  KarStatus UpdateFirstStruct(KarBaseline& block, OtfEpoch& epoch, std::int32_t noiseModel,
                              std::int32_t basePrn, std::int32_t n, const std::int32_t* prns);
  // Carries the intersections through `epoch` over the given PRNs that they
  // hold, each solved from the epoch's remote position. "Base satellite has
  // changed, cannot update OTF intersections", "Too few satellites to
  // PerformUpdateSearch()", or a ComputeNA, channel or iteration reason.
  KarStatus PerformUpdateSearch(KarBaseline& block, OtfEpoch& epoch, std::int32_t noiseModel,
                                std::int32_t basePrn, std::int32_t n, const std::int32_t* prns);
  // Removes the intersections that directly follow one within
  // kKarCleanTolerance on every axis, then sorts by `key` ("  Cleanded %d
  // out of %d structures" with verbose logging). "Internal error: No
  // intersections after cleaning".
  KarStatus CleanIntersections(KarBaseline& block, std::int32_t key);
  // Orders `prns` (n) by the master's elevation of each satellite,
  // ascending.
  void SortPrnsBySatValue(const KarBaseline& block, std::int32_t n, std::int32_t* prns) const;
  // Sends "Performing KAR search at %.0lf seconds on baseline %s".
  void PrintSearchStart(double secondsSinceEngaged, const KarBaseline& block);
  // Builds and inverts (Cholesky) the n x n weight matrix into the weight
  // cache unless it is there. "Failure inverting KAR RMS weight matrix".
  KarStatus InvertKarWeightMatrix(std::int32_t n);
  // v^T C^-1 v (m^2) over the vector's length. On "Invalid misclosure
  // length" (below 1, or 24 and more), a failed inversion, "Failure
  // multiplying variance factor array" or "Array length's don't match" the
  // text is sent and kKarBadVarianceSum returned.
  double ApplyVarianceFactors(const CVector& misclosure);
  // Sizes the search's work matrices (from AllocateBlocks); 0 or 1.
  KarStatus AllocateSearchWork();
  // Sends `text` to the message sink with the current epoch time.
  void SendText(const char* text) const;

  // The run's settings block: the one source of every setting the objects
  // read, built when the configuration is applied.
  const ProcSettings& settings;
  UserKarEntry* const userRequests;  // its USERKAR entries: the engagement counts their use
  InitexEntry* const positionFixes;  // its INITEX entries: the position fix marks them applied
  FailureRecord& failure;            // the run's, not owned

 protected:
  // --- The links the position fix reads too (Link) ---
  CDataSet* data;
  MessageHookType m_MessageFunc;  // the engine's message sink
  CKalmanFilter* filter;
  std::int32_t intersectionLimit;  // per baseline

 private:
  friend struct KarTestAccess;  // tests/support/kar_test_access.h

  // --- The steps of ProcessKarEpoch (kar_driver.cpp) ---
  // Each answers the call's result where the call ends there, else nothing.
  void SendDriverText(const KarDriverCall& call) const;
  std::optional<KarEpochResult> AdmitDriverEpoch(KarBaseline& block, KarDriverCall& call);
  std::optional<KarEpochResult> RestartFullAttempt(std::int32_t index, KarBaseline& block,
                                                   const double position[3],
                                                   const KarDriverCall& call);
  std::optional<KarEpochResult> BufferDriverEpoch(KarBaseline& block, const double position[3],
                                                  KarDriverCall& call);
  std::optional<KarEpochResult> CheckSearchGates(KarBaseline& block, KarDriverCall& call);
  void ChooseNoiseModel(const KarBaseline& block, KarDriverCall& call);
  std::optional<KarEpochResult> SearchBufferedEpochs(KarBaseline& block, const double position[3],
                                                     KarDriverCall& call);
  KarEpochResult TestAndRestore(KarBaseline& block, const KarDriverCall& call);

  // --- The steps of Restore (kar_results.cpp) ---
  std::int32_t ListRestorePrns(KarBaseline& block, std::int32_t basePrn, std::int32_t n,
                               const std::int32_t* prns, std::int32_t l2Check,
                               KarRestoreList& restore);
  void MeasureRestoreSpan(KarBaseline& block, std::int32_t basePrn, const KarRestoreList& restore,
                          const OtfEpoch& epoch);
  void ReportRestoreIntegers(KarBaseline& block, const KarRestoreList& restore, OtfEpoch& epoch);
  KarStatus RereadRestoreEpoch(const OtfEpoch& epoch);
  void PutBackRestoreSatellites(BaselineData& baseline, OtfEpoch& epoch);
  KarStatus RestartFilterAtBase(const BaselineData& baseline, std::int32_t basePrn);
  void PutInRestoredIntegers(KarBaseline& block, const KarRestoreList& restore,
                             std::int32_t basePrn, double ambVariance);
  KarStatus UpdateRestoredFilter();

  // The baselines of the linked data set that have a block (0 without).
  std::int32_t BaselineBlocks() const;
  // Sizes each used block, the search lists' weights and the search's work
  // matrices; 0 or 1.
  KarStatus AllocateBlocks(std::int32_t blocks);
  // The engagement test of one baseline (CheckEngagement, kar_engagement.cpp).
  KarStatus EngageBaseline(BaselineData& baseline, std::int32_t lostFix,
                           const FixedSessionCover& cover);

  // --- The life cycle (kar.cpp) ---
  std::int32_t allocated;
  std::FILE* forwardFile;       // solution file, not owned
  std::FILE* summaryFile;       // summary file, not owned
  std::int32_t epochCapacity;   // slots per baseline buffer, 0 without buffer
  std::int32_t driverCapacity;  // the epoch capacity the driver's restart test uses
  double searchInterval;        // s between two searches of one attempt
  KarSearchLists lists;         // conversion and split records, weight cache, work vector
  KarBaseline baselines[kMaxBaselines];

  // --- Engagement and records (kar_engagement.cpp, kar_records.cpp) ---
  ShowTextFuncType showTextFunc = nullptr;  // the host's, for the result report
  ResultFuncType resultFunc = nullptr;      // the host's, for the type-2 result

  // --- Driver (kar_driver.cpp) ---
  KarEpochServices epochServices{};

  // --- Ambiguity search (kar_search.cpp) ---
  double cubeCycles;  // search cube over the search epoch's wavelength
  CMatrix searchT;    // 3 x 24: At C^-1 of ComputeNA
  CMatrix searchN;    // 3 x 3: At C^-1 A and its inverse
};

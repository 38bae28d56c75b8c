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
// search (kar_search.cpp). Every array an object uses is taken by Allocate
// at start-up; nothing is allocated per epoch.
#pragma once

#include <cstdint>
#include <cstdio>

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

// Result of a per-epoch entry point that reached a step this build does not
// have (KAR engaged, a position fix due): the reason is in the failure
// record.
constexpr std::int32_t kKarNotBuilt = -1000;

class CKar {
 public:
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

  // Sizes the object for the linked data set and filter (both set before):
  //   mode kKarModeBuffered: search interval := KAR_EPOCH_SIZE (the dual
  //     value with `dualFlag`); epoch capacity := 1 + floor((KAR_MAX_TIME +
  //     1) x 60 / s), at least 5, with s the larger of KAR_EPOCH_FILTER and
  //     the data interval when the line-up checks one (epochs never come
  //     closer than that); kKarModeSingleEpoch: no buffer;
  //   with `conversionFlag` and `dualFlag`: 24 widelane conversion records
  //   and, with KAR_REFINE, 64 split records;
  //   for each of the data set's baselines: its link, `limit` intersections,
  //   the epoch buffer, H, A and the three search vectors;
  //   the weight cache and the work vector.
  // What an earlier Allocate took is released first. Returns 0, or 1 with
  // the reason in the failure record:
  //   "Data pointer not set! (or OTF arrays not set)--%x %x" (data set,
  //     filter: the low 32 bits of each pointer; also without baselines)
  //   "KAR kar_epoch_filter cannot be zero!"
  //   "Not enough memory to allocate KAR convert array"
  //   "Not enough memory to allocate dual frequency conversion arrays"
  //   "Not enough memory to allocate kar refine split arrays"
  //   "Not enough memory to allocate KAR intersections"
  //   "Not enough memory to allocate KAR data epochs" (also a capacity above
  //     kKarMaxEpochCapacity)
  //   "Not enough memory to allocate KAR matrices"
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

  // The engagement test of one baseline, or of every baseline of the data
  // set in order when `baseline` is null (the first answer 1 ends the call).
  // `lostFix` is set when the baselines have lost their fixed ambiguities;
  // `cover` tells of the completed fixed-static session at this epoch.
  // With KAR mode 0 and DO_KAR_L1 off, or in code-only processing, there is
  // nothing to engage: 0 at once. An unallocated object: 1 with "Internal
  // error: Allocation did not succeed, KAR cannot process
  // (AllocSucceed:%d,Allocxyz:%d,AllocDataArray:%d)" (allocated flag,
  // intersection limit, epoch capacity). Otherwise per baseline the first
  // engagement reason that applies (DO_KAR_L1, start-up with KAR_STATIC,
  // the distance and residual waits, a filter reset at this epoch, loss of
  // lock, the two DD_DOP crossings, ISSUE_KAR_TIME; then every fitting
  // USERKAR entry), the refusals for distance and residuals (waits set, 0),
  // the start of an idle baseline's buffer (StartBuffer: state 1, -1 or,
  // failing, -2 and 1), the restart of a waiting one and the driver of an
  // engaged one (ProcessKarEpoch: 0 back to idle, negative -1 with its text
  // sent). 0, or 1 with the reason in the failure record.
  KarStatus CheckEngagement(BaselineData* baseline, std::int32_t lostFix,
                            const FixedSessionCover& cover);

  // The block of the shortest baseline: over the data set's blocks that have
  // a baseline record, the smallest master-remote distance of the stations'
  // current positions, the first on a tie; null when there is none.
  KarBaseline* FindShortestBaseline();

  // --- Engagement and records (kar_engagement.cpp, kar_records.cpp) ---
  // One "Kar {" record of the block's attempt to `file` (nothing without a
  // file): with `banner` the SUCCESS or FAIL banner line first; the
  // "Baseline:" line with more than one baseline; the engage, restore and
  // search times; the time skipped, the time used with its test, the
  // "Searched:" and "Restored:" lines (with VERBOSE, else only when No); the
  // tests' values, distances, satellites and PRN lists; the message (`message`,
  // "No Message" when null or empty). `noiseModel` names the L2 noise model of
  // an attempt with L2.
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

  ShowTextFuncType showTextFunc = nullptr;  // the host's, for the result report
  ResultFuncType resultFunc = nullptr;      // the host's, for the type-2 result
  // --- end of engagement and records ---

  FailureRecord& failure;  // the run's, not owned
  std::int32_t allocated;
  CDataSet* data;
  MessageHookType m_MessageFunc;  // the engine's message sink
  CKalmanFilter* filter;
  std::FILE* forwardFile;           // solution file, not owned
  std::FILE* summaryFile;           // summary file, not owned
  std::int32_t intersectionLimit;   // per baseline
  std::int32_t epochCapacity;       // slots per baseline buffer, 0 without buffer
  std::int32_t driverCapacity;      // the epoch capacity the driver's restart test uses
  std::int32_t conversionCount;     // KarConvertEntry records
  std::int32_t splitCapacity;       // KarSplitRecord records
  double searchInterval;            // s between two searches of one attempt
  double cubeCycles;                // search cube over the search epoch's wavelength
  KarConvertEntry* convertEntries;  // conversionCount records, owned
  KarSplitRecord* splitRecords;     // splitCapacity records, owned
  KarSatEntry weightCache[kMaxChannels];
  CVector workVector;  // 24, product vector of the variance factors
  KarBaseline baselines[kMaxBaselines];

  // The run's settings block: the one source of every setting the objects
  // read, built when the configuration is applied.
  const ProcSettings& settings;
  UserKarEntry* const userRequests;  // its USERKAR entries: the engagement counts their use
  InitexEntry* const positionFixes;  // its INITEX entries: the position fix marks them applied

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
  // at start-up (KarEpochServices).
  KarEpochServices epochServices{};

  // --- Result tests and restore (kar_results.cpp) ---
  // Settings: those of the attempt's frequencies (KAR_RMS_TOL, KAR_REL_TOL,
  // KAR_SEP_TOL, KAR_STRICT_TOL, KAR_FAST, IONO_PPM_TOL and the driver's
  // gates). Times in s, RMS in cycles of the search wavelength.
  // No test passes on a value that is not a number.
  //
  // The four result tests of the block's best intersection (the first of
  // the list, the second the next one):
  //   time: time used >= min(minTime, addTime + 45 s with L2, + 120 s on
  //     L1); with L2 also failed by fewer than 5.5 satellites on average
  //     within addTime + 60 s of data and addTime + 180 s of the attempt,
  //     unless both KAR_FAST values are on;
  //   RMS: best RMS <= KAR_RMS_TOL (0.04 strict with KAR_REFINE, 0.0475
  //     strict, 0.05 with KAR_REFINE alone);
  //   reliability (two or more intersections): second RMS / best RMS >=
  //     KAR_REL_TOL, whose default 1.5 grows with the best separation s
  //     (m): 1.5 up to 0.25 (L1: 0.2), then 2/3 (L1: 5/3) per m up to 2.0
  //     at 1.0 (L1: 0.5), then 1 per m; at least 1.75 under 5.5 km on
  //     average; + 0.5 strict, + 0.5 more with L2, strict, fast KAR off,
  //     fewer than 5.5 satellites and an average distance beyond the larger
  //     of 15 km and half the L2 KAR_USE_DIST limit;
  //   separation: best separation <= KAR_SEP_TOL.
  // The reports are sent; the last text stays in the failure record.
  // 0 every test passed ("  KAR passed all tests, going back to engage
  // fix"); 1 a test failed ("  KAR failed %d out of %d tests, will try
  // again in %.1lf seconds"), an IONO solution beyond IONO_PPM_TOL at more
  // than 5 km, or no intersection; 2 very high noise (L2, the time test
  // passed, RMS above 4 x its tolerance): the newest epoch's L1 slip counters lowered by one
  // so that the next searches start from new data.
  KarTestResult TestResult(KarBaseline& block, double minTime, double addTime,
                           std::int32_t noiseModel);

  // The restore epoch: walking back from the newest buffered epoch with
  // the list (starting as the n `prns`, base `basePrn` left out), the
  // oldest epoch before which none of these stops: another base; with
  // ISSUE_KAR_DOP a stored DD_DOP above its threshold; fewer than 4 PRNs of
  // the list present (GPS; with L2 without L2-missing channels); fewer than
  // 4 of them with the newest epoch's L1 slip counter (`l2Check`: also the
  // L2 counter and L2 in both); the DD_DOP of those (failing: "Failure
  // computing DOP in KAR restore" sent) above KAR_MAX_DOP; a span of more
  // epochs than the update used. Each accepted epoch's matching PRNs
  // become the list. Returns the epoch's slot, its list in `list` (24) and
  // `count`; -1 without a buffer.
  std::int32_t FindRestoreEpoch(KarBaseline& block, std::int32_t basePrn, std::int32_t n,
                                const std::int32_t* prns, std::int32_t l2Check, std::int32_t* list,
                                std::int32_t* count);

  // Puts the best intersection's integers into the float filter: the
  // restore epoch (FindRestoreEpoch; with L2, IONO and the iono-free model
  // or an engaged relative model the two-frequency restore), the station
  // files rewound to it and the epoch read again, the stored remote and
  // satellite positions put back and the satellites computed again, the
  // filter started there with base `basePrn`, each restored ambiguity's
  // predicted variance `ambVariance` (m^2), three update passes and the
  // residual tests. The epochs after it are then read and processed again.
  // 0 restored ("KAR success!", sent as "  KAR success!"); 1 failed before
  // the filter was touched (an L2 attempt under LOW, whose integers are
  // widelane ones, is never restored) or after its residual tests ("$$$
  // Data errors detected after KAR restoration.  Problems may develop"); 2
  // the filter is no longer usable, or the rewind or the re-read failed
  // (files back where they were, the run going on after the newest epoch):
  // a reset is to be asked for. The reason stays in the failure record.
  // Fewer than 4 or more than 23 PRNs, or a PRN the intersections do not hold: 1 with
  // "Internal error: cannot match lists in Restore function".
  KarRestoreResult Restore(KarBaseline& block, std::int32_t noiseModel, std::int32_t basePrn,
                           std::int32_t n, const std::int32_t* prns, double ambVariance);

  // --- end of result tests and restore ---

  // 1 when the current epoch lies on the exact interval: always with
  // KAR_EXACT_INTERVAL off, else when round(now x 1000) is a multiple of
  // round(KAR_EPOCH_FILTER x 1000), round(x) the integer part of x + 0.5
  // (ms); an epoch filter that rounds to 0 ms puts every epoch on it.
  std::int32_t IsOnInterval() const;

  // Fills `slot` with the baseline's data at the current epoch: times,
  // wavelength (widelane c / (f1 - f2) with `dualFlag`, else L1) and its
  // square, master position, `position` (m) as the remote's with the
  // remote's velocity, the length (km) and its weight 1 / max(km, 6)^2,
  // DD_DOP over all the baseline's satellites against `basePrn` (5.0 when
  // it fails, the filter's text sent), then one channel per satellite,
  // `basePrn` first (its DDs 0): slip counters, satellite positions and
  // velocities at both stations, single differences remote - master and
  // double differences against the base (cycles). 0, or 1 with "Error:
  // Error in otf filling" (a channel count other than the baseline's, a
  // PRN out of range).
  KarStatus FillOtfData(const BaselineData& baseline, std::int32_t dualFlag, std::int32_t basePrn,
                        const double position[3], OtfEpoch& slot);

  // Starts the epoch buffer of baseline `index` with the current epoch. 0
  // started; 1 fewer than 4 usable satellites (GetKarPrns); 2 not on the
  // exact interval; -1 "Data array not allcoated" (no buffer, an index
  // without a block) or the filling's text.
  KarStartResult StartBuffer(std::int32_t index, std::int32_t dualFlag, const double position[3]);

  // One epoch of the engaged baseline `index` with the remote's
  // approximate position (m): buffers the epoch and, when a search is due
  // and its gates pass, searches and carries the intersections through the
  // buffer. Codes: 1 too few satellites, 2 nothing to do, 3 minimum time
  // running, 4 nothing found, 6 DD_DOP too high, 7 position too uncertain,
  // 8 attempt restarted, 9 distance too long; once the intersections are
  // carried, the result tests (TestResult): 5 failed, recorded and
  // reported; passed, the restore (Restore with kKarFixedAmbVariance),
  // recorded and reported: 0 restored, -1 "  KAR restoration failed" after
  // its reason was sent (a reset asked for when the filter is no longer
  // usable); -1 failure. Every text is left in the failure record.
  KarEpochResult ProcessKarEpoch(std::int32_t index, const double position[3]);

  // The first search of a driver call at the newest slot over the `n` PRNs
  // of `prns` around `position` (m): with at most kKarStageSats satellites
  // (base included) one search of all, else the kKarStageSats - 1 lowest
  // (`prns` sorted in place by the master's elevation) extended to all with
  // the LOW model in place of HIGH and IONO; each cleaned in RMS order. An
  // attempt with L2 under HIGH or IONO converts the widelanes ("Internal
  // error: Zero epochs converted" without epochs) and re-evaluates; IONO
  // then forms the ionospheric RMS. Every intersection's separation from
  // `position` (m). 0; 1 failure; 2 nothing found (the search's answers
  // passed on).
  KarSearchResult RunSearch(KarBaseline& block, OtfEpoch& newest, std::int32_t noiseModel,
                            const double position[3], std::int32_t basePrn, std::int32_t n,
                            std::int32_t* prns);
  // Carries the intersections through the older buffered epochs, newest
  // first, re-differenced to `basePrn` when their base differs; it stops at
  // an epoch with fewer than 4 PRNs of the list (GPS, with L2 in an L2
  // attempt) or fewer than 4 of them without a slip since, or beyond the
  // KAR_USE_DIST limit (skipped instead with KAR_USE_FAR). Epochs used,
  // average satellites (base included) and distance (km), time used and
  // time since engaged (s). 0, or 1 ("  Computed 0 unique intersections" or
  // the search's reason).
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

  // Finds the intersections of `block` at `epoch` over the n PRNs of `prns`
  // (base left out) around `approx` (m, earth-centred): every combination of
  // the search ranges (FillSearchInfo) solved from `approx` by three
  // Gauss-Newton passes and kept below KAR_RMSKEEPTOL, sorted best first.
  // 0 found; 1 failure ("Internal error: Too few satellites for KAR search"
  // with n below 4, "Internal error: Invalid base node search" when the
  // epoch's first channel is not `basePrn`, or a ComputeNA / FillSearchInfo
  // reason); 2 nothing found ("No valid intersections found in ambiguity
  // search"; also, evaluating nothing, when the ranges hold more than
  // kKarMaxSearchCombinations combinations).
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
  // The search ranges: centre c = -(DD range / wavelength + DD phase),
  // half-width w = 0.5 x KAR_CUBE / wavelength, or with KAR_COV_L2 in an
  // attempt with L2 (sigma x scale + offset) / wavelength, at most 3 cycles,
  // sigma (m) the root of the ambiguity's Cx(+) variance; w at least 0.25;
  // range floor(c - w) .. ceil(c + w). Clears the intersections. Texts:
  // "Missing PRN in FillSearchInfo()", "Invalid ambiguity value detected in
  // ambiguity search--Number out of range (Prn=%d, Amb=%.1lf)" (also for a
  // centre that is not finite or a range beyond 32-bit integers), "Missing
  // ambiguity covariance for PRN %d--KAR failed" (also for a variance that
  // is not positive), "Negative ambiguity shift encountered".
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

  CMatrix searchT;  // 3 x 24: At C^-1 of ComputeNA
  CMatrix searchN;  // 3 x 3: At C^-1 A and its inverse

 private:
  // The baselines of the linked data set that have a block (0 without).
  std::int32_t BaselineBlocks() const;
  // Sizes the weight cache, the work vector and each used block; 0 or 1.
  KarStatus AllocateBlocks(std::int32_t blocks);
};

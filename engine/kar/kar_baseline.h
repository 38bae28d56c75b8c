// The KAR block of one baseline (KarBaseline): its attempt, its search and
// its results, with the candidate ambiguity sets (KarIntersection) and the
// per-satellite search ranges (KarSearchInfo) the search works through.
// The block's arrays (intersections, epoch buffer, search matrices) are
// taken at start-up by the KAR object's Allocate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kar/otf_epoch.h"
#include "gnss/core/constants.h"
#include "gnss/math/matrix.h"
#include "gnss/math/vector.h"

struct BaselineData;

// Attempt states of a KarBaseline.
constexpr std::int32_t kKarIdle = 0;
constexpr std::int32_t kKarEngaged = 1;
constexpr std::int32_t kKarWaitingToStart = -1;
constexpr std::int32_t kKarStartFailed = -2;

constexpr std::size_t kKarReliabilityTextSize = 32;

// One candidate ambiguity set.
struct KarIntersection {
  double position[3];             // m, earth-centred remote position of the candidate
  double rms;                     // cycles of the epoch's primary wavelength: sqrt(sum / dof)
  double sum;                     // cycles^2, accumulated weighted square sum of the misclosures
  double weightedSum;             // the same, each epoch's term times its distance weight
  std::int32_t n1[kMaxChannels];  // widelane or L1 integers per PRN of the baseline's list
  std::int32_t n2[kMaxChannels];  // L2 integers after an IONO conversion, else 0
  std::int32_t duplicate;         // non-zero while the cleaning marks the record a duplicate
  double separation;              // m, float/fixed separation
  double ionoRms;                 // ppm of the baseline length
};

// The search range of one satellite.
struct KarSearchInfo {
  std::int32_t prn;
  double floatAmbiguity;  // cycles, the centre of the range
  std::int32_t centre;    // the centre rounded
  std::int32_t highest;
  std::int32_t lowest;
  std::int32_t current;    // integer of the enumeration
  std::int32_t l1Integer;  // L1 integer of the current widelane integer (MEDIUM model)
  OtfChannel* channel;     // the satellite's channel in the search epoch
};

// Results of KarBaseline::Allocate.
enum KarBlockStorage : std::int32_t {
  kKarBlockAllocated = 0,
  kKarNoIntersections = 1,
  kKarNoEpochBuffer = 2,
  kKarNoBlockMatrices = 3,  // H, A or a search vector
};

// The KAR block of one baseline: its attempt, search and results.
struct KarBaseline {
  // Linked to `record`, with `limit` intersections, `capacity` buffered
  // epochs (none for 0) and the search's matrices and vectors for 24
  // satellites. A shortage leaves what was taken for Free.
  KarBlockStorage Allocate(BaselineData* record, std::int32_t limit, std::int32_t capacity);
  // Releases the arrays; no intersections or epochs buffered.
  void Free();
  // The link, counts, list, times and flags of an attempt cleared and the
  // search ranges emptied; the arrays stay.
  void Clear();

  BaselineData* baseline = nullptr;  // the data set's record of the same index
  std::int32_t intersectionCount = 0;
  KarIntersection* intersections = nullptr;  // intersection-limit entries, owned
  std::int32_t epochsBuffered = 0;
  OtfEpoch* epochs = nullptr;                  // epoch-capacity slots, oldest first, owned
  std::int32_t dualFlag = 0;                   // 1: the attempt uses L2 (widelane search)
  CMatrix H;                                   // 3 x n, (At W A)^-1 At W of the search epoch
  CMatrix A;                                   // n x 3, design matrix of the search epoch
  CVector ddPhase;                             // n, cycles
  CVector ddRange;                             // n, m, at the approximate position
  CVector misclosure;                          // n, m, of one candidate
  double masterBaseRange = 0.0;                // m, master to the base satellite
  double masterRanges[kMaxChannels] = {};      // m, master to the searched satellites
  std::int32_t levelCount = 0;                 // searched satellites
  std::int32_t lastLevel = 0;                  // level count - 1
  std::int32_t searchBase = 0;                 // base PRN of the search
  std::int32_t searchPrns[kMaxChannels] = {};  // zero-terminated
  KarSearchInfo levels[kMaxChannels] = {};     // per searched satellite
  double approxPosition[3] = {};               // m, earth-centred start of the search
  std::int32_t prnCount = 0;                   // satellites of the intersections, base left out
  std::int32_t basePrn = 0;                    // base of the intersections
  std::int32_t prns[kMaxChannels] = {};        // in the order of the ambiguity columns
  std::int32_t dof = 0;                        // sum over the epochs used of satellites - 3
  double weightedDof = 0.0;                    // the same, weighted by distance
  double lastBuffered = 0.0;                   // s
  double lastSearch = 0.0;                     // s
  double engageTime = 0.0;                     // s
  std::int32_t engageWeek = 0;
  double searchTime = 0.0;  // s, of the latest driver call
  std::int32_t searchWeek = 0;
  std::int32_t tested = 0;                             // 1: the result tests ran in this call
  double avgSatellites = 0.0;                          // over the epochs used, base included
  double avgDistance = 0.0;                            // km
  double searchDistance = 0.0;                         // km, at the search epoch
  double timeUsed = 0.0;                               // s, oldest epoch used to newest buffered
  double timeSinceEngaged = 0.0;                       // s
  double bestRms = 0.0;                                // cycles
  char reliabilityText[kKarReliabilityTextSize] = {};  // "N/A" or one decimal
  double reliability = 0.0;  // second-best RMS / best RMS; -1.0 with one intersection
  double separation = 0.0;   // m, of the best intersection
  std::int32_t epochsUsed = 0;
  std::int32_t epochsSkipped = 0;  // for distance
  std::int32_t timeTest = 0;       // 1 passed, 0 failed
  std::int32_t rmsTest = 0;
  std::int32_t reliabilityTest = 0;
  std::int32_t separationTest = 0;
  std::int32_t restored = 0;  // 1 after a successful restore
  double restoreSpan = 0.0;   // s, restore epoch to newest buffered epoch
  double restoreTime = 0.0;   // s
  std::int32_t restoreWeek = 0;
  double timeSkipped = 0.0;   // s, engage time to restore epoch
  double restoreDdDop = 0.0;  // 5.0 when it cannot be computed
  std::int32_t restorePrnCount = 0;
  std::int32_t restorePrns[kMaxChannels] = {};
  std::int32_t state = kKarIdle;  // kKarIdle, kKarEngaged, kKarWaitingToStart, kKarStartFailed
  std::int32_t seen = 0;          // 1 once the engagement test has seen the baseline
  double engageOnTimeRef = 0.0;   // s, from which ISSUE_KAR_TIME counts
  std::int32_t distanceWait = 0;  // 1 while an engagement waits for the distance to drop
  std::int32_t residualWait = 0;  // 1 while it waits for acceptable residuals
};

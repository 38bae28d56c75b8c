/* The remote's true mark, epoch by epoch, from the truth file that the
 * observation simulator writes beside a data set. Only what the host
 * compares with is kept: the epochs record, the stations, the first
 * remote's mark and its pos records; the other records are skipped.
 *
 * The file is outside input: every line, count and number is checked, and
 * a bad file gets a message, never a crash. */
#ifndef TALVO_HOST_TRUTH_H
#define TALVO_HOST_TRUTH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTruthMaxLine = 4096,     /* characters of a line, its newline included */
  kTruthMaxStations = 64,   /* station records */
  kTruthMaxEpochs = 2000000 /* the epochs record's count */
};

/* The remote's mark at one epoch of a moving remote. */
typedef struct TruthMark {
  int64_t epoch;  /* index, 0 = the first epoch */
  double ecef[3]; /* ground mark, earth-centred, m */
} TruthMark;

typedef struct HostTruth {
  int64_t epochCount;
  int32_t intervalMs;
  int64_t firstKey; /* GPS time of epoch 0, ms since week 0 */
  int remote;       /* station index of the first remote; -1 none */
  int stationCount;
  int haveMark;       /* the remote's mark record was read */
  double markEcef[3]; /* its ground mark, m */
  TruthMark* moves;   /* pos records of the remote, ascending epochs */
  size_t moveCount;
  size_t moveCapacity;
} HostTruth;

/* Reads `path` into `truth`. Returns 0, or 1 with "line N: ..." or the
 * open failure in `error` (truth left empty). */
int ReadHostTruth(const char* path, HostTruth* truth, char* error, size_t errorSize);

void FreeHostTruth(HostTruth* truth);

/* The remote's true mark at the GPS time `key` (ms since week 0): 1 with
 * `ecef` filled when the time falls on an epoch of the set (to the
 * millisecond) that has a position, else 0. A remote without pos records
 * stands on its mark throughout. */
int HostTruthMarkAt(const HostTruth* truth, int64_t key, double ecef[3]);

#ifdef __cplusplus
}
#endif

#endif

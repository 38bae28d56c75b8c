/*
 * Reads a text file of true positions and answers where the remote mark was at a given epoch.
 * ReadHostTruth splits each line into fields and ReadRecord stores what concerns the first REMOTE
 * station: a single mark, or a list of positions by epoch number. HostTruthMarkAt turns a key from
 * HostEpochKey into such a number and looks it up, so it needs a truth that was read with success.
 * The caller releases it with FreeHostTruth.
 */
#include "tools/example_host/host_truth.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/example_host/host_epochs.h"

enum { kMaxFields = 16 };

static const double kSecondsPerWeek = 604800.0; /* GPS week, s */

/* Reads one line (without its '\n' and a trailing '\r') into `line`.
 * Returns 1 for a line, 0 at the end of the file, -1 when the line does
 * not fit. */
static int ReadLine(FILE* file, char line[kTruthMaxLine]) {
  size_t n = 0;
  int c = getc(file);
  if (c == EOF) return 0;
  while (c != EOF && c != '\n') {
    /* Keeps one byte for the terminator. A last line without '\n' still counts as a line. */
    if (n + 1 >= (size_t)kTruthMaxLine) return -1;
    line[n++] = (char)c;
    c = getc(file);
  }
  if (n > 0 && line[n - 1] == '\r') --n;
  line[n] = '\0';
  return 1;
}

/* Splits `line` in place at blanks and tabs; returns the field count, or
 * kMaxFields + 1 when there are more. */
static int SplitFields(char* line, char* fields[kMaxFields]) {
  int count = 0;
  char* rest = line;
  for (;;) {
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest == '\0') return count;
    /* 17 fits none of the exact counts that the checks ask for, so an overlong record fails them. */
    if (count == kMaxFields) return kMaxFields + 1;
    fields[count++] = rest;
    while (*rest != '\0' && *rest != ' ' && *rest != '\t') ++rest;
    if (*rest != '\0') *rest++ = '\0';
  }
}

/* A whole field as an integer in [low, high]; 1 when it is one. */
static int ReadInteger(const char* text, int64_t low, int64_t high, int64_t* value) {
  char* end = NULL;
  /* strtoll reports overflow only through errno, which it does not clear on success. */
  errno = 0;
  const long long number = strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || number < low || number > high) return 0;
  *value = (int64_t)number;
  return 1;
}

/* A whole field as a finite number; 1 when it is one. */
static int ReadReal(const char* text, double* value) {
  char* end = NULL;
  const double number = strtod(text, &end);
  if (end == text || *end != '\0' || !isfinite(number)) return 0;
  *value = number;
  return 1;
}

static int ReadTriple(char* const fields[], double out[3]) {
  for (int k = 0; k < 3; ++k) {
    if (!ReadReal(fields[k], &out[k])) return 0;
  }
  return 1;
}

void FreeHostTruth(HostTruth* truth) {
  free(truth->moves);
  memset(truth, 0, sizeof *truth);
  /* 0 is a valid station index, so -1 stands for no remote station. */
  truth->remote = -1;
}

static int AddMove(HostTruth* truth, int64_t epoch, const double ecef[3]) {
  if (truth->moveCount == truth->moveCapacity) {
    const size_t capacity = truth->moveCapacity == 0 ? 1024 : truth->moveCapacity * 2;
    TruthMark* grown = realloc(truth->moves, capacity * sizeof *grown);
    /* The old array still belongs to `truth`, and ReadHostTruth frees it after the failure. */
    if (grown == NULL) return 0;
    truth->moves = grown;
    truth->moveCapacity = capacity;
  }
  TruthMark* m = &truth->moves[truth->moveCount++];
  m->epoch = epoch;
  memcpy(m->ecef, ecef, sizeof m->ecef);
  return 1;
}

/* One record of the file; returns NULL when it is good, else the reason. */
static const char* ReadRecord(HostTruth* truth, char* fields[], int count, int* haveEpochs,
                              int* ended) {
  const char* tag = fields[0];
  int64_t v[4];
  if (strcmp(tag, "epochs") == 0) {
    double sow = 0.0;
    if (count != 5 || !ReadInteger(fields[1], 1, kTruthMaxEpochs, &v[0]) ||
        !ReadInteger(fields[2], 1, 86400000, &v[1]) || !ReadInteger(fields[3], 0, 100000, &v[2]) ||
        !ReadReal(fields[4], &sow) || sow < 0.0 || sow >= kSecondsPerWeek) {
      return "bad epochs record";
    }
    truth->epochCount = v[0];
    truth->intervalMs = (int32_t)v[1];
    truth->firstKey = HostEpochKey((int32_t)v[2], sow);
    *haveEpochs = 1;
  } else if (strcmp(tag, "station") == 0) {
    /* The index must equal the count so far, so stations come numbered 0, 1, 2 without gaps or
       repeats. */
    if (count != 6 || truth->stationCount >= kTruthMaxStations ||
        !ReadInteger(fields[1], truth->stationCount, truth->stationCount, &v[0]) ||
        (strcmp(fields[3], "MASTER") != 0 && strcmp(fields[3], "REMOTE") != 0)) {
      return "bad station record";
    }
    if (truth->remote < 0 && strcmp(fields[3], "REMOTE") == 0) truth->remote = truth->stationCount;
    truth->stationCount += 1;
  } else if (strcmp(tag, "mark") == 0) {
    double mark[3];
    /* Before the first station the range is 0 to -1, which admits nothing; a mark therefore
       follows its station. */
    if (count != 8 || !ReadInteger(fields[1], 0, truth->stationCount - 1, &v[0]) ||
        !ReadTriple(&fields[2], mark)) {
      return "bad mark record";
    }
    if (v[0] == truth->remote) {
      memcpy(truth->markEcef, mark, sizeof mark);
      truth->haveMark = 1;
    }
  } else if (strcmp(tag, "pos") == 0) {
    double mark[3];
    if (!*haveEpochs) return "pos record before the epochs record";
    if (count != 12 || !ReadInteger(fields[1], 0, truth->epochCount - 1, &v[0]) ||
        !ReadInteger(fields[2], 0, truth->stationCount - 1, &v[1]) ||
        !ReadTriple(&fields[3], mark)) {
      return "bad pos record";
    }
    /* Positions of other stations are checked but not kept. */
    if (v[1] != truth->remote) return NULL;
    /* Strictly rising epochs are what the bsearch in HostTruthMarkAt depends on; an equal one is
       refused too. */
    if (truth->moveCount > 0 && truth->moves[truth->moveCount - 1].epoch >= v[0]) {
      return "pos records out of order";
    }
    if (!AddMove(truth, v[0], mark)) return "out of memory";
  } else if (strcmp(tag, "end") == 0) {
    *ended = 1;
  }
  /* Clocks, ambiguities, delays, spans and events are not compared. */
  return NULL;
}

/* Overwrites `truth` without freeing it, so a structure that holds an earlier read goes through
   FreeHostTruth first. On failure nothing is left to free. */
int ReadHostTruth(const char* path, HostTruth* truth, char* error, size_t errorSize) {
  memset(truth, 0, sizeof *truth);
  truth->remote = -1;
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    snprintf(error, errorSize, "cannot open truth file '%s'", path);
    return 1;
  }
  char line[kTruthMaxLine];
  char* fields[kMaxFields];
  int number = 0, haveEpochs = 0, ended = 0, got = 0;
  const char* why = NULL;
  /* Reading stops at the end record, so what follows it is not looked at. */
  while (why == NULL && !ended && (got = ReadLine(file, line)) != 0) {
    ++number;
    if (got < 0) {
      why = "line too long";
      break;
    }
    const int count = SplitFields(line, fields);
    if (number == 1) {
      if (count != 2 || strcmp(fields[0], "$SIMTRUTH") != 0 || strcmp(fields[1], "1") != 0) {
        why = "not a truth file";
      }
      continue;
    }
    /* A blank line leaves fields[0] unset, and ReadRecord reads it at once. */
    if (count == 0) continue;
    why = ReadRecord(truth, fields, count, &haveEpochs, &ended);
  }
  fclose(file);
  /* The first reason found is kept; these checks run only on a file whose records were all good. */
  if (why == NULL && number == 0) why = "empty";
  if (why == NULL && !ended) why = "missing end record";
  if (why == NULL && !haveEpochs) why = "no epochs record";
  if (why == NULL && truth->remote < 0) why = "no REMOTE station";
  if (why == NULL && truth->moveCount == 0 && !truth->haveMark) why = "no mark of the remote";
  if (why != NULL) {
    snprintf(error, errorSize, "%s: line %d: %s", path, number, why);
    FreeHostTruth(truth);
    return 1;
  }
  return 0;
}

static int CompareMoveEpochs(const void* a, const void* b) {
  const int64_t x = ((const TruthMark*)a)->epoch, y = ((const TruthMark*)b)->epoch;
  /* This gives -1, 0 or 1 without narrowing a 64-bit difference to int. */
  return (x > y) - (x < y);
}

int HostTruthMarkAt(const HostTruth* truth, int64_t key, double ecef[3]) {
  const int64_t since = key - truth->firstKey;
  /* With an interval of 1000 ms, 3000 ms after the first epoch is epoch 3, while 2500 leaves 500
     over and has no true position. */
  if (since < 0 || since % truth->intervalMs != 0) return 0;
  const int64_t epoch = since / truth->intervalMs;
  if (epoch >= truth->epochCount) return 0;
  /* Without moves the remote stands still, and its one mark holds for every epoch in range. */
  if (truth->moveCount == 0) {
    memcpy(ecef, truth->markEcef, sizeof truth->markEcef);
    return 1;
  }
  const TruthMark wanted = {epoch, {0.0, 0.0, 0.0}};
  const TruthMark* found =
      bsearch(&wanted, truth->moves, truth->moveCount, sizeof wanted, CompareMoveEpochs);
  /* A moving remote can lack a record for an epoch; the single mark is not used in its place. */
  if (found == NULL) return 0;
  memcpy(ecef, found->ecef, sizeof found->ecef);
  return 1;
}

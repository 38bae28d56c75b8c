/* Collapses a message that the engine repeats, epoch after epoch, into its
 * first line and one line with the count: the first is printed at once, so
 * that it stays beside the epoch it came with; the repeats that follow
 * without another message between are only counted, and the count line is
 * printed when a different message (or the end of the run) ends them. */
#ifndef TALVO_HOST_REPEATS_H
#define TALVO_HOST_REPEATS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kRepeatTextSize = 1024 };

typedef struct HostRepeats {
  char text[kRepeatTextSize]; /* the last message printed (cut to fit) */
  int have;                   /* a message was printed */
  unsigned long count;        /* its occurrences so far, the printed one included */
  double firstTime;           /* epoch time of the printed one */
  double lastTime;            /* epoch time of the latest repeat */
} HostRepeats;

void HostRepeatsInit(HostRepeats* repeats);

/* A message arrives. Returns 1 when it is to be printed, 0 when it repeats
 * the last one and was counted. When 1 is returned and an earlier message
 * had repeats, their count line is put into `countLine` (empty otherwise). */
int HostRepeatsSee(HostRepeats* repeats, double time, const char* text, char* countLine,
                   size_t size);

/* Ends the current run of repeats: its count line in `countLine`, or an
 * empty text when there were none. Returns 1 when there is a line. */
int HostRepeatsEnd(HostRepeats* repeats, char* countLine, size_t size);

#ifdef __cplusplus
}
#endif

#endif

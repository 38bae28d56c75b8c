/*
 * Turns a run of equal messages into the first one and a count line. HostRepeatsSee compares each
 * text with the one held in the state and calls HostRepeatsEnd when it differs; the caller also
 * calls HostRepeatsEnd after the last message, or a pending count is lost. HostRepeatsInit comes
 * before both.
 */
#include "tools/example_host/host_repeats.h"

#include <stdio.h>
#include <string.h>

/* The count line, stamped like the messages: with the time of the last
 * repeat, or blank before the first epoch. */
static const char kCountFormat[] = "%08.1f: (repeated %lu times since %.1f: %s)";
static const char kCountFormatNoStart[] = "%08.1f: (repeated %lu times: %s)";
static const char kCountFormatNoTime[] = "        : (repeated %lu times: %s)";

void HostRepeatsInit(HostRepeats* repeats) { memset(repeats, 0, sizeof *repeats); }

int HostRepeatsEnd(HostRepeats* repeats, char* countLine, size_t size) {
  countLine[0] = '\0';
  const int line = repeats->have && repeats->count > 1;
  /* A negative time stands for no epoch yet, so the stamp is left blank. */
  if (line && repeats->lastTime < 0.0) {
    snprintf(countLine, size, kCountFormatNoTime, repeats->count, repeats->text);
  } else if (line && repeats->firstTime < 0.0) {
    snprintf(countLine, size, kCountFormatNoStart, repeats->lastTime, repeats->count,
             repeats->text);
  } else if (line) {
    snprintf(countLine, size, kCountFormat, repeats->lastTime, repeats->count, repeats->firstTime,
             repeats->text);
  }
  repeats->have = 0;
  repeats->count = 0;
  return line;
}

int HostRepeatsSee(HostRepeats* repeats, double time, const char* text, char* countLine,
                   size_t size) {
  /* Texts longer than the buffer compare by the part that fits. */
  if (repeats->have && strncmp(repeats->text, text, sizeof repeats->text - 1) == 0) {
    repeats->count += 1;
    repeats->lastTime = time;
    countLine[0] = '\0';
    return 0;
  }
  /* This must run before the new text is stored, because the count line quotes the old one. */
  HostRepeatsEnd(repeats, countLine, size);
  snprintf(repeats->text, sizeof repeats->text, "%s", text);
  repeats->have = 1;
  repeats->count = 1;
  repeats->firstTime = time;
  repeats->lastTime = time;
  return 1;
}

/*
 * Prints the closing block from figures that the caller has gathered; nothing is computed here but
 * the share of fixed epochs. PrintHostSummary writes the counts, files and return code, and hands
 * the two accuracy sets to PrintAccuracy when a truth path is given.
 */
#include "tools/example_host/host_summary.h"

#include "tools/example_host/host_setup.h"

static const char kAccuracyFormat[] =
    "%s: %zu epochs, RMS horizontal %.4f m, vertical %.4f m, largest error %.4f m at %d %.1f\n";

static void PrintAccuracy(FILE* out, const char* label, const HostAccuracy* a) {
  /* Without epochs the errors have no meaning, so they are not printed. */
  if (a->count == 0) {
    fprintf(out, "%s: no epochs\n", label);
    return;
  }
  fprintf(out, kAccuracyFormat, label, a->count, a->horizontalRms, a->verticalRms, a->largest,
          (int)a->largestWeek, a->largestTime);
}

void PrintHostSummary(FILE* out, const HostSummary* s) {
  const HostEpochCounts* c = &s->counts;
  fprintf(out, "== Summary ==\n");
  fprintf(out, "epochs solved     : %zu (the last solution of each epoch)\n", c->solved);
  /* Guards the division: 3 fixed of 8 print 37.5 %, while 0 solved would divide by zero. */
  if (c->solved > 0) {
    fprintf(out, "fixed             : %zu of %zu (%.1f %%)\n", c->fixed, c->solved,
            100.0 * (double)c->fixed / (double)c->solved);
  } else {
    fprintf(out, "fixed             : 0\n");
  }
  if (c->firstFixedWeek >= 0) {
    fprintf(out, "first fixed epoch : %d %.1f\n", (int)c->firstFixedWeek, c->firstFixedTime);
  } else {
    fprintf(out, "first fixed epoch : none\n");
  }
  /* An empty text differs from null: output was asked for, but no file is listed. */
  if (s->files == NULL) {
    fprintf(out, "files written     : none (no -o)\n");
  } else {
    fprintf(out, "files written     : %s\n", s->files[0] != '\0' ? s->files : "none");
  }
  fprintf(out, "return code       : %d (%s)\n", (int)s->code, ReturnCodeText(s->code));
  if (s->truthPath == NULL) return;
  fprintf(out, "truth             : %s (%zu solved epochs matched, %zu not)\n", s->truthPath,
          s->truth.solved.count, s->truth.unmatched);
  PrintAccuracy(out, "solved vs truth   ", &s->truth.solved);
  PrintAccuracy(out, "fixed vs truth    ", &s->truth.fixed);
}

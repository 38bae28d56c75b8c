// Configuration application: the host's configuration and its .cfg options
// turned into the run's set-up: the options parsed, the data set sized, the
// message log opened, the datum library loaded and the processing datum
// fixed, every station named and placed, the settings block filled, the
// chosen options reported and the filter's variances and dynamics set.
#pragma once

struct EngineContext;

// On the context's copy of talvo_config_struct. Returns 0, or 1 with the
// reason in the last-error text (the start-up then returns -3):
//   "Error: Input configuration structure has neither file or buffer defined"
//   the parser's or the data arrays' own text
//   "Unable to open file '%s' for writing"                (message log)
//   "REMOTE_SD = (small value)' no longer supported--use INITEX command"
//   the datum library's own text
//   "Unable to locate processing datum '%s' in datum files"
//   "Missing ellipse parameters for processing datum '%s'"
//   "Unable to locate datum conversion between 'WGS84' and '%s'"
//   "Cannot use NADCON datum conversions to convert satellite coordinates"
//   "Missing RVX file name for master station # %d", "Missing coordinates
//   from master station %s", "Missing RVX file name for remote station # %d"
int ApplyConfig(EngineContext& context);

// Write checks of a run's text outputs (the message log and the summary
// file), shared by both engines. A stream that refused a write keeps its
// error indicator set; a buffered stream meets a full device only when its
// buffer goes out, at a flush or at the close, so both are checked as well.
#pragma once

#include <cstdint>
#include <cstdio>

// Whether a write failure found after a call takes the place of the call's
// result (interface/talvo.h): the results that let a run go on (0 and
// above) and the run's ordinary ends (-99 stopped, -100 end of the data,
// -101 end time) give way to -18; a failure of the call's own keeps its code
// and its text, and the close reports the write failure.
bool WriteFailureTakesOver(std::int32_t result);

// Flushes `file` when it is open. True when a write to it failed, at this
// flush or at any write before it; false for a null file.
bool OutputWriteFailed(std::FILE* file);

// Closes `file` when it is open and sets it null. True when a write to it
// failed, the buffer written out by the close included; false for a null
// file.
bool CloseOutputFailed(std::FILE*& file);

// What KAR's engagement test needs of the run's fixed-static sessions, which
// live above KAR (engine/static): whether a completed session covers the
// current epoch, and whether that session's position may be applied again
// after a filter reset. The run fills it from its sessions for each
// engagement test (CFixed::CoverAt).
#pragma once

struct FixedSessionCover {
  bool covered = false;     // a completed fixed-static session covers the epoch
  bool mayReapply = false;  // and its position has not been applied again too often
};

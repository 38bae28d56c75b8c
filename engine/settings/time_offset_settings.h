// The settings of the filter's GLONASS-GPS time-offset state (GLN_TOFF), as
// the configuration builds them once in the run's settings block; the
// filter reads them through a view of that block.
#pragma once

struct TimeOffsetSettings {
  // m: the time-offset estimate at start-up and at every filter reset (the
  // first GLN_TOFF value).
  double initialValue;
  // m^2: added to the time-offset variance by each prediction over a
  // non-zero step, whatever its length (the third GLN_TOFF value).
  double processNoise;
};

// The simulated sky of the end-to-end event tests: a static 3 km baseline
// at 1 Hz from 2026-04-14 12:00 GPS, 11 GPS and 8 GLONASS satellites above
// the 7 degree mask at first (base PRN 16, the best by its points), no
// atmosphere (no troposphere, a zero ionosphere map), white noise of 0.3 m
// (code), 0.013 cycles (2.5 mm, carrier) and 0.05 Hz (Doppler). Each test
// adds its duration, motion and events.
#pragma once

namespace sim_test {

constexpr const char kThreeKmSky[] =
    "start = 2026-04-14 12:00:00\ninterval = 1\nnoise = 0.3 0.013 0.05\n"
    "mask = 7\nglonass = on\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

}  // namespace sim_test

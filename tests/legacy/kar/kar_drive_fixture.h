// A context whose KAR driver has engaged on a hand-made epoch: 8 GPS
// satellites with L1 and L2 at both stations, 1 s data, the keywords'
// defaults, a 3 km baseline, a unit geometry and a 0.1 m position deviation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "legacy/kar/kar_driver.h"
#include "tests/legacy/kar/otf_fixture.h"

namespace legacy_test {

constexpr std::uint32_t kDriveSatellites = 8;

// Sets the epoch's time and its state list (base first).
inline void SetDriveEpoch(LegacyContext& c, double t) {
  epoch_lists& l = c.lists;
  l.epoch_time = t;
  l.state_count = 0;
  for (std::uint32_t prn = 1; prn <= kDriveSatellites; ++prn) {
    l.dd_prn_list[l.state_count++] = prn;
    c.tables.master_meas[prn].phase = 1.0e7;
    c.tables.remote_meas[prn].phase = 1.0e7 + prn;
    c.tables.master_meas[prn].l2_phase = 1.0e6;
    c.tables.remote_meas[prn].l2_phase = 1.0e6;
  }
  l.dd_prn_list[l.state_count] = 0;
}

// The configuration defaults of the KAR keywords, with 1 s data.
inline void SetKarDefaults(proc_settings& s) {
  s.kar_epoch_filter = 1.0f;
  s.kar_max_time = 30;
  s.kar_min_time[0] = 8.0f;
  s.kar_min_time[1] = 2.0f;
  s.kar_epoch_size[0] = 30;
  s.kar_epoch_size[1] = 5;
  s.interval[0] = 1.0f;
  s.interval[1] = 1.0f;
}

// The fixture's context before the engagement; null when a start-up step
// failed.
inline std::unique_ptr<LegacyContext> DriverContext() {
  auto c = OtfContext();
  if (alloc_kar_driver(*c) != 0) return nullptr;
  proc_settings& s = c->settings;
  SetKarDefaults(s);
  s.l2_noise_configured = 2;
  s.kar_iono_dist = 15000.0;
  s.kar_max_dop = 7.0f;
  c->remote.pos[0] = 6378137.0;
  c->master.pos[0] = 6378137.0;
  c->master.pos[1] = 3000.0;
  double** h = c->matrices.H_phase.get();
  for (std::uint32_t r = 0; r + 1 < kDriveSatellites; ++r) {
    for (std::uint32_t j = 0; j < 3; ++j) h[r][j] = r == j ? 1.0 : 0.0;
  }
  for (int j = 0; j < 3; ++j) c->matrices.P.get()[j][j] = 0.01;
  SetDriveEpoch(*c, 100.0);
  return c;
}

// Null when a start-up step or the engagement failed.
inline std::unique_ptr<LegacyContext> EngagedDriverContext() {
  auto c = DriverContext();
  if (c == nullptr || Init_rtp_otf(*c, 0) != kInitOtfAccepted) return nullptr;
  return c;
}

}  // namespace legacy_test

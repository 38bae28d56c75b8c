// restore_epoch_positions: a buffered KAR epoch's positions put back into
// the station and satellite position records.
#include <gtest/gtest.h>

#include <cstdint>

#include "legacy/filter/sat_positions.h"
#include "tests/legacy/kar/kar_drive_fixture.h"

namespace {

// restore_epoch_positions against a record's own positions: the stations'
// and satellites' saved positions and velocities, stamped with the
// current epoch time; the master keeps its own velocity.
TEST(RestoreEpochPositions, SavedStatesComeFromTheRecord) {
  auto c = legacy_test::EngagedDriverContext();
  ASSERT_NE(c, nullptr);
  otf_epoch_rec rec{};
  rec.time = 90.0;
  rec.num_sats = 2;
  for (int k = 0; k < 3; ++k) {
    rec.master_pos[k] = 100.0 + k;
    rec.remote_pos[k] = 200.0 + k;
    rec.remote_vel[k] = 0.5 + k;
  }
  const std::int32_t prns[2] = {7, 45};
  for (int i = 0; i < 2; ++i) {
    rec.sats[i].prn = prns[i];
    for (int k = 0; k < 3; ++k) {
      rec.sats[i].master_pos[k] = 1.0e7 * (i + 1) + k;
      rec.sats[i].remote_pos[k] = 2.0e7 * (i + 1) + k;
      rec.sats[i].master_vel[k] = 1000.0 * (i + 1) + k;
      rec.sats[i].remote_vel[k] = 2000.0 * (i + 1) + k;
    }
  }
  c->lists.epoch_time = 120.0;
  for (int k = 0; k < 3; ++k) c->master.vel[k] = -1.0 - k;
  c->tables.master_sats[8].valid = 0;
  restore_epoch_positions(*c, &rec);
  auto expect3 = [](const double* got, const double* want) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], want[k]) << k;
  };
  const double master_vel[3] = {-1.0, -2.0, -3.0};
  expect3(c->master.saved_pos, rec.master_pos);
  expect3(c->master.saved_vel, master_vel);
  expect3(c->remote.saved_pos, rec.remote_pos);
  expect3(c->remote.saved_vel, rec.remote_vel);
  for (const pos_rec* r : {&c->master, &c->remote}) {
    EXPECT_EQ(r->valid, 1);
    EXPECT_EQ(r->time, 120.0);
  }
  for (int i = 0; i < 2; ++i) {
    const auto prn = static_cast<std::uint32_t>(prns[i]);
    const pos_rec& m = c->tables.master_sats[prn];
    const pos_rec& r = c->tables.remote_sats[prn];
    expect3(m.saved_pos, rec.sats[i].master_pos);
    expect3(m.saved_vel, rec.sats[i].master_vel);
    expect3(r.saved_pos, rec.sats[i].remote_pos);
    expect3(r.saved_vel, rec.sats[i].remote_vel);
    EXPECT_EQ(m.valid, 1);
    EXPECT_EQ(r.time, 120.0);
  }
  EXPECT_EQ(c->tables.master_sats[8].valid, 0);  // not in the record
}

}  // namespace

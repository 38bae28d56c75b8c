// A hand-made baseline for the slip tests and the relative ionosphere: two
// stations 1 km apart, GPS satellites at fixed points 20,000 km out, a state
// list with its base first, and per-satellite single differences (remote
// minus master) of the carriers and the Doppler that a test sets epoch by
// epoch. The double difference of a satellite is then its single difference
// less the base's, so a test knows every value without the code under test.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "legacy/filter/float_filter.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/epoch_tables.h"
#include "tests/legacy/filter/message_capture.h"
#include "tests/legacy/session/legacy_session_support.h"

namespace legacy_test {

struct SlipBench {
  std::unique_ptr<LegacyContext> c = NewContext();
  MessageCapture log{*c};
  double sd1[kSatSlots] = {};   // L1 single differences, cycles
  double sd2[kSatSlots] = {};   // L2 single differences, cycles (0: no L2)
  double sdif[kSatSlots] = {};  // iono-free single differences, cycles (0: none)
  double dop[kSatSlots] = {};   // remote Doppler, Hz (the master's 0)
  std::uint32_t lock_m[kSatSlots] = {}, lock_r[kSatSlots] = {};
  static constexpr double kAmbVar = 0.04;  // m^2, each ambiguity's variance before a test

  explicit SlipBench(std::initializer_list<std::uint32_t> prns) {
    AllocateEpochTables(*c);
    alloc_sat_table(*c, c->tables.saved_channels, kSatSlots, "satellite");
    alloc_filter_matrices(*c);
    proc_settings& s = c->settings;
    s.interval[0] = s.interval[1] = 1.0f;
    s.cycle_tol = 10.0f;
    s.trend_cycle_tol = 0.5;
    s.cycle_test = 2;         // BOTH
    s.static_cycle_test = 3;  // TREND
    s.l2_slip_tol = 0.5f;
    s.elev_mask = 10.0 * 0.017453292519943295;
    s.iono_dist = 5000.0;
    const double master[3] = {4331297.0, 567555.0, 4633134.0};
    for (int k = 0; k < 3; ++k) {
      c->master.pos[k] = master[k];
      c->remote.pos[k] = master[k] + (k == 0 ? 1000.0 : 0.0);
    }
    int n = 0;
    for (std::uint32_t prn : prns) {
      c->lists.dd_prn_list[n++] = prn;
      // Satellites spread over the sky, the same point from both stations.
      const double a = 0.7 * prn, b = 0.3 * prn;
      const double sat[3] = {master[0] + 2.0e7 * std::cos(a) * std::cos(b),
                             master[1] + 2.0e7 * std::sin(a) * std::cos(b),
                             master[2] + 2.0e7 * std::fabs(std::sin(b)) + 1.0e7};
      for (pos_rec* t : {&c->tables.master_sats[prn], &c->tables.remote_sats[prn]}) {
        for (int k = 0; k < 3; ++k) t->pos[k] = sat[k];
        t->elevation = 45.0 * 0.017453292519943295;
      }
      sd1[prn] = 100.0 + 3.0 * prn;
      lock_m[prn] = lock_r[prn] = 100;
      c->tables.channels[prn].status = 1;  // new at the first epoch
      c->tables.channels[prn].carried_amb_var = kAmbVar;
    }
    c->lists.state_count = n;
    c->lists.epoch_time = 1000.0;
    Fill();
    // The start-up fills the previous tables from the first epoch.
    for (std::size_t p = 0; p < kSatSlots; ++p) {
      c->tables.prev_master_meas[p] = c->tables.master_meas[p];
      c->tables.prev_remote_meas[p] = c->tables.remote_meas[p];
    }
  }

  bool Has(const std::string& text) const { return log.Count(text) > 0; }
  std::uint32_t Prn(int entry) const { return c->lists.dd_prn_list[entry]; }
  channel_rec& Ch(std::uint32_t prn) { return c->tables.channels[prn]; }
  double& P(int i, int j) { return c->matrices.P[i][j]; }

  // The current measurement tables from the single differences; the
  // master carries whole cycles per PRN as the reader gives it.
  void Fill() {
    for (int i = 0; i < kListEntries && c->lists.dd_prn_list[i] != 0; ++i) {
      const std::uint32_t p = c->lists.dd_prn_list[i];
      sat_meas_rec& m = c->tables.master_meas[p];
      sat_meas_rec& r = c->tables.remote_meas[p];
      m.prn = r.prn = p;
      m.phase = 1000.0 * p;
      r.phase = m.phase + sd1[p];
      m.l2_phase = sd2[p] != 0.0 ? -500.0 * p + 7.0 : 0.0;
      r.l2_phase = sd2[p] != 0.0 ? m.l2_phase + sd2[p] : 0.0;
      m.doppler = 0.0;
      r.doppler = dop[p];
      m.iono_free_ok = r.iono_free_ok = sdif[p] != 0.0 ? 1 : 0;
      m.iono_free_phase = 3.0 * p;
      r.iono_free_phase = m.iono_free_phase + sdif[p];
      m.lock = lock_m[p];
      r.lock = lock_r[p];
    }
  }

  // The end of the epoch, then the next one `dt` seconds on with the single
  // differences moved by the Doppler.
  void Next(double dt) {
    end_epoch_state(*c);
    c->lists.epoch_time += dt;
    for (int i = 0; i < kListEntries && c->lists.dd_prn_list[i] != 0; ++i) {
      const std::uint32_t p = c->lists.dd_prn_list[i];
      sd1[p] += dop[p] * dt;
      if (sd2[p] != 0.0) sd2[p] += dop[p] * dt * 1227.6 / 1575.42;
      if (sdif[p] != 0.0) sdif[p] += dop[p] * dt;
    }
    Fill();
  }

  // The state-list satellites continuing, each ambiguity with kAmbVar on
  // its diagonal and a covariance with the position.
  void Continue() {
    for (int i = 1; i < kListEntries && c->lists.dd_prn_list[i] != 0; ++i) {
      Ch(Prn(i)).status = 0;
      P(6 + i, 6 + i) = kAmbVar;
      P(0, 6 + i) = P(6 + i, 0) = 0.001;
    }
  }
};

}  // namespace legacy_test

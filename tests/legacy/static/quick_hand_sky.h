// A run context holding one hand-made epoch as quick static reads it: the
// state list, the satellites as both stations see them and measurement
// tables whose double differences are the hand epoch's observations (every
// other carrier 0), for the grid search's benchmark and allocation test.
#pragma once

#include <algorithm>
#include <memory>

#include "tests/legacy/kar/otf_fixture.h"

namespace legacy_test {

struct QuickHandSky {
  std::unique_ptr<LegacyContext> c;
  HandEpoch e;
};

// `sats` satellites, the float position `offset` m from the truth; the
// single-frequency cube of 1.5 m at 0.03 m and the tolerance 0.9.
inline QuickHandSky MakeQuickHandSky(int sats, double offset) {
  QuickHandSky q{OtfContext(), MakeEpoch(sats, offset)};
  LegacyContext& c = *q.c;
  c.lists.state_count = sats;
  for (int i = 0; i < sats; ++i) {
    const otf_list_rec& s = q.e.rec.sats[i];
    const auto prn = static_cast<std::size_t>(s.prn);
    c.lists.dd_prn_list[i] = static_cast<std::uint32_t>(s.prn);
    std::copy(s.master_pos, s.master_pos + 3, c.tables.master_sats[prn].pos);
    std::copy(s.remote_pos, s.remote_pos + 3, c.tables.remote_sats[prn].pos);
    c.tables.master_meas[prn].phase = 0.0;
    c.tables.remote_meas[prn].phase = i == 0 ? 0.0 : s.obs;
  }
  std::copy(q.e.rec.master_pos, q.e.rec.master_pos + 3, c.master.pos);
  c.otf.qs_cube = 1.5;
  c.otf.qs_step = 0.03;
  c.otf.qs_tol = 0.9;
  return q;
}

}  // namespace legacy_test

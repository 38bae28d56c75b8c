// A run context in the state the filter pass leaves it for the solution
// output, DD_DOP and the quality, filled by hand: the epoch tables, the
// filter's and the least squares' matrices, the DD_DOP storage at 1 s data,
// the WGS84 ellipsoid.
#pragma once

#include <memory>

#include "gnss/core/constants.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/float_filter.h"
#include "tests/legacy/filter/epoch_tables.h"

namespace legacy_test {

struct OutputContext {
  std::unique_ptr<LegacyContext> owner = std::make_unique<LegacyContext>(nullptr);
  LegacyContext& c = *owner;

  OutputContext() {
    AllocateEpochTables(c);
    alloc_sat_table(c, c.tables.saved_channels, kSatSlots, "satellite");
    ok = !c.tables.alloc_failed && alloc_filter_matrices(c) == 0 && alloc_gain_matrices(c) == 0 &&
         alloc_lsq_matrices(c) == 0 && alloc_dd_dop(c, 1.0) == 0;
    c.lists.ellipsoid_a = kWgs84A;
    c.lists.ellipsoid_b = kWgs84A * (1.0 - 1.0 / kWgs84InvF);
  }

  // The state list, base first; the state count.
  void List(std::initializer_list<std::uint32_t> prns) {
    std::int32_t n = 0;
    for (std::uint32_t prn : prns) c.lists.dd_prn_list[n++] = prn;
    c.lists.dd_prn_list[n] = 0;
    c.lists.state_count = n;
  }

  // P+ (and P) diagonal entry i.
  void Variance(int i, double v) {
    c.matrices.P_post[i][i] = v;
    c.matrices.P[i][i] = v;
  }

  bool ok = false;
};

}  // namespace legacy_test

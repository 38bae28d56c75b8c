#include "legacy/static/new_fixed.h"

#include "gnss/core/last_error.h"

std::int32_t search_new_fixed(LegacyContext& context, std::int32_t dual, track_list* list,
                              fixed_solution_rec* record, std::int32_t mode, double rms_tol,
                              double rel_tol) {
  (void)context;
  (void)dual;
  (void)list;
  (void)record;
  (void)mode;
  (void)rms_tol;
  (void)rel_tol;
  SetLastErrorText("search_new_fixed: not available yet in this build of the legacy engine");
  return 1;
}

void accumulate_track_dd(LegacyContext& context, track_list* list, track_rec* track,
                         std::int32_t mode, std::int32_t dual) {
  (void)context;
  (void)list;
  (void)track;
  (void)mode;
  (void)dual;
}

std::int32_t collect_epoch_dd(LegacyContext& context, double t, const track_list* list,
                              std::uint32_t* prns, track_rec** tracks) {
  (void)context;
  (void)t;
  (void)list;
  (void)prns;
  (void)tracks;
  SetLastErrorText("collect_epoch_dd: not available yet in this build of the legacy engine");
  return 1;
}

void newfixed_epoch_update(LegacyContext& context, std::int32_t dual, std::int32_t n,
                           const std::uint32_t* prns, track_rec* const* tracks,
                           fixed_solution_rec* record) {
  (void)context;
  (void)dual;
  (void)n;
  (void)prns;
  (void)tracks;
  (void)record;
}

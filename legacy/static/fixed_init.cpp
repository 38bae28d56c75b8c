#include "legacy/static/fixed_init.h"

#include "gnss/core/last_error.h"

void free_fixed_solution(LegacyContext& context) { (void)context; }

std::int32_t init_fixed_solution(LegacyContext& context, double start, double end) {
  (void)context;
  (void)start;
  (void)end;
  SetLastErrorText(
      "init_fixed_solution: fixed static is not available yet in this build of the legacy engine");
  return 1;
}

std::int32_t scan_static_epoch(LegacyContext& context, std::int32_t base, double start, double end,
                               track_list* list) {
  (void)context;
  (void)base;
  (void)start;
  (void)end;
  (void)list;
  SetLastErrorText("scan_static_epoch: not available yet in this build of the legacy engine");
  return kScanNotStatic;
}

std::int32_t read_static_epoch(LegacyContext& context, std::int32_t iono,
                               const static_data_set* set) {
  (void)context;
  (void)iono;
  (void)set;
  SetLastErrorText("read_static_epoch: not available yet in this build of the legacy engine");
  return kStaticError;
}

void print_static_data_set(LegacyContext& context, const static_data_set* set) {
  (void)context;
  (void)set;
}

std::int32_t find_static_segments(LegacyContext& context, const track_list* list,
                                  static_data_set* set, std::FILE* file) {
  (void)context;
  (void)list;
  (void)set;
  (void)file;
  SetLastErrorText("find_static_segments: not available yet in this build of the legacy engine");
  return 1;
}

std::int32_t track_overlap(const track_rec* a, const track_rec* b, static_data_set* range) {
  (void)a;
  (void)b;
  (void)range;
  return 0;
}

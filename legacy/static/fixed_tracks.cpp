#include "legacy/static/fixed_tracks.h"

#include "gnss/core/last_error.h"

void clear_track_table(LegacyContext& context) { (void)context; }

std::int32_t alloc_track_list(LegacyContext& context, std::int32_t capacity, track_list* list) {
  (void)context;
  (void)capacity;
  (void)list;
  SetLastErrorText("alloc_track_list: not available yet in this build of the legacy engine");
  return 1;
}

std::int32_t alloc_track_arrays(LegacyContext& context, track_list* list, std::int32_t n) {
  (void)context;
  (void)list;
  (void)n;
  SetLastErrorText("alloc_track_arrays: not available yet in this build of the legacy engine");
  return 1;
}

void free_track_list(LegacyContext& context, track_list* list) {
  (void)context;
  (void)list;
}

void open_track(LegacyContext& context, track_rec* slot, std::int32_t base, std::int32_t prn) {
  (void)context;
  (void)slot;
  (void)base;
  (void)prn;
}

void extend_track(LegacyContext& context, track_rec* slot) {
  (void)context;
  (void)slot;
}

void close_track(LegacyContext& context, track_rec* slot, track_list* list) {
  (void)context;
  (void)slot;
  (void)list;
}

void update_tracks(LegacyContext& context, std::int32_t check_l2, track_list* list) {
  (void)context;
  (void)check_l2;
  (void)list;
}

void close_all_tracks(LegacyContext& context, track_list* list) {
  (void)context;
  (void)list;
}

track_list* choose_track_list(LegacyContext& context, track_list* a, track_list* b) {
  (void)context;
  (void)a;
  (void)b;
  SetLastErrorText("choose_track_list: not available yet in this build of the legacy engine");
  return nullptr;
}

void print_track_list(LegacyContext& context, const track_list* list, std::FILE* file,
                      std::int32_t detail) {
  (void)context;
  (void)list;
  (void)file;
  (void)detail;
}

void export_float_seed(LegacyContext& context, track_list* list) {
  (void)context;
  (void)list;
}

void add_seed_intersection(LegacyContext& context, std::int32_t dual, const track_list* list) {
  (void)context;
  (void)dual;
  (void)list;
}

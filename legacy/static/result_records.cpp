#include "legacy/static/result_records.h"

#include "gnss/core/last_error.h"

void fill_result_position(LegacyContext& context, talvo_result_struct* record) {
  (void)context;
  (void)record;
}

void send_fixed_result(LegacyContext& context, std::int32_t dual,
                       const fixed_solution_rec* solution, double start, const track_list* tracks) {
  (void)context;
  (void)dual;
  (void)solution;
  (void)start;
  (void)tracks;
}

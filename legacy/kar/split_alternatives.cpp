#include "legacy/kar/split_alternatives.h"

#include "gnss/core/last_error.h"

void record_split_alternatives(LegacyContext& context, split_set* set, std::int32_t candidate,
                               std::int32_t sat, std::int32_t prn, std::int32_t n1, std::int32_t n2,
                               double d1, double d2, double tolerance) {
  (void)context;
  (void)set;
  (void)candidate;
  (void)sat;
  (void)prn;
  (void)n1;
  (void)n2;
  (void)d1;
  (void)d2;
  (void)tolerance;
}

void add_split_records(LegacyContext& context, const split_set* set) {
  (void)context;
  (void)set;
}

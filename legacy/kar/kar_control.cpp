#include "legacy/kar/kar_control.h"

#include "gnss/core/last_error.h"

void reset_kar_state(LegacyContext& context) {
  context.kar.state = 0;
  context.kar.far = 0;
  context.kar.last_time = kNoKarYet;
}

std::int32_t kar_control(LegacyContext& context, std::int32_t ncont, std::int32_t nslipped) {
  (void)ncont;
  (void)nslipped;
  const proc_settings& s = context.settings;
  if (s.kar_mode == 0 && s.do_kar_l1 == 0) return 0;
  SetLastErrorText("kar_control: KAR is not available yet in this build of the legacy engine");
  return kKarNotAvailable;
}

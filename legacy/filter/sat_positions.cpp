#include "legacy/filter/sat_positions.h"

void set_pos_record(LegacyContext& context, pos_rec& record, double t, const double* position,
                    const double* velocity) {
  record.valid = 1;
  record.time = context.lists.epoch_time;
  const double* pos = position != nullptr && t >= 0.0 ? position : record.pos;
  const double* vel = velocity != nullptr && t >= 0.0 ? velocity : record.vel;
  for (int i = 0; i < 3; ++i) {
    record.saved_pos[i] = pos[i];
    record.saved_vel[i] = vel[i];
  }
}

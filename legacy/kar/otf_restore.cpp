#include "legacy/kar/otf_restore.h"

#include "gnss/core/last_error.h"

std::int32_t restore_otf(LegacyContext& context, std::int32_t n, const std::int32_t* prns,
                         const qs_intersection* best, std::int32_t dual, std::int32_t mode,
                         std::int32_t used) {
  (void)context;
  (void)n;
  (void)prns;
  (void)best;
  (void)dual;
  (void)mode;
  (void)used;
  SetLastErrorText(
      "restore_otf: applying a KAR solution backwards is not available yet in this build of the "
      "legacy engine");
  return kRestoreNotAvailable;
}

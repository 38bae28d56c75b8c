#include "engine/session/kar_setup.h"

#include "engine/kar/kar_tuning.h"

namespace {

// Each KAR object is reset, linked to the message sink, the data set, the
// filter and the two output files (it reads the run's settings block, to
// which it was bound when built) and allocated; the KAR object buffers
// epochs and converts widelanes when L2 resolves ambiguities, the
// position-fix object works on single epochs. A failure: result 1, the
// reason in the failure record.
std::int32_t SetUpKarObject(EngineContext& ctx, CKar& kar, std::int32_t mode,
                            std::int32_t conversionFlag, std::int32_t dualFlag,
                            std::int32_t limit) {
  kar.Reset();
  kar.Link(WriteMessage, &ctx.dataSet, &ctx.filter, ctx.dataSet.solutionFile,
           ctx.dataSet.summaryFile);
  kar.SetHostReports(ctx.config.ShowTextFunc, ctx.config.ResultFunc);
  return kar.Allocate(mode, conversionFlag, dualFlag, limit) != kKarOk ? 1 : 0;
}
}  // namespace

std::int32_t SetUpKarObjects(EngineContext& ctx) {
  // The L2 switch of ambiguity resolution.
  const std::int32_t l2 = ctx.settings.l2Ambiguity != 0 ? 1 : 0;
  if (SetUpKarObject(ctx, ctx.kar, kKarModeBuffered, l2, l2, kKarIntersectionLimit) != 0) return 1;
  if (SetUpKarObject(ctx, ctx.karFix, kKarModeSingleEpoch, 0, l2, kKarFixIntersectionLimit) != 0)
    return 1;
  // The position fix notifies through the library's copy of the host's
  // configuration, which lives as long as the run.
  ctx.karFix.SetHostConfig(&ctx.config);
  return 0;
}

#include "engine/session/kar_setup.h"

#include "engine/kar/kar_tuning.h"
#include "gnss/core/last_error.h"

namespace {

// Each KAR object is reset,
// linked to the message sink, the data set, the filter and the two output
// files, given its settings and allocated; the KAR object buffers epochs
// and converts widelanes when L2 resolves ambiguities, the position-fix
// object works on single epochs. A failure's text goes into the last-error
// text, result 1.
std::int32_t SetUpKarObject(EngineContext& ctx, CKar& kar, std::int32_t mode,
                            std::int32_t conversionFlag, std::int32_t dualFlag,
                            std::int32_t limit) {
  const ProcSettings& s = ctx.settings;
  kar.Reset();
  kar.m_MessageFunc = WriteMessage;
  kar.data = &ctx.dataSet;
  kar.filter = &ctx.filter;
  kar.forwardFile = ctx.dataSet.solutionFile;
  kar.summaryFile = ctx.dataSet.summaryFile;
  kar.showTextFunc = ctx.config.ShowTextFunc;
  kar.resultFunc = ctx.config.ResultFunc;
  kar.settings.epochFilter = s.karEpochFilter;
  kar.settings.maxTime = s.karMaxTime;
  kar.settings.epochSize[0] = s.karEpochSize[0];
  kar.settings.epochSize[1] = s.karEpochSize[1];
  kar.settings.refine = s.karRefine;
  kar.settings.dataIntervalMs = s.dataIntervalMs;
  kar.settings.verbose = s.verbose;
  kar.settings.distWeight = s.karDistWeight;
  kar.settings.rmsKeepTol = s.karRmsKeepTol;
  kar.settings.covL2Scale = s.karCovL2Scale;
  kar.settings.covL2Offset = s.karCovL2Offset;
  kar.settings.karMode = s.karMode;
  kar.settings.doKarL1 = s.doKarL1;
  kar.settings.codeOnly = s.codeOnly;
  kar.settings.karStatic = s.karStatic;
  kar.settings.karDistance = s.karDistance;
  kar.settings.issueKarTime = s.issueKarTime;
  kar.settings.issueKarTimeValue = s.issueKarTimeValue;
  kar.settings.issueKarDop = s.issueKarDop;
  kar.settings.issueKarDopValue = s.issueKarDopValue;
  kar.settings.dopTol = s.dopTol;
  kar.settings.userKar = ctx.settings.userKar;
  kar.settings.userKarCount = s.userKarCount;
  kar.settings.fixedStatic = s.fixedStatic;
  kar.settings.l2Ambiguity = s.l2Ambiguity;
  kar.settings.datum = s.datum;
  kar.settings.initex = ctx.settings.initex;
  kar.settings.initexCount = s.initexCount;
  kar.settings.reverse = s.direction;
  kar.settings.startTime = s.startTime;
  kar.settings.exactInterval = s.karExactInterval;
  kar.settings.minTime[0] = s.karMinTime[0];
  kar.settings.minTime[1] = s.karMinTime[1];
  kar.settings.minAdd = s.karMinAdd;
  kar.settings.maxDop = s.karMaxDop;
  kar.settings.useDist = s.karUseDist;
  kar.settings.useDistValues[0] = s.karUseDistValues[0];
  kar.settings.useDistValues[1] = s.karUseDistValues[1];
  kar.settings.useFar = s.karUseFar;
  kar.settings.cube[0] = s.karCube[0];
  kar.settings.cube[1] = s.karCube[1];
  kar.settings.covL2 = s.karCovL2;
  kar.settings.fast = s.karFast[0];
  kar.settings.l2Noise[0] = s.karL2Noise[0];
  kar.settings.l2Noise[1] = s.karL2Noise[1];
  kar.settings.ionoDist = s.karIonoDist;
  kar.settings.ionoModel = s.ionoModel;
  KarSettings::Results& results = kar.settings.results;
  results.rmsTol = s.karRmsTol;
  results.relTol = s.karRelTol;
  results.sepTol = s.karSepTol;
  results.strictRel = s.karStrictTol[0];
  results.strictRms = s.karStrictTol[1];
  results.fastValues[0] = s.karFast[1];
  results.fastValues[1] = s.karFast[2];
  results.ionoPpmTol = s.ionoPpmTol;
  if (kar.Allocate(mode, conversionFlag, dualFlag, limit) != 0) {
    SetLastErrorText(kar.errorText);
    return 1;
  }
  return 0;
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
  ctx.karFix.hostConfig = &ctx.config;
  return 0;
}

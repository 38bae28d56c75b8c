#include "engine/output/summary_records.h"

#include <cstdio>

void AccumulateStatic(EngineContext& ctx, const talvo_solution_struct* solution) {
  (void)ctx;
  (void)solution;
}
void WriteStaticRecord(EngineContext& ctx) { (void)ctx; }
void WriteExternalStatic(EngineContext& ctx, const StaticSolutionRec* record) {
  (void)ctx;
  (void)record;
}
void WriteStaticBanner(EngineContext& ctx, std::int32_t kind, double start, double end,
                       std::uint32_t fixed, const StaticSessRec* session) {
  (void)ctx;
  (void)kind;
  (void)start;
  (void)end;
  (void)fixed;
  (void)session;
}
void WriteSatUsageTable(EngineContext& ctx, const talvo_result_struct* result) {
  (void)ctx;
  (void)result;
}
void GetReturnCodeText(std::int32_t code, char* text) {
  (void)code;
  text[0] = '\0';
}
void WriteFinishRecord(EngineContext& ctx, std::int32_t code, std::int32_t elapsedMs) {
  (void)ctx;
  (void)code;
  (void)elapsedMs;
}
void ClearStaticRec(EngineContext& ctx) {
  ctx.staticRec = StaticSolutionRec{};
  ctx.lastBannerKind = 0;
}
void LogStaticMode(EngineContext& ctx, std::uint32_t occupation, std::uint32_t starting) {
  (void)ctx;
  (void)occupation;
  (void)starting;
}

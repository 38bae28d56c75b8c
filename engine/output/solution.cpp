#include "engine/output/solution.h"

void SetSolution(EngineContext& ctx, talvo_solution_struct* solution, SolutionFuncType callback) {
  ctx.solution = solution;
  ctx.solutionFunc = callback;
}
void ClearSolution(EngineContext& ctx) {
  ctx.solution = nullptr;
  ctx.solutionFunc = nullptr;
}
std::int32_t FillSolution(EngineContext& ctx, talvo_solution_struct* solution) {
  (void)ctx;
  (void)solution;
  return 1;
}
std::int32_t WriteOutRecord(EngineContext& ctx, const talvo_solution_struct* solution,
                            const ConstraintInfo* constraints) {
  (void)ctx;
  (void)solution;
  (void)constraints;
  return 1;
}

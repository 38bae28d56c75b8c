#include "engine/output/solution_header.h"

void WriteSolutionHeader(const EngineContext& ctx, std::FILE* file) {
  (void)ctx;
  (void)file;
}

/*
 * Sizes and releases the matrices and vectors the least squares works in, so that solves can reuse
 * them for row counts up to the one given to Allocate.
 */
#include "engine/filter/lsq_scratch.h"

namespace {

constexpr std::int32_t kUnknowns = 3;  // the least squares solve for a position or velocity

}  // namespace

std::int32_t LsqScratch::Allocate(std::int32_t rows) {
  // The chain stops at the first Resize that fails, leaving the later members unsized.
  const bool sized =
      design.Resize(rows, kUnknowns) == 0 && inverse.Resize(kUnknowns, kUnknowns) == 0 &&
      atW.Resize(kUnknowns, rows) == 0 && computed.Resize(rows) == 0 &&
      misclosure.Resize(rows) == 0 && u.Resize(kUnknowns) == 0 && delta.Resize(kUnknowns) == 0 &&
      codeCov.Resize(kUnknowns, kUnknowns) == 0 && velCov.Resize(kUnknowns, kUnknowns) == 0 &&
      dopCov.Resize(kUnknowns, kUnknowns) == 0;
  return sized ? 0 : 1;
}

void LsqScratch::Free() {
  design.Free();
  inverse.Free();
  atW.Free();
  computed.Free();
  misclosure.Free();
  u.Free();
  delta.Free();
  codeCov.Free();
  velCov.Free();
  dopCov.Free();
}

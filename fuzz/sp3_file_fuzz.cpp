// SP3 precise ephemerides: the whole input is one SP3 file. It is loaded into
// fitted arcs, joined with itself through the temporary file, and every arc
// is evaluated at its ends, its middle and just outside it.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"
#include "gnss/ephem/ephemeris_store.h"

namespace {

void DropMessage(double, const char*) {}

void Evaluate(CEphemeris& store) {
  const PreciseArc* arcs = store.PreciseArcs();
  for (std::int32_t i = 0; i < store.PreciseArcCount(); ++i) {
    const PreciseArc a = arcs[i];
    if (a.num_coefficients < 0 || a.num_coefficients > kMaxArcCoefficients) __builtin_trap();
    if (a.valid == 0) continue;
    if (!(a.t1 > a.t0) || a.num_epochs < kMinArcEpochs) __builtin_trap();
    for (double t : {a.t0, 0.5 * (a.t0 + a.t1), a.t1, a.t1 + 1.0, a.t0 - 1.0}) {
      double p[3], v[3], clock = 0.0;
      const bool inside = t >= a.t0 && t <= a.t1;
      // Every time of a valid arc is served.
      if (store.GetPrecisePosVel(a.prn, t, p, v) != 0 && inside) __builtin_trap();
      if (store.GetPreciseClock(a.prn, t, &clock) != 0 && inside) __builtin_trap();
    }
  }
  for (std::int32_t prn = -1; prn <= kPrnSlots; ++prn) store.FindArc(prn, store.PreciseFirstTime());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("orbit.sp3", data, size);
  CEphemeris store;
  store.SetMessageFunc(DropMessage);
  if (store.LoadPreciseEphemeris(path.c_str(), kPreciseFormatSp3) == 0) {
    if (store.PreciseLoaded() != 1 || store.PreciseEpochCount() != 0) __builtin_trap();
    Evaluate(store);
  } else if (store.PreciseLoaded() != 0) {
    __builtin_trap();
  }
  const char* files[2] = {path.c_str(), path.c_str()};
  if (LoadMultiplePreciseEphemeris(store, 2, files, kPreciseFormatSp3) == 0) Evaluate(store);
  store.FreeAll();
  return 0;
}

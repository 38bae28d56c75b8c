// Ephemeris files: the whole input is one .epp file, keyword or old form (the
// first line decides). It is loaded in replace mode and again in add mode
// (every GPS record then comes back as a duplicate), and the store is asked for
// every satellite at times around the records read.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"
#include "gnss/ephem/ephemeris_store.h"

namespace {

void DropMessage(double, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("station.epp", data, size);
  CEphemeris store;
  store.SetMessageFunc(DropMessage);
  store.LoadEppFile(path.c_str(), 1);
  const std::int32_t gps = store.GpsCount();
  const std::int32_t gln = store.GlonassCount();
  store.LoadEppFile(path.c_str(), 0);
  // A second load of the same file adds no GPS record. GLONASS records are
  // dated by the GPS record read before them, and in the second load that
  // can be another one than in the first (the first load may date a record
  // met before every GPS record by the file's last one when it is read
  // again for its UTC offset), so a GLONASS record can come back dated a
  // day or a week apart and be stored again; the count never falls.
  if (store.GpsCount() != gps || store.GlonassCount() < gln) __builtin_trap();

  std::int32_t count = -1;
  double first = 0.0;
  double last = 0.0;
  store.GetGpsTimeSpan(&count, &first, &last);
  if (count != gps) __builtin_trap();
  // Every record is found at its own reference time (distance 0).
  for (const GpsEphNode* n = store.GpsList(); n != nullptr; n = n->next) {
    if (store.FindGpsEph(n->prn, n->ref_time, -1) == nullptr) __builtin_trap();
    store.FindGpsEph(n->prn, n->record.toe, n->record.week);
  }
  for (const GlnEphNode* n = store.GlonassList(); n != nullptr; n = n->next)
    if (store.FindGlnEph(n->prn, n->ref_time, -1) == nullptr) __builtin_trap();
  for (std::int32_t prn = -1; prn <= kPrnSlots; ++prn) {
    store.FindGpsEph(prn, 345600.0, 2449);
    store.FindGlnEph(prn, 345600.0, -1);
  }

  std::int32_t prns[kPrnSlots];
  store.ListPrns(&count, prns, kPrnSlots);
  if (count < 0 || count > kPrnSlots) __builtin_trap();
  store.ReportGpsEph();
  store.LoadStationEpp(path.c_str(), nullptr);
  return 0;
}

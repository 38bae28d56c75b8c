// RVX raw observation files: the input is one file of either generation.
// It is opened with a scan and read forward, backwards, by epoch and by
// step, the ionospheric corrections are computed and looked up; then it is
// opened again without a scan and read to its end.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_files.h"
#include "gnss/rvx/rvx_class.h"

namespace {

void ReadScanned(RvxClass* r) {
  // Forward over the whole file; every read delivers, refuses or ends.
  while (r->ReadEpoch() != -1) {
  }
  r->GoToEnd();
  // Backwards only over an index (without one every call refuses).
  if (r->index_present != 0) {
    while (r->ReadPrevEpoch() != -1) {
    }
  }
  const int n = r->epoch_count;
  RvxPositionRecord record;
  RvxChannel channels[kMaxChannels];
  for (int i : {n / 2, n, 0, n - 1, n + 1, -1}) {
    if (r->GoToEpoch(i, 0) == 0) {
      r->ReadEpoch(&record, channels);
      r->FindChannel(static_cast<int>(channels[0].prn), &record, channels);
    }
  }
  r->GoToEpoch(n / 2, 0);
  r->StepForward();
  r->StepBack();
  r->StepBack();
  r->ReadPrevEpoch(&record, channels);
  r->Rewind();
  r->ReadEpoch();
  r->IsKinematic();
  r->IsPositionValid();
  r->GetChannel(static_cast<int>(r->channels[0].prn), nullptr, nullptr);
}

void Ionosphere(RvxClass* r) {
  if (r->ComputeIonoCorrections(180.0, 200.0, 1, 2.0) != 0) return;
  const int n = r->epoch_count;
  for (int i = 0; i < n && i < 64; ++i) {
    const auto ms = static_cast<std::uint32_t>(r->index[static_cast<std::size_t>(i)].rcv_time_ms);
    for (int prn = 1; prn <= kMaxPrn; prn += 7) {
      r->GetIonoCorrection(prn, ms, 0, kIonoModeLevelled);
      r->GetIonoCorrection(prn, ms, 1, kIonoModeRaw);
      r->GetIonoCorrection(prn, ms + 1, 0, 3);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("station.rvx", data, size);
  {
    auto r = std::make_unique<RvxClass>();
    if (r->Open(path.c_str(), 1, 0, kRvxModeRead, 0) == 0) {
      ReadScanned(r.get());
      Ionosphere(r.get());
    }
    r->Close();
  }
  {
    auto r = std::make_unique<RvxClass>();
    if (r->Open(path.c_str(), 0, 4096, kRvxModeRead, 0) == 0) {
      while (r->ReadEpoch() != -1) {
      }
      r->Rewind();
      r->GoToEnd();
      r->ReadPrevEpoch();
      r->StepForward();
    }
  }
  return 0;
}

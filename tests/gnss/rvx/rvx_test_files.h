// Test fixtures: RVX files written through the independent RVX writer into
// temporary files, and small builders of well-formed epochs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/temp_file.h"
#include "tools/rvx_writer/rvx_writer.h"

namespace rvx_test {

// A temporary file holding `bytes`; removed when the object goes.
class RvxFixtureFile {
 public:
  explicit RvxFixtureFile(const std::vector<std::uint8_t>& bytes) {
    ok_ = file_.Create("rvx_test_", ".rvx") && SaveRvxBytes(file_.Path(), bytes);
  }
  RvxFixtureFile(const RvxWriterHeader& header, const std::vector<RvxWriterEpoch>& epochs,
                 std::vector<std::size_t>* offsets = nullptr)
      : RvxFixtureFile(EncodeRvxFile(header, epochs, offsets)) {}
  RvxFixtureFile(const RvxFixtureFile&) = delete;
  RvxFixtureFile& operator=(const RvxFixtureFile&) = delete;

  bool ok() const { return ok_; }
  const char* path() const { return file_.Path().c_str(); }

 private:
  platform::TempFile file_;  // removed with the object
  bool ok_ = false;
};

inline RvxWriterHeader Header(RvxGeneration generation, std::int32_t receiver_type = 3) {
  RvxWriterHeader h;
  h.generation = generation;
  h.receiverType = receiver_type;
  h.receiverName = "TEST RX";
  return h;
}

// A channel with L1 (and, for new-format second blocks, L2) observations
// whose values are distinct per PRN and epoch time.
inline RvxWriterChannel Channel(int prn, double t, double lock_seconds = 100.0) {
  RvxWriterChannel c;
  c.prn = prn;
  SetRvxL1(c, 2.0e7 + prn * 1000.0 + t, 1.0e8 + prn * 10.0 + t, -1000.0 - prn, lock_seconds, 45.0);
  SetRvxL2(c, 2.0e7 + prn * 1000.0 + t + 1.0, 2.0e7 + prn * 1000.0 + t + 2.0,
           7.8e7 + prn * 10.0 + t, lock_seconds, 40.0);
  c.lockSeconds = RvxLockByte(lock_seconds);
  return c;
}

// A sound epoch at time t (seconds of week) with the given PRNs.
inline RvxWriterEpoch Epoch(double t, const std::vector<int>& prns, bool second_blocks = true) {
  RvxWriterEpoch e;
  e.flags = kRvxPositionValid;
  e.latitude = 60.25;
  e.longitude = 24.75;
  e.height = 30.5f;
  e.rawRcvTime = t;
  e.rcvTime = t;
  e.correctedTime = t - 1.0e-4;
  e.clockOffset = 29.9792458;  // m, 100 ns
  e.secondBlocks = second_blocks;
  for (int p : prns) e.channels.push_back(Channel(p, t));
  return e;
}

// n sound epochs from t0 at `step` seconds (folded into the week), PRNs 3 and 17.
inline std::vector<RvxWriterEpoch> Epochs(int n, double t0, double step) {
  std::vector<RvxWriterEpoch> v;
  for (int i = 0; i < n; ++i) {
    double t = t0 + i * step;
    if (t >= 604800.0) t -= 604800.0;
    v.push_back(Epoch(t, {3, 17}));
  }
  return v;
}

}  // namespace rvx_test

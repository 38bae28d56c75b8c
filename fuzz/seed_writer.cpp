// Writes the binary seeds of the fuzz corpus: small RVX files of both
// generations (sound ones, one with a refused record and a gap in it, two
// with values that are not numbers) and NADCON grid pairs in the layout the
// nadcon_grid target reads (.las, "#LOS#", .los).
//
//   fuzz_seed_writer <corpus folder>     (writes into <folder>/rvx, /nadcon_grid)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/gnss/datum/datum_fixture.h"
#include "tests/gnss/rvx/rvx_test_files.h"
#include "tools/rvx_writer/rvx_writer.h"

namespace {

using rvx_test::Epoch;
using rvx_test::Header;

bool WriteRvxSeeds(const std::filesystem::path& folder) {
  const std::vector<int> prns = {3, 17, 22, 5};
  bool ok = true;

  // New generation with L2 blocks: six epochs at 1 s.
  std::vector<RvxWriterEpoch> epochs;
  for (int i = 0; i < 6; ++i) epochs.push_back(Epoch(345600.0 + i, prns));
  ok = WriteRvxFile((folder / "new_l2.rvx").string(), Header(RvxGeneration::kNew), epochs) && ok;

  // New generation, L1 only, kinematic, with a corrupted record, a gap of
  // 130 s over the week's end and a clock-in-metres receiver type.
  epochs.clear();
  for (int i = 0; i < 5; ++i) {
    double t = 604790.0 + (i < 3 ? i * 2.0 : 130.0 + i * 2.0);
    if (t >= 604800.0) t -= 604800.0;  // over the week's end
    RvxWriterEpoch e = Epoch(t, {7, 9, 35}, false);
    e.flags |= kRvxKinematic;
    if (i == 2) e.faults.checksumDelta = 1;
    epochs.push_back(e);
  }
  ok =
      WriteRvxFile((folder / "new_gap.rvx").string(), Header(RvxGeneration::kNew, 8), epochs) && ok;

  // Old generation: four epochs at 5 s.
  epochs.clear();
  for (int i = 0; i < 4; ++i) epochs.push_back(Epoch(1000.0 + i * 5.0, prns, false));
  ok = WriteRvxFile((folder / "old.rvx").string(), Header(RvxGeneration::kOld), epochs) && ok;

  // Values that are not numbers, with sound checksums (a mutation alone
  // rarely makes one): NaN and infinite observables and time words in both
  // generations, in index, interval and ionosphere arcs.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const RvxGeneration g : {RvxGeneration::kNew, RvxGeneration::kOld}) {
    const bool blocks = g == RvxGeneration::kNew;
    epochs.clear();
    for (int i = 0; i < 6; ++i) {
      RvxWriterEpoch e = Epoch(2000.0 + i, prns, blocks);
      RvxWriterChannel& ch = e.channels[static_cast<std::size_t>(i % 4)];
      const double v = i % 2 == 0 ? kNaN : (i % 3 == 0 ? -kInf : kInf);
      ch.code = ch.phase = ch.doppler = ch.p1 = ch.p2 = ch.l2Phase = v;
      if (i == 2) e.correctedTime = e.clockOffset = kInf;
      if (i == 4) e.rawRcvTime = e.rcvTime = kNaN;
      if (i == 5) e.rcvTime = -kInf;
      epochs.push_back(e);
    }
    const char* name = blocks ? "new_nonfinite.rvx" : "old_nonfinite.rvx";
    ok = WriteRvxFile((folder / name).string(), Header(g), epochs) && ok;
  }
  return ok;
}

// A grid whose shifts change by row and column around `base` arc-seconds.
std::vector<std::uint8_t> Grid(std::int32_t columns, std::int32_t rows, float min_lon,
                               float lon_spacing, float min_lat, float lat_spacing, float base) {
  return datum_test::MakeGrid(
      {columns, rows, min_lon, lon_spacing, min_lat, lat_spacing}, [base](int r, int c) {
        return base + 0.01f * static_cast<float>(r) - 0.02f * static_cast<float>(c);
      });
}

bool WritePair(const std::filesystem::path& path, const std::vector<std::uint8_t>& las,
               const std::vector<std::uint8_t>& los) {
  std::vector<std::uint8_t> bytes = las;
  const char marker[] = "#LOS#";
  bytes.insert(bytes.end(), marker, marker + 5);
  bytes.insert(bytes.end(), los.begin(), los.end());
  return SaveRvxBytes(path.string(), bytes);
}

bool WriteNadconSeeds(const std::filesystem::path& folder) {
  bool ok = WritePair(folder / "grid_3x3", Grid(3, 3, -100.0f, 0.25f, 40.0f, 0.25f, 0.3f),
                      Grid(3, 3, -100.0f, 0.25f, 40.0f, 0.25f, -1.2f));
  // 30 columns: the header takes less than one record.
  ok = WritePair(folder / "grid_30x2", Grid(30, 2, -80.5f, 0.125f, 30.0f, 0.5f, 0.1f),
                 Grid(30, 2, -80.5f, 0.125f, 30.0f, 0.5f, 2.0f)) &&
       ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(corpus / "rvx", ec);
  std::filesystem::create_directories(corpus / "nadcon_grid", ec);
  if (!WriteRvxSeeds(corpus / "rvx") || !WriteNadconSeeds(corpus / "nadcon_grid")) {
    std::fprintf(stderr, "%s: cannot write the seeds into %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}

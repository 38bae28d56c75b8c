// The relative ionospheric model on real receivers through the exports:
// DELF-ZEGV (35 km, 24 hours at 30 s, GPS and GLONASS, some GLONASS
// satellites without L2 for whole passes), KAR on, forward and reverse,
// with the remote processed as the static station it is and as a
// kinematic one (a copy of its file with every epoch flagged kinematic,
// written with the RVX writer). Base satellites change many times a day;
// every converted ambiguity must carry its correction to the new base. A
// wrong fix is a fixed epoch more than 10 cm horizontally from the
// published position; none may occur. The kinematic forward run meets a
// 2-cycle L1 slip of GLONASS PRN 42 at 517830 s that no kinematic test sees
// (the satellite has no L2 at ZEGV, its lock time runs on, the file's
// Doppler follows the carrier); the satellite must be freed there rather
// than pull the fix by 13-14 cm. Per run the fixed share, the fixed epochs'
// RMS and the wrong fixes are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "gnss/core/last_error.h"
#include "gnss/math/geodesy.h"
#include "gnss/rvx/rvx_class.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/engine/session/rvx_rewrite.h"
#include "tests/support/data_skip.h"
#include "tests/support/real_config.h"
#include "tests/support/temp_dir.h"
#include "tools/rvx_writer/rvx_writer.h"

namespace {

constexpr double kWgs84A = 6378137.0;          // m
constexpr double kWgs84B = 6356752.314245179;  // m
constexpr double kWrongFix = 0.10;             // m, horizontal
constexpr const char kKarLines[] = "KAR_CUBE = 0.8 1.6\nKAR_STATIC = ON\n";
// Copies the RVX file `from` to `to` (new generation) with every epoch
// flagged kinematic. "" or the reason of the failure.
std::string KinematicCopy(const std::string& from, const std::string& to) {
  rvx_rewrite::RvxContent content;
  std::string error;
  if (!rvx_rewrite::ReadRvxContent(from, &content, &error)) return error;
  if (content.epochs.empty()) return "no epochs in " + from;
  RvxWriter writer;
  if (!writer.Open(to, content.header)) return "cannot write " + to;
  for (RvxWriterEpoch& e : content.epochs) {
    e.flags = static_cast<std::uint16_t>(e.flags | kRvxKinematic);
    if (!writer.WriteEpoch(e)) return "cannot write " + to;
  }
  return writer.Close() ? "" : "cannot write " + to;
}

// Epochs of `copy` that differ from those of `original` in anything but
// the kinematic flag (observations compared exactly), and those not
// flagged kinematic; -1 when a file cannot be read.
int CopyDifferences(const std::string& original, const std::string& copy) {
  RvxClass a, b;
  if (a.Open(original.c_str(), 1, 65536, kRvxModeRead, 0) != 0 ||
      b.Open(copy.c_str(), 1, 65536, kRvxModeRead, 0) != 0)
    return -1;
  RvxPositionRecord ra, rb;
  RvxChannel ca[24], cb[24];
  int differences = 0;
  for (;;) {
    const int end = a.ReadEpoch(&ra, ca);
    if (end != b.ReadEpoch(&rb, cb)) return differences + 1;
    if (end == -1) return differences;
    bool same = (rb.flags & kRvxKinematic) != 0 && ra.RcvTime == rb.RcvTime &&
                ra.channel_count == rb.channel_count;
    for (int i = 0; same && i < ra.channel_count && i < 24; ++i)
      same = ca[i].prn == cb[i].prn && ca[i].flags == cb[i].flags && ca[i].code == cb[i].code &&
             ca[i].phase == cb[i].phase && ca[i].doppler == cb[i].doppler &&
             ca[i].p2_code == cb[i].p2_code && ca[i].l2_phase == cb[i].l2_phase &&
             ca[i].lock_time == cb[i].lock_time && ca[i].l2_lock_time == cb[i].l2_lock_time;
    if (!same) ++differences;
  }
}

// What one run gave: per solved epoch whether it was fixed and the
// remote's position.
struct Solved {
  bool fixed = false;
  double ecef[3] = {};
};
struct Outcome {
  std::int32_t end = 0;
  std::string error;
  std::map<long, Solved> epochs;  // by whole second: the last solution of each epoch (a restore
                                  // processes epochs again, the fixed solution replacing the
                                  // float one)
};

Outcome Process(const std::string& cfgText) {
  Outcome out;
  test_support::TempDir dir("talvo_real_iono");
  talvo_config_struct config{};
  real_test::FillHostConfig(config, cfgText.c_str(), dir.File("run"));
  platform::SetSleepHook([](std::uint32_t) {});
  const ExportWorkers& workers = LibraryExportWorkers();
  out.end = ExportInitialize(workers, &config);
  talvo_solution_struct solution{};
  while (out.end == 0) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    if (code < 0) out.end = code;
    if (code == TALVO_OK || code == TALVO_RESET_SOLUTION)
      out.epochs[std::lround(solution.epochTime)] = {
          solution.fixed != 0,
          {solution.remoteEcef[0], solution.remoteEcef[1], solution.remoteEcef[2]}};
  }
  out.error = GetLastErrorText();
  ExportClose(workers);
  platform::SetSleepHook(nullptr);
  return out;
}

TEST(RealRelativeIono, DelfZegvStaticAndKinematicNoWrongFix) {
  const std::string folder = real_test::RealFolder();
  if (!std::filesystem::exists(folder + "/nl_zegv.rvx"))
    GTEST_SKIP() << test_support::MissingDataText(folder + "/nl_zegv.rvx");
  test_support::TempDir dir("talvo_real_kin");
  const std::string kinematic = dir.File("nl_zegv_kin.rvx");
  ASSERT_EQ(KinematicCopy(folder + "/nl_zegv.rvx", kinematic), "");
  ASSERT_EQ(CopyDifferences(folder + "/nl_zegv.rvx", kinematic), 0);
  const std::string staticCfg = real_test::DelfZegvCfg();
  std::string kinematicCfg = staticCfg;
  const std::string remote = folder + "/nl_zegv.rvx";
  kinematicCfg.replace(kinematicCfg.find(remote), remote.size(), kinematic);

  double lat = 0.0, lon = 0.0, h = 0.0;
  EcefToGeodetic(real_test::kZegv[0], real_test::kZegv[1], real_test::kZegv[2], kWgs84A, kWgs84B,
                 &lat, &lon, &h);
  for (const bool moving : {false, true}) {
    for (const bool reverse : {false, true}) {
      const char* name = moving ? (reverse ? "kinematic reverse" : "kinematic forward")
                                : (reverse ? "static reverse" : "static forward");
      SCOPED_TRACE(name);
      const Outcome run = Process((moving ? kinematicCfg : staticCfg) + kKarLines +
                                  (reverse ? "PROCESS_DIR = REVERSE\n" : ""));
      EXPECT_EQ(run.end, TALVO_END_OF_FILE) << run.error;
      int fixed = 0, wrong = 0;
      double h2 = 0.0, v2 = 0.0, worst = 0.0;
      std::string wrongTimes;
      std::vector<long> wrongAt;
      for (const auto& [t, e] : run.epochs) {
        if (!e.fixed) continue;
        const double d[3] = {e.ecef[0] - real_test::kZegv[0], e.ecef[1] - real_test::kZegv[1],
                             e.ecef[2] - real_test::kZegv[2]};
        double enu[3] = {};
        EcefToLocal(d, enu, lat, lon);
        const double horizontal = std::hypot(enu[0], enu[1]);
        ++fixed;
        h2 += horizontal * horizontal;
        v2 += enu[2] * enu[2];
        worst = std::max(worst, horizontal);
        if (horizontal > kWrongFix) {
          wrongAt.push_back(t);
          if (++wrong <= 20) wrongTimes += " " + std::to_string(t);
        }
      }
      const int solved = static_cast<int>(run.epochs.size());
      std::printf(
          "[ real iono ] DELF-ZEGV %s: %d epochs solved, %d fixed (%.1f %%); fixed RMS %.4f m "
          "horizontal, %.4f m vertical, worst %.3f m horizontal; %d fixed epochs more than "
          "10 cm off%s\n",
          name, solved, fixed, solved > 0 ? 100.0 * fixed / solved : 0.0,
          fixed > 0 ? std::sqrt(h2 / fixed) : 0.0, fixed > 0 ? std::sqrt(v2 / fixed) : 0.0, worst,
          wrong, wrongTimes.c_str());
      EXPECT_GT(solved, 2800);
      EXPECT_GT(fixed, 0);
      EXPECT_EQ(wrongAt, std::vector<long>{});
    }
  }
}

}  // namespace

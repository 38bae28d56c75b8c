// The KAR backward restore beside a legacy float run through the export
// workers (KAR word 0; the attempt started at the first epoch and the
// driver called after every epoch, in KAR control's order) on the seed
// table's sets: a remote at rest 3.17 km from the master, 8 GPS and 6
// GLONASS satellites, code 0.3 m, carrier 2 mm, 1 s epochs. Every epoch
// is buffered (the buffer interval is the data interval), so record k is
// the epoch k s after the first, and the restore, which re-reads from a
// record's file positions, lands on the epoch after it.
//
// The walks restore directly, with the truth's integers as the best
// candidate (the simulator's DD integers, negated as the search holds
// them); the driver's own restore runs on both frequencies, where its
// first search comes at 160 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/kar/kar_driver.h"
#include "legacy/kar/otf_restore.h"
#include "legacy/kar/otf_search.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/filter/message_capture.h"
#include "tests/legacy/kar/kar_drive_fixture.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tools/simulator/sim_truth.h"

namespace {

constexpr double kWalkSeconds = 60.0;  // s of buffered epochs of the walks: records 0-60
constexpr std::int32_t kMinSats = 5;   // the driver's minsats
constexpr double kDualSearch =
    160.0;  // s: the first dual-frequency search (kar_driver_dual_sim_test)
constexpr std::int32_t kDual = 1;
constexpr const char* kRestoringHead = "  Restoring KAR using PRNs: ";
// m, 3D: one epoch with fixed integers. Each double difference of 2 mm
// carriers has 4 mm of noise; with 7 of them and a PDOP of about 2 the
// position scatters by about 5 mm.
constexpr double kOneEpochFixed = 0.01;
// m, 3D, after 20 more fixed epochs of the remote at rest.
constexpr double kSettled = 0.005;

// The truth epoch (epochs after the simulator's first) of an epoch time.
std::int64_t TruthEpoch(const sim::SimTruth& truth, double t) {
  return (std::llround(t * 1000.0) - std::llround(truth.first_epoch.sow * 1000.0)) /
         truth.interval_ms;
}

std::int32_t Base(const otf_epoch_rec& rec) { return rec.sats[0].prn; }

// The GPS satellites after the record's base, in its order.
std::vector<std::int32_t> GpsAfterBase(const otf_epoch_rec& rec) {
  std::vector<std::int32_t> prns;
  for (int k = 1; k < rec.num_sats; ++k) {
    if (rec.sats[k].prn <= kMaxGpsPrn) prns.push_back(rec.sats[k].prn);
  }
  return prns;
}

// "  Restoring KAR using PRNs: " with the base and the PRNs, ", " between.
std::string RestoringLine(std::int32_t base, const std::vector<std::int32_t>& prns) {
  std::string line = kRestoringHead + std::to_string(base);
  for (std::int32_t prn : prns) line += ", " + std::to_string(prn);
  return line;
}

class OtfRestoreRun : public ::testing::Test {
 protected:
  LegacyContext& C() { return TheLegacyLibrary().context; }
  otf_epoch_rec* Records() { return C().kar_store.records.get(); }
  otf_epoch_rec& Newest() { return Records()[C().kar_buffer.count - 1]; }
  double Since(double t) const { return std::fabs(t - first_); }

  void TearDown() override {
    if (started_) {
      EXPECT_EQ(ExportClose(LibraryExportWorkers()), 0);
    }
  }

  // Starts the seed's run and drives it, the attempt buffering every
  // epoch, until `seconds` s after the first epoch (the driver not yet
  // called on it when `before_driver`).
  void Buffer(int seed, const std::string& extra, std::uint32_t mode, double seconds,
              bool before_driver = false) {
    otf_sim::MakeSeedFloatRun(seed, "KAR_CUBE = 0.8 1.6\n" + extra, "restore", &run_, mode);
    if (HasFatalFailure()) return;
    dual_ = mode == TALVO_MODE_DF_CARRIER ? kDual : 0;
    const ExportWorkers& workers = LibraryExportWorkers();
    ASSERT_EQ(ExportInitialize(workers, &run_.config), 0) << GetLastErrorText();
    started_ = true;
    capture_ = std::make_unique<legacy_test::MessageCapture>(C());
    for (;;) {
      Next();
      if (HasFatalFailure()) return;
      if (first_ < 0.0) {
        first_ = C().lists.epoch_time;
        ASSERT_EQ(Init_rtp_otf(C(), dual_), kInitOtfAccepted) << GetLastErrorText();
      }
      const bool last = Since(C().lists.epoch_time) >= seconds;
      if (last && before_driver) return;
      const std::int32_t r = kar_driver(C(), dual_);
      ASSERT_TRUE(r == kKarNotSearched || r == kKarMoreTime) << r << ": " << GetLastErrorText();
      if (last) return;
    }
  }

  // The solution structure stays the engine's current one after the epoch
  // (the driver's write_solution fills it).
  void Next() {
    solution_ = talvo_solution_struct{};
    solution_.size = TALVO_SOLUTION_STRUCT_SIZE;
    const std::int32_t code = ExportNextEpoch(LibraryExportWorkers(), &solution_);
    ASSERT_GE(code, 0) << GetLastErrorText();
  }

  // The remote's raw epoch at byte `offset` rewritten with its time moved
  // 5000 s on: the master then reads to its end without meeting it, so a
  // restore that reads that epoch again fails.
  void MoveRemoteEpochOn(std::int64_t offset) {
    const std::string path = run_.set.result.files.rvx[1];
    // A new-format record: 16 header bytes (checksum at 6, the byte sum of
    // bytes 8 to the end), then the position block with the raw receiver
    // time at 24, the time tag at 32, the corrected time at 40 and the
    // millisecond word at 48.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::uint8_t head[16];
    ASSERT_EQ(fseeko(f, offset, SEEK_SET), 0);
    ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    const std::size_t length = static_cast<std::size_t>(head[4] | (head[5] << 8));
    std::vector<std::uint8_t> record(length);
    ASSERT_EQ(fseeko(f, offset, SEEK_SET), 0);
    ASSERT_EQ(std::fread(record.data(), 1, length, f), length);
    for (std::size_t at : {16u + 24u, 16u + 32u, 16u + 40u}) {
      double v = 0.0;
      std::memcpy(&v, &record[at], sizeof v);
      v += 5000.0;
      std::memcpy(&record[at], &v, sizeof v);
    }
    std::int32_t ms = 0;
    std::memcpy(&ms, &record[16 + 48], sizeof ms);
    ms += 5000000;
    std::memcpy(&record[16 + 48], &ms, sizeof ms);
    std::uint32_t sum = 0;
    for (std::size_t i = 8; i < length; ++i) sum += record[i];
    record[6] = static_cast<std::uint8_t>(sum & 0xFF);
    record[7] = static_cast<std::uint8_t>((sum >> 8) & 0xFF);
    ASSERT_EQ(fseeko(f, offset, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(record.data(), 1, length, f), length);
    ASSERT_EQ(std::fclose(f), 0);
  }

  // The largest correlation coefficient between a position state (0-2) and
  // an ambiguity state (7 on) of the current covariance.
  double PositionAmbiguityCorrelation() {
    double** P = C().matrices.P_post.get();
    const int n = std::clamp(C().filter.num_states, 0, kMaxStates);
    double worst = 0.0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 7; j < n; ++j) {
        worst = std::max(worst, std::fabs(P[i][j]) / std::sqrt(P[i][i] * P[j][j]));
      }
    }
    return worst;
  }

  // The best candidate of a search on the newest record: its position and
  // the truth's integers of its GPS satellites after the base, which
  // become the searched, listed and updated PRNs. Those PRNs.
  std::vector<std::int32_t> TruthBest() {
    LegacyContext& c = C();
    const otf_epoch_rec& R = Newest();
    const std::vector<std::int32_t> prns = GpsAfterBase(R);
    const std::vector<std::int32_t> n = otf_sim::Truth(run_.set.result.truth, Base(R), prns,
                                                       TruthEpoch(run_.set.result.truth, R.time));
    qs_intersection& best = c.tables.qs_table[0];
    best = qs_intersection{};
    std::copy(R.remote_pos, R.remote_pos + 3, best.pos);
    const auto count = static_cast<std::int32_t>(prns.size());
    for (std::int32_t j = 0; j < count; ++j) {
      best.amb[j] = n[static_cast<std::size_t>(j)];
      c.otf.listed[j] = prns[static_cast<std::size_t>(j)];
      c.otf.searched[j] = prns[static_cast<std::size_t>(j)];
    }
    c.otf.listed_count = count;
    c.otf.searched_count = count;
    c.otf.update_count = count;
    c.otf.base_prn = Base(R);
    c.tables.qs_count = 1;
    return prns;
  }

  // The restored satellites carry the truth's integers, fixed.
  void ExpectTruthLoaded(const std::vector<std::int32_t>& prns) {
    LegacyContext& c = C();
    const std::uint32_t base = c.lists.dd_prn_list[0];
    const std::vector<std::int32_t> n =
        otf_sim::Truth(run_.set.result.truth, static_cast<std::int32_t>(base), prns,
                       TruthEpoch(run_.set.result.truth, c.lists.epoch_time));
    for (std::size_t i = 0; i < prns.size(); ++i) {
      const channel_rec& ch = c.tables.channels[static_cast<std::uint32_t>(prns[i])];
      // Held with 1.0e-7 m^2, the filter's updates move it by micrometres.
      EXPECT_NEAR(ch.float_amb / kDdL1Wavelength, n[i], 0.001) << prns[i];  // cycles
      EXPECT_EQ(ch.status, 0) << prns[i];
    }
    EXPECT_EQ(c.lists.not_fixed, 0);
  }

  // 3D distance (m) of the remote position from the truth's antenna point.
  double RemoteError() {
    const sim::Vec3 arp = run_.set.result.truth.stations[1].arp_ecef;
    const double* p = C().remote.pos;
    return std::hypot(p[0] - arp.x, p[1] - arp.y, p[2] - arp.z);
  }

  otf_sim::SeedFloatRun run_;
  talvo_solution_struct solution_{};
  std::unique_ptr<legacy_test::MessageCapture> capture_;
  double first_ = -1.0;
  std::int32_t dual_ = 0;
  bool started_ = false;
};

// The walk back from the newest record (60) on buffers edited as the
// cases say: where it stops, the satellites it keeps, and after the
// restore the epoch (the one after the earliest record accepted), the
// truth's integers loaded and the remote within a few millimetres of the
// truth (one epoch of 2 mm carriers with fixed integers).
TEST_F(OtfRestoreRun, WalksBack) {
  // Raises the L1 slip words of `prns` in records 0..last, as a slip
  // between record last and last + 1 leaves them.
  auto slip = [](otf_epoch_rec* records, int last, const std::vector<std::int32_t>& prns) {
    for (int i = 0; i <= last; ++i) {
      for (int k = 1; k < records[i].num_sats; ++k) {
        if (std::find(prns.begin(), prns.end(), records[i].sats[k].prn) != prns.end()) {
          ++records[i].sats[k].slip_count;
        }
      }
    }
  };
  struct Case {
    const char* name;
    // Edits the buffer and the settings; the newest record's GPS PRNs
    // after its base given. The PRNs that drop out.
    std::function<std::vector<std::int32_t>(LegacyContext&, otf_epoch_rec*,
                                            const std::vector<std::int32_t>&)>
        edit;
    std::int32_t maxback;
    int earliest;  // record reached
  };
  const std::vector<Case> cases = {
      {"every record", [](auto&, auto*, const auto&) { return std::vector<std::int32_t>{}; }, 0, 0},
      {"maxback 3 accepts two",
       [](auto&, auto*, const auto&) { return std::vector<std::int32_t>{}; }, 3, 59},
      {"another base at record 20",
       [](LegacyContext&, otf_epoch_rec* r, const std::vector<std::int32_t>& prns) {
         EXPECT_EQ(set_otf_base(&r[20], prns[0]), 0);
         return std::vector<std::int32_t>{};
       },
       0, 21},
      {"one satellite slipped after record 30",
       [slip](LegacyContext&, otf_epoch_rec* r, const std::vector<std::int32_t>& prns) {
         slip(r, 30, {prns[2]});
         return std::vector<std::int32_t>{prns[2]};
       },
       0, 0},
      // Without the ionosphere-free model only the L1 slip words count.
      {"an L2 slip alone after record 30",
       [](LegacyContext&, otf_epoch_rec* r, const std::vector<std::int32_t>& prns) {
         for (int i = 0; i <= 30; ++i) {
           for (int k = 1; k < r[i].num_sats; ++k) {
             if (r[i].sats[k].prn == prns[1]) ++r[i].sats[k].l2_slip_count;
           }
         }
         return std::vector<std::int32_t>{};
       },
       0, 0},
      // 3 of 7 left: fewer than minsats - 1.
      {"four satellites slipped after record 30",
       [slip](LegacyContext&, otf_epoch_rec* r, const std::vector<std::int32_t>& prns) {
         slip(r, 30, {prns[0], prns[1], prns[2], prns[3]});
         return std::vector<std::int32_t>{};
       },
       0, 31},
      {"ISSUE_KAR_DOP, automatic KAR",
       [](LegacyContext& c, otf_epoch_rec* r, const std::vector<std::int32_t>&) {
         c.settings.kar_mode = 2;
         c.settings.issue_kar_dop = {1, 5.0};
         r[40].dd_dop = 5.5;
         return std::vector<std::int32_t>{};
       },
       0, 41},
      {"ISSUE_KAR_DOP, KAR on request",
       [](LegacyContext& c, otf_epoch_rec* r, const std::vector<std::int32_t>&) {
         c.settings.kar_mode = 3;
         c.settings.issue_kar_dop = {1, 5.0};
         r[40].dd_dop = 5.5;
         return std::vector<std::int32_t>{};
       },
       0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Buffer(1, "", TALVO_MODE_SF_CARRIER, kWalkSeconds);
    if (HasFatalFailure()) return;
    LegacyContext& c = C();
    ASSERT_EQ(c.kar_buffer.count, 62);
    const std::vector<std::int32_t> prns = TruthBest();
    ASSERT_EQ(prns.size(), 7u);
    const std::vector<std::int32_t> dropped = k.edit(c, Records(), prns);
    const double at = Records()[k.earliest].time;
    const std::int32_t base = Base(Newest());
    capture_->Clear();
    ASSERT_EQ(restore_otf(c, 7, prns.data(), &c.tables.qs_table[0], 0, kMinSats, k.maxback),
              kRestoreDone)
        << GetLastErrorText();
    EXPECT_EQ(c.lists.epoch_time, at + 1.0);
    std::vector<std::int32_t> kept;
    for (std::int32_t prn : prns) {
      if (std::find(dropped.begin(), dropped.end(), prn) == dropped.end()) kept.push_back(prn);
    }
    EXPECT_EQ(capture_->Count(RestoringLine(base, kept)), 1);
    EXPECT_EQ(c.lists.dd_prn_list[0], static_cast<std::uint32_t>(base));
    ExpectTruthLoaded(kept);
    EXPECT_LE(RemoteError(), kOneEpochFixed);
    EXPECT_EQ(c.tables.qs_table[0].pos[0],
              Records()[k.earliest].remote_pos[0] + Records()[k.earliest].remote_vel[0]);
    // The run goes on from the restored epoch (KAR control is not this
    // test's: the epoch step calls it only with KAR on).
    c.settings.kar_mode = 0;
    Next();
    EXPECT_EQ(c.lists.epoch_time, at + 2.0);
    EXPECT_EQ(ExportClose(LibraryExportWorkers()), 0);
    started_ = false;
    first_ = -1.0;
    capture_.reset();
  }
}

// With the relative ionosphere engaged, a satellite left out of the
// restore (it slipped after record 30) starts anew at the restored epoch:
// the reference its channel holds was taken after that slip, here 5 L1
// and 3 L2 cycles on, and corrects no earlier carriers. Otherwise its
// correction would come back as the slip's geometry-free jump,
// 1.546 x (5 x 0.1903 - 3 x 0.2442) = 0.34 m. The simulated sky's 2 mm
// carriers leave about 1.2 cm (1 sigma) of noise on a correction: 0.1 m
// lies clear of both.
TEST_F(OtfRestoreRun, SatelliteLeftOutKeepsNoLaterIonosphereReference) {
  Buffer(1, "DUAL_FREQUENCY = ON ON RELATIVE\nIONO_DIST = 1000\n", TALVO_MODE_DF_CARRIER,
         kWalkSeconds);
  if (HasFatalFailure()) return;
  LegacyContext& c = C();
  ASSERT_EQ(c.run.rel_iono_engaged, 1);
  const std::vector<std::int32_t> prns = TruthBest();
  ASSERT_EQ(prns.size(), 7u);
  const auto out = static_cast<std::uint32_t>(prns[2]);
  for (int i = 0; i <= 30; ++i) {
    for (int k = 1; k < Records()[i].num_sats; ++k) {
      if (Records()[i].sats[k].prn == prns[2]) ++Records()[i].sats[k].slip_count;
    }
  }
  c.tables.channels[out].dd_phase_ref += 5.0;
  c.tables.channels[out].dd_l2_phase_ref += 3.0;
  ASSERT_EQ(restore_otf(c, 7, prns.data(), &c.tables.qs_table[0], 0, kMinSats, 0), kRestoreDone)
      << GetLastErrorText();
  // The epoch step ends the restored epoch.
  end_epoch_state(c);
  c.settings.kar_mode = 0;
  for (int k = 0; k < 3; ++k) {
    Next();
    if (HasFatalFailure()) return;
    for (int i = 1; i < c.lists.state_count; ++i) {
      const std::uint32_t prn = c.lists.dd_prn_list[i];
      EXPECT_LE(std::fabs(c.tables.channels[prn].rel_iono_corr), 0.1) << prn << " epoch " << k;
    }
  }
}

// A reverse run restores backwards too: the epoch read again lies before
// the restored record in time, and the run goes on reading backwards.
TEST_F(OtfRestoreRun, ReverseRunReadsBackwardsFromTheRestoredEpoch) {
  Buffer(2, "PROCESS_DIR = REVERSE\n", TALVO_MODE_SF_CARRIER, kWalkSeconds);
  if (HasFatalFailure()) return;
  LegacyContext& c = C();
  const std::vector<std::int32_t> prns = TruthBest();
  const double at = Records()[0].time;
  EXPECT_EQ(Newest().time, at - kWalkSeconds);
  ASSERT_EQ(restore_otf(c, static_cast<std::int32_t>(prns.size()), prns.data(),
                        &c.tables.qs_table[0], 0, kMinSats, 0),
            kRestoreDone)
      << GetLastErrorText();
  EXPECT_EQ(c.lists.epoch_time, at - 1.0);
  EXPECT_EQ(capture_->Count(RestoringLine(Base(Newest()), prns)), 1);
  ExpectTruthLoaded(prns);
  EXPECT_LE(RemoteError(), kOneEpochFixed);
  Next();
  EXPECT_EQ(c.lists.epoch_time, at - 2.0);
}

// Refusals before the files move: a solution satellite the newest record
// does not hold, and no earlier record that qualifies (the record before
// the newest on another base), which leaves the engine where it was.
TEST_F(OtfRestoreRun, RefusedBeforeMovingBack) {
  Buffer(1, "", TALVO_MODE_SF_CARRIER, 10.0);
  if (HasFatalFailure()) return;
  LegacyContext& c = C();
  std::vector<std::int32_t> prns = TruthBest();
  std::vector<std::int32_t> foreign = prns;
  foreign.back() = 31;  // not in view
  EXPECT_EQ(restore_otf(c, static_cast<std::int32_t>(foreign.size()), foreign.data(),
                        &c.tables.qs_table[0], 0, kMinSats, 0),
            kRestoreError);
  EXPECT_STREQ(GetLastErrorText(), "Error: Satellite mis-match in otf restore");

  ASSERT_EQ(set_otf_base(&Records()[c.kar_buffer.count - 2], prns[0]), 0);
  const double t = c.lists.epoch_time;
  std::int64_t master = 0, remote = 0, master_after = 0, remote_after = 0;
  tell_epoch_pos(c, &master, &remote);
  const double x = c.remote.pos[0];
  EXPECT_EQ(restore_otf(c, static_cast<std::int32_t>(prns.size()), prns.data(),
                        &c.tables.qs_table[0], 0, kMinSats, 0),
            kRestoreNotPossible);
  tell_epoch_pos(c, &master_after, &remote_after);
  EXPECT_EQ(master_after, master);
  EXPECT_EQ(remote_after, remote);
  EXPECT_EQ(c.lists.epoch_time, t);
  EXPECT_EQ(c.remote.pos[0], x);
  EXPECT_EQ(capture_->CountStarting(kRestoringHead), 0);
}

// The remote's raw file overwritten after buffering at the bytes of the
// epoch the restore reads again (the record after record 0), with that
// epoch's time moved 5000 s on: the master then reads to its end without
// meeting it. The newest epoch is read again, the driver applies the
// solution there and the run goes on.
TEST_F(OtfRestoreRun, OverwrittenRawFilePutsTheEngineBackAtTheNewestEpoch) {
  Buffer(1, "KAR_L2_NOISE = HIGH\n", TALVO_MODE_DF_CARRIER, kDualSearch, true);
  if (HasFatalFailure()) return;
  LegacyContext& c = C();
  ASSERT_EQ(c.run.scan_count, 0);  // read forward by byte offsets
  MoveRemoteEpochOn(Records()[0].remote_file_pos);
  if (HasFatalFailure()) return;
  const double t = c.lists.epoch_time;
  const double prev = c.lists.prev_epoch_time;
  capture_->Clear();
  ASSERT_EQ(kar_driver(c, kDual), kKarPassed) << GetLastErrorText();
  EXPECT_EQ(capture_->Count("Error: Pre-mature end of file in restore otf solution"), 1);
  EXPECT_EQ(capture_->Count("Unable to apply KAR solution backwards, will continue from here"), 1);
  EXPECT_EQ(capture_->CountStarting(kRestoringHead), 0);
  EXPECT_EQ(c.lists.epoch_time, t);
  EXPECT_EQ(c.lists.prev_epoch_time, prev);
  EXPECT_EQ(c.lists.master_time, t);
  EXPECT_EQ(c.lists.remote_time, t);
  ExpectTruthLoaded(GpsAfterBase(Newest()));
  // The newest epoch's float position, moved by the integer position.
  EXPECT_LE(RemoteError(), 0.05);
  for (int k = 1; k <= 3; ++k) {
    Next();
    EXPECT_EQ(c.lists.epoch_time, t + k);
    EXPECT_EQ(c.lists.not_fixed, 0);
  }
  EXPECT_LE(RemoteError(), kOneEpochFixed);
}

// A passed search that cannot go back, because no earlier record
// qualifies (every buffered record's DD_DOP above ISSUE_KAR_DOP under
// automatic KAR) or because moving back fails (the epoch read again
// overwritten as above), is applied at the newest epoch over a covariance
// started again. Loaded into the float covariance, the integers' tiny
// variances would sit beside the float position-ambiguity covariances: a
// matrix no covariance can be, with correlations far beyond 1 (Cauchy-
// Schwarz bounds them by 1). The remote at rest then stays on the truth
// for the next 60 epochs: 2 cm holds the fixed position's few millimetres
// of noise with room.
TEST_F(OtfRestoreRun, SolutionAppliedAtTheNewestEpochOverARestartedCovariance) {
  constexpr double kFixedRun = 0.02;  // m, 3D
  constexpr int kAfter = 60;          // epochs
  struct Case {
    const char* name;
    const char* message;  // logged by the restore when it could not go back
  } cases[] = {
      {"no earlier record qualifies", nullptr},
      {"moving back fails", "Error: Pre-mature end of file in restore otf solution"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Buffer(1, "KAR_L2_NOISE = HIGH\n", TALVO_MODE_DF_CARRIER, kDualSearch, true);
    if (HasFatalFailure()) return;
    LegacyContext& c = C();
    if (k.message == nullptr) {
      c.settings.kar_mode = 2;
      c.settings.issue_kar_dop = {1, 5.0};
      for (std::int32_t i = 0; i < c.kar_buffer.count; ++i) Records()[i].dd_dop = 5.5;
    } else {
      MoveRemoteEpochOn(Records()[0].remote_file_pos);
      if (HasFatalFailure()) return;
    }
    const double t = c.lists.epoch_time;
    capture_->Clear();
    ASSERT_EQ(kar_driver(c, kDual), kKarPassed) << GetLastErrorText();
    c.settings.kar_mode = 0;
    if (k.message != nullptr) {
      EXPECT_EQ(capture_->Count(k.message), 1);
    }
    EXPECT_EQ(capture_->Count("Unable to apply KAR solution backwards, will continue from here"),
              1);
    EXPECT_EQ(capture_->CountStarting(kRestoringHead), 0);
    EXPECT_EQ(c.lists.epoch_time, t);
    ExpectTruthLoaded(GpsAfterBase(Newest()));
    EXPECT_LE(PositionAmbiguityCorrelation(), 1.0);
    double worst = 0.0;
    for (int e = 1; e <= kAfter; ++e) {
      Next();
      if (HasFatalFailure()) return;
      ASSERT_EQ(c.lists.epoch_time, t + e);
      EXPECT_EQ(c.lists.not_fixed, 0) << e;
      worst = std::max(worst, RemoteError());
    }
    EXPECT_LE(worst, kFixedRun);
    EXPECT_EQ(ExportClose(LibraryExportWorkers()), 0);
    started_ = false;
    first_ = -1.0;
    capture_.reset();
  }
}

// The driver's own restore on both frequencies after its first search:
// the truth's integers from the epoch after record 0 on, the message of
// the time skipped, and fixed epochs that stay on the truth.
TEST_F(OtfRestoreRun, DriverRestoresItsFirstDualFrequencySolution) {
  Buffer(3, "KAR_L2_NOISE = HIGH\n", TALVO_MODE_DF_CARRIER, kDualSearch, true);
  if (HasFatalFailure()) return;
  LegacyContext& c = C();
  const std::vector<std::int32_t> prns = GpsAfterBase(Newest());
  const std::int32_t base = Base(Newest());
  capture_->Clear();
  ASSERT_EQ(kar_driver(c, kDual), kKarPassed) << GetLastErrorText();
  EXPECT_EQ(Since(c.lists.epoch_time), 1.0);
  EXPECT_EQ(capture_->Count(RestoringLine(base, prns)), 1);
  EXPECT_EQ(capture_->Count("  Successfully restored KAR, skipped 1.0 seconds"), 1);
  ExpectTruthLoaded(prns);
  EXPECT_LE(RemoteError(), kOneEpochFixed);
  for (int k = 0; k < 20; ++k) Next();
  EXPECT_EQ(Since(c.lists.epoch_time), 21.0);
  EXPECT_EQ(c.lists.not_fixed, 0);
  EXPECT_LE(RemoteError(), kSettled);
}

// restore_epoch_positions against a record's own positions: the stations'
// and satellites' saved positions and velocities, stamped with the
// current epoch time; the master keeps its own velocity.
TEST(RestoreEpochPositions, SavedStatesComeFromTheRecord) {
  auto c = legacy_test::EngagedDriverContext();
  ASSERT_NE(c, nullptr);
  otf_epoch_rec rec{};
  rec.time = 90.0;
  rec.num_sats = 2;
  for (int k = 0; k < 3; ++k) {
    rec.master_pos[k] = 100.0 + k;
    rec.remote_pos[k] = 200.0 + k;
    rec.remote_vel[k] = 0.5 + k;
  }
  const std::int32_t prns[2] = {7, 45};
  for (int i = 0; i < 2; ++i) {
    rec.sats[i].prn = prns[i];
    for (int k = 0; k < 3; ++k) {
      rec.sats[i].master_pos[k] = 1.0e7 * (i + 1) + k;
      rec.sats[i].remote_pos[k] = 2.0e7 * (i + 1) + k;
      rec.sats[i].master_vel[k] = 1000.0 * (i + 1) + k;
      rec.sats[i].remote_vel[k] = 2000.0 * (i + 1) + k;
    }
  }
  c->lists.epoch_time = 120.0;
  for (int k = 0; k < 3; ++k) c->master.vel[k] = -1.0 - k;
  c->tables.master_sats[8].valid = 0;
  restore_epoch_positions(*c, &rec);
  auto expect3 = [](const double* got, const double* want) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], want[k]) << k;
  };
  const double master_vel[3] = {-1.0, -2.0, -3.0};
  expect3(c->master.saved_pos, rec.master_pos);
  expect3(c->master.saved_vel, master_vel);
  expect3(c->remote.saved_pos, rec.remote_pos);
  expect3(c->remote.saved_vel, rec.remote_vel);
  for (const pos_rec* r : {&c->master, &c->remote}) {
    EXPECT_EQ(r->valid, 1);
    EXPECT_EQ(r->time, 120.0);
  }
  for (int i = 0; i < 2; ++i) {
    const auto prn = static_cast<std::uint32_t>(prns[i]);
    const pos_rec& m = c->tables.master_sats[prn];
    const pos_rec& r = c->tables.remote_sats[prn];
    expect3(m.saved_pos, rec.sats[i].master_pos);
    expect3(m.saved_vel, rec.sats[i].master_vel);
    expect3(r.saved_pos, rec.sats[i].remote_pos);
    expect3(r.saved_vel, rec.sats[i].remote_vel);
    EXPECT_EQ(m.valid, 1);
    EXPECT_EQ(r.time, 120.0);
  }
  EXPECT_EQ(c->tables.master_sats[8].valid, 0);  // not in the record
}

// Fewer than two buffered records: nothing to walk back over.
TEST(OtfRestore, OneRecordIsAnError) {
  auto c = legacy_test::EngagedDriverContext();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->kar_buffer.count, 1);
  const std::int32_t prns[4] = {2, 3, 4, 5};
  EXPECT_EQ(restore_otf(*c, 4, prns, &c->tables.qs_table[0], 0, kMinSats, 0), kRestoreError);
  EXPECT_STREQ(GetLastErrorText(), "Error: Cannot restore otf solunion with only 1 min of data");
}

}  // namespace

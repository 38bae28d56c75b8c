#include "legacy/filter/epoch_reading.h"

#include <cmath>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/rvx/rvx_values.h"
#include "gnss/time/gps_time.h"
#include "legacy/filter/atmos_correction.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"

namespace {

// Texts of the epoch reading.
constexpr const char* kZeroInterval = "Zero Interval--Problems may develop";
constexpr const char* kBadSync = "Internal error: Invalid time synchronization";
constexpr const char* kReverseStart = "Reached beginning-of-file in reverse direction";
constexpr const char* kForwardEnd = "Reached end-of-file in forward direction";
constexpr const char* kFewSats =
    "Skipped %s epoch at %.2lf sec because less than %d satellites (found %d)";
constexpr const char* kDuplicate =
    "Epoch detected with duplicate satellites (PRN %d)--epoch skipped";
constexpr const char* kGlonassOff =
    "GLONASS satellited %d is not used (Glonass processing disabled)";
constexpr const char* kNoDoppler = "L1 doppler not available on PRN %d";
constexpr const char* kInvalidObservation = "Invalid observation on PRN %d ignored";
constexpr const char* kBadCorrectedTime = "Invalid corrected gps time on PRN %d--satellite skipped";
constexpr const char* kType9 =
    "cannot compute type-9 clock offset--Old style type-9 receiver currently not supported";
constexpr const char* kSeekMaster = "Error: fseek error on master .RVX file";
constexpr const char* kSeekRemote = "Error: Fseek error in remote file";
constexpr const char* kNoMasterEpoch = "Unable to locate master epoch";
constexpr const char* kNoRemoteEpoch = "Unable to locate remote epoch";
constexpr const char* kEstimating = "Estimating remote station coordinates";
constexpr const char* kPrematureEnd =
    " Premature End of File\nVantrel has found < 3 Epochs of common data";
constexpr const char* kNoBaseFor = "Warning: No suitable base satellite for %d seconds";
constexpr const char* kKinematicPosition = "Remote Position computed for kinematic mode";
constexpr const char* kLsqFailed = "LEAST SQUARES ERROR: Unable to estimate remote position";
constexpr const char* kEnterManually = "PLEASE Enter the remote position manually";
constexpr const char* kNotConverged = "Error: Position computation did not converge";

constexpr double kWeekCross = 300000.0;  // s, times further apart lie in two weeks
constexpr double kLateInWeek = 450000.0;
constexpr double kEarlyInWeek = 200000.0;
constexpr double kWeekSeconds = 604800.0;
constexpr double kFineGrid = 0.1;                       // s, intervals below it are gridded in ms
constexpr std::int32_t kLockCycleTest = 1;              // CYCLE_TEST LOCKTIME
constexpr std::int32_t kBothCycleTest = 2;              // CYCLE_TEST BOTH
constexpr double kMasterPhaseOffset = 1000.0;           // cycles per PRN on the master's L1 phase
constexpr double kMasterL2Offset = -500.0;              // cycles per PRN on the master's L2 phase
constexpr double kL2DopplerScale = 0.7792207792192851;  // 1227.60 / 1575.42
constexpr double kMinL2Phase = 0.001;  // cycles, a smaller L2 phase counts as absent
constexpr std::uint32_t kNoLock = 255;
constexpr std::int32_t kType9Receiver = 9;
constexpr std::int32_t kWantedSolutions = 2;
constexpr std::int32_t kMaxLsqFailures = 10;
constexpr std::int32_t kMinSats = 4;

bool Omitted(const proc_settings& s, std::int32_t prn, double t) {
  for (std::int32_t p : s.omit_sats) {
    if (p == prn) return true;
  }
  for (std::int32_t i = 0; i < s.omit_period_count && i < kLegacyMaxOmitPeriods; ++i) {
    const omit_period& o = s.omit_periods[i];
    if (o.prn != prn) continue;
    if (o.scope == 0 || (t >= o.from && t <= o.to)) return true;
  }
  return false;
}

// SKIP_EPOCH names the station: 1 master, 2 remote, 3 both.
bool SkipNames(std::int32_t which, std::int32_t station) {
  return which == 3 || (station == kStationMaster ? which == 1 : which == 2);
}

// A code that is not a number is no code here either.
bool HasCode(const RvxChannel& ch) { return (ch.flags & kRvxHasCode & ~InvalidValueBits(ch)) != 0; }

bool HasDuplicate(const RvxClass& rvx, std::int32_t* prn) {
  const int n = rvx.record.channel_count;
  for (int i = 0; i < n; ++i) {
    const RvxChannel& a = rvx.channels[i];
    if (a.prn < 1 || a.prn >= static_cast<std::uint32_t>(kSatSlots) || !HasCode(a)) continue;
    for (int j = i + 1; j < n; ++j) {
      const RvxChannel& b = rvx.channels[j];
      if (b.prn == a.prn && HasCode(b)) {
        *prn = static_cast<std::int32_t>(a.prn);
        return true;
      }
    }
  }
  return false;
}

// True when an epoch at `time` (s of week) lies beyond every epoch the
// station has read in the direction of processing (across the week's end
// too); it becomes the latest. An epoch read again gives false.
bool FirstRead(raw_screen_station& screen, double time, std::int32_t direction) {
  if (screen.started != 0) {
    const double ahead = TimeDiffWeekWrap(time, screen.latest) * (direction != 0 ? -1.0 : 1.0);
    if (!(ahead > 0.0)) return false;
  }
  screen.started = 1;
  screen.latest = time;
  return true;
}

// One channel into the station's record of its PRN; true when the satellite
// takes part in the epoch. A value that is not a number counts as not
// given; its report comes once until the PRN is read with numbers again,
// both only at an epoch read for the first time.
bool ScreenChannel(LegacyContext& c, std::int32_t station, const RvxClass& rvx,
                   const RvxChannel& raw, bool first_read, sat_meas_rec& m) {
  const proc_settings& s = c.settings;
  const auto prn = static_cast<std::int32_t>(raw.prn);
  const bool master = station == kStationMaster;
  const double rcv = rvx.record.RcvTime;
  // a. The record nearest the epoch.
  m.gps_eph = nullptr;
  m.gln_eph = nullptr;
  if (prn <= kMaxGpsPrn) {
    m.gps_eph = c.ephemeris.FindGpsEph(prn, rcv, -1);
    if (m.gps_eph == nullptr) return false;
    c.lists.eph_week = AdjustGpsWeek(m.gps_eph->week, static_cast<double>(m.gps_eph->toe), rcv);
  } else {
    if (s.glonass == 0) {
      if (m.glonass_unused_logged == 0) log_format(c, kGlonassOff, prn);
      m.glonass_unused_logged = 1;
      return false;
    }
    m.gln_eph = c.ephemeris.FindGlnEph(prn, rcv, -1);
    if (m.gln_eph == nullptr) return false;
  }
  const std::uint32_t invalid = InvalidValueBits(raw);
  const RvxChannel ch = invalid != 0 ? WithoutValues(raw, invalid) : raw;
  std::uint8_t& reported =
      (station == kStationMaster ? c.raw_screen.master : c.raw_screen.remote).reported[prn];
  if (first_read && invalid != 0 && reported == 0) log_format(c, kInvalidObservation, prn);
  if (first_read) reported = invalid != 0 ? 1 : 0;
  // b.
  if ((ch.flags & kRvxHasCode) == 0) return false;
  if (s.code_only == 0) {
    if ((ch.flags & kRvxHasPhase) == 0) return false;
    if ((ch.flags & kRvxHasDoppler) == 0) {
      log_format(c, kNoDoppler, prn);
      return false;
    }
  }
  // c.
  if (Omitted(s, prn, rcv)) return false;
  // d. A zero corrected time, or one that is not a number, cannot date
  // the satellite.
  m.prn = ch.prn;
  m.receiver_time = rcv;
  m.corrected_time = rvx.record.corrected_time;
  if (!std::isfinite(m.corrected_time) || (m.corrected_time == 0.0 && rcv != 0.0)) {
    log_format(c, kBadCorrectedTime, prn);
    return false;
  }
  // e.
  const bool lock_given = (ch.flags & kRvxHasLockTime) != 0;
  if ((s.cycle_test == kLockCycleTest || s.cycle_test == kBothCycleTest) && lock_given &&
      ch.lock_time < static_cast<double>(s.locktime_cutoff)) {
    return false;
  }
  // f. The master's phases are moved by whole cycles per PRN so that no
  // single difference starts near zero.
  const double l2 = (ch.flags & kRvxHasL2Phase) != 0 ? ch.l2_phase : 0.0;
  m.ca_range = ch.code;
  m.doppler = ch.doppler;
  m.p2_range = (ch.flags & kRvxHasP2) != 0 ? ch.p2_code : 0.0;
  m.l2_phase = l2;
  m.phase = ch.phase;
  if (s.l2_main == 0) {
    if (master) m.phase += kMasterPhaseOffset * prn;
    if (master && l2 != 0.0) m.l2_phase += kMasterL2Offset * prn;
  } else {
    if (l2 == 0.0) return false;
    m.phase = l2 + (master ? kMasterPhaseOffset * prn : 0.0);
    m.doppler *= kL2DopplerScale;
  }
  m.lock = lock_given ? ch.lock_byte : kNoLock;
  // g.
  m.iono_free_ok = 0;
  if (s.iono_model == kIonoFree) {
    if (std::fabs(m.l2_phase) < kMinL2Phase) {
      m.iono_free_phase = 0.0;
      c.tables.channels.get()[prn].l2_slip_count++;
      return false;
    }
    double f1 = 0.0;
    double f2 = 0.0;
    carrier_frequencies(c, prn, &f1, &f2);
    // With L2 as the primary frequency both carriers are L2 and no
    // combination exists.
    if (f1 != f2) {
      m.iono_free_phase = iono_free_phase(m.phase, m.l2_phase, f1, f2);
      m.iono_free_ok = 1;
    }
  }
  return true;
}

std::int32_t ReadStation(LegacyContext& c, std::int32_t station, double* time,
                         std::int32_t direction) {
  const std::int32_t r = read_station_epoch(c, station, time, direction);
  if (r == kStationRead) {
    (station == kStationMaster ? c.lists.master_time : c.lists.remote_time) = *time;
  }
  return r;
}

// The station epoch's result as a line-up result; kStationRead goes on.
std::int32_t LineupOf(std::int32_t station_result) {
  return station_result == kStationEnd ? kLineupEnd : kLineupAgain;
}

bool InWindow(double t, double start, std::int32_t direction) {
  if (direction == 0) {
    return (start <= t && t < start + kWeekCross) || (start > kLateInWeek && t < kEarlyInWeek) ||
           start <= 0.0;
  }
  return (start - kWeekCross < t && t <= start) || (start < kEarlyInWeek && t > kLateInWeek) ||
         start >= kWeekSeconds;
}

void SetLocks(sat_meas_rec* table, std::uint32_t lock) {
  if (table == nullptr) return;
  for (int i = 0; i < kSatSlots; ++i) table[i].lock = lock;
}

bool ReadsByOffset(const LegacyContext& c) {
  return c.run.scan_count == 0 && c.settings.reverse == 0;
}

}  // namespace

std::int32_t read_next_epoch(LegacyContext& context, double start, double interval,
                             std::int32_t direction) {
  LegacyContext& c = context;
  epoch_lists& l = c.lists;
  // The grid.
  const bool fine = std::fabs(interval) < kFineGrid;
  const double scale = fine ? 1000.0 : 100.0;
  const double tolerance = fine ? 0.0005 : 0.005;
  const auto n = static_cast<std::int64_t>(std::fabs(interval) * scale + 0.5);
  if (n == 0 && l.zero_interval_logged == 0) {
    log_message(c, kZeroInterval);
    l.zero_interval_logged = 1;
  }

  double t = 0.0;
  const double d = l.remote_time - l.master_time;
  if (std::fabs(d) > kWeekCross) {
    // One station has crossed the week end: the other catches up.
    const bool fwd = direction == 0;
    std::int32_t station = -1;
    if ((d < -kWeekCross && fwd) || (d > kWeekCross && !fwd)) station = kStationMaster;
    if ((d > kWeekCross && fwd) || (d < -kWeekCross && !fwd)) station = kStationRemote;
    if (station < 0) {
      log_message(c, kBadSync);
      return kLineupAgain;
    }
    // When it catches up, the epoch it reached is common and goes on to
    // the grid and the window like any other.
    const std::int32_t r = ReadStation(c, station, &t, direction);
    if (r != kStationRead) return LineupOf(r);
  } else if (l.master_time == l.remote_time) {
    std::int32_t r = ReadStation(c, kStationMaster, &t, direction);
    if (r != kStationRead) return LineupOf(r);
    r = ReadStation(c, kStationRemote, &t, direction);
    if (r != kStationRead) return LineupOf(r);
  } else {
    // Forward the one behind, reverse the one ahead.
    const bool master_behind = l.master_time < l.remote_time;
    const std::int32_t station =
        (direction == 0) == master_behind ? kStationMaster : kStationRemote;
    const std::int32_t r = ReadStation(c, station, &t, direction);
    if (r != kStationRead) return LineupOf(r);
  }
  if (l.master_time != l.remote_time) return kLineupAgain;

  // A common epoch off the grid or outside the window is read past.
  t = l.master_time;
  if (n != 0 && static_cast<std::int64_t>((t + tolerance) * scale) % n != 0) return kLineupAgain;
  if (!InWindow(t, start, direction)) return kLineupAgain;
  l.epoch_time = t;
  return kLineupEpoch;
}

std::int32_t read_station_epoch(LegacyContext& context, std::int32_t station, double* time,
                                std::int32_t direction) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  const bool master = station == kStationMaster;
  RvxClass& rvx = master ? c.master_rvx : c.remote_rvx;
  std::uint32_t* list = master ? c.lists.master_prns : c.lists.remote_prns;
  sat_meas_rec* table = master ? c.tables.master_meas.get() : c.tables.remote_meas.get();
  for (int i = 0; i < kListSize; ++i) list[i] = 0;

  // Read the next record in the direction of the run.
  std::int32_t r = 0;
  if (direction != 0) {
    if (rvx.current_index <= 0) {
      if (s.verbose != 0) log_message(c, kReverseStart);
      return kStationEnd;
    }
    r = rvx.ReadPrevEpoch();
  } else {
    r = rvx.ReadEpoch();
  }
  if (r < 0) {
    if (s.verbose != 0) log_message(c, kForwardEnd);
    return kStationEnd;
  }
  if (r > 0) {
    // A refused record is passed over; backwards the reader stays in front
    // of it, so the cursor steps over it by hand.
    SetLastErrorText(rvx.error_text);
    log_message(c, rvx.error_text);
    if (direction != 0) rvx.StepBack();
    return kStationSkipped;
  }

  if (!master) {
    if (rvx.IsKinematic() != 0) {
      c.lists.kinematic_reads++;
    } else {
      c.lists.static_reads++;
    }
  }

  // Epochs with too few satellites at a named station are skipped.
  const int channels = rvx.record.channel_count;
  if (s.skip_epoch[0] != 0 && SkipNames(s.skip_epoch[1], station) && channels < s.skip_epoch[2]) {
    log_format(c, kFewSats, master ? "MASTER" : "REMOTE", rvx.record.RcvTime, s.skip_epoch[2],
               channels);
    return kStationSkipped;
  }
  std::int32_t twice = 0;
  if (HasDuplicate(rvx, &twice)) {
    log_format(c, kDuplicate, twice);
    return kStationSkipped;
  }

  const bool first_read = FirstRead(master ? c.raw_screen.master : c.raw_screen.remote,
                                    static_cast<double>(rvx.record.rcv_time_ms) * 0.001, direction);
  int count = 0;
  for (int i = 0; i < channels && i < kMaxChannels; ++i) {
    const RvxChannel& ch = rvx.channels[i];
    if (ch.prn < 1 || ch.prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    if (!ScreenChannel(c, station, rvx, ch, first_read, table[ch.prn])) continue;
    if (count < kListEntries) list[count++] = ch.prn;
  }

  if (rvx.receiver_type == kType9Receiver) {
    log_message(c, kType9);
    return kStationEnd;
  }
  *time = static_cast<double>(rvx.record.rcv_time_ms) * 0.001;
  return kStationRead;
}

std::int32_t tell_epoch_pos(const LegacyContext& context, std::int64_t* master,
                            std::int64_t* remote) {
  if (ReadsByOffset(context)) {
    std::FILE* m = context.master_rvx.stream;
    std::FILE* r = context.remote_rvx.stream;
    *master = m != nullptr ? ftello(m) : 0;
    *remote = r != nullptr ? ftello(r) : 0;
    return 0;
  }
  *master = context.master_rvx.current_index;
  *remote = context.remote_rvx.current_index;
  return 0;
}

std::int32_t seek_epoch_pos(LegacyContext& context, std::int64_t master, std::int64_t remote) {
  LegacyContext& c = context;
  if (ReadsByOffset(c)) {
    if (c.master_rvx.SeekOffset(master) != 0) {
      log_message(c, kSeekMaster);
      return 1;
    }
    if (c.remote_rvx.SeekOffset(remote) != 0) {
      log_message(c, kSeekRemote);
      return 1;
    }
  } else {
    if (c.master_rvx.GoToEpoch(static_cast<int>(master), 0) != 0) {
      log_message(c, kNoMasterEpoch);
      return 1;
    }
    if (c.remote_rvx.GoToEpoch(static_cast<int>(remote), 0) != 0) {
      log_message(c, kNoRemoteEpoch);
      return 1;
    }
  }
  const std::uint32_t lock = c.settings.reverse != 0 ? kNoLock : 0;
  SetLocks(c.tables.master_meas.get(), lock);
  SetLocks(c.tables.remote_meas.get(), lock);
  SetLocks(c.tables.prev_master_meas.get(), lock);
  SetLocks(c.tables.prev_remote_meas.get(), lock);
  return 0;
}

std::int32_t estimate_remote_position(LegacyContext& context, std::int32_t direction,
                                      double interval, double start) {
  LegacyContext& c = context;
  log_message(c, kEstimating);
  std::int64_t master_pos = 0;
  std::int64_t remote_pos = 0;
  tell_epoch_pos(c, &master_pos, &remote_pos);

  // Up to the wanted number of code solutions from the first epochs.
  std::int32_t wanted = kWantedSolutions;
  std::int32_t failures = 0;
  std::int32_t no_base = 0;
  std::int32_t slipped_base = -1;
  while (wanted > 0) {
    std::int32_t r = kLineupAgain;
    while (r == kLineupAgain) r = read_next_epoch(c, start, interval, direction);
    if (r == kLineupEnd) {
      SetLastErrorText(kPrematureEnd);
      log_message(c, kPrematureEnd);
      return 1;
    }
    calc_sat_positions(c);
    const std::int32_t base = update_base_sat(c, &slipped_base, 0, 0);
    if (base == kBaseNone) {
      ++no_base;
      continue;
    }
    if (base != kBaseChosen) continue;
    if (no_base != 0) {
      log_format(c, kNoBaseFor, no_base);
      no_base = 0;
    }
    if (c.lists.state_count < kMinSats) continue;
    double rms = 0.0;
    const std::int32_t lsq = lsq_code_solution_rms(c, 1, -1, &rms);
    if (lsq == kLsqSolved) {
      --wanted;
      if (c.remote_rvx.IsKinematic() != 0) {
        log_message(c, kKinematicPosition);
        break;
      }
      continue;
    }
    if (++failures > kMaxLsqFailures) {
      log_message(c, kLsqFailed);
      log_message(c, kEnterManually);
      SetLastErrorText(kNotConverged);
      return 1;
    }
  }

  // Back to where the reading started, so the run sees every epoch.
  return seek_epoch_pos(c, master_pos, remote_pos) != 0 ? 1 : 0;
}

/*
 * Runs one pass of the fixed solution search per call: it rewinds the static data, feeds the used
 * epochs to the accumulators and closes with the function for that mode. Mode 0 leaves integer
 * ambiguities in the tracks, mode 1 uses them to reject tracks, mode 2 builds normal equations
 * from the surviving tracks and moves the candidates, and mode 3 ranks the moved candidates, so
 * the modes have to run in that order. The tracks' arrays and the candidate table share one index,
 * which holds until the sort at the end of mode 3. The other state carried between passes is the
 * track status and the solution record.
 */
#include "legacy/static/new_fixed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/base_sat.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/sat_tables.h"
#include "legacy/filter/summary_file.h"
#include "legacy/filter/time_coord_helpers.h"
#include "legacy/kar/otf_search.h"
#include "legacy/static/fixed_init.h"
#include "legacy/static/fixed_lsq.h"
#include "legacy/static/fixed_solution.h"
#include "legacy/static/fixed_tracks.h"

namespace {

constexpr const char* kNoIntersections =
    "No intersections found, cannot perform new fixed solution search";
constexpr const char* kNoTracks = "No usable data found for fixed solution";
constexpr const char* kComputing = "  Computing New fixed solution";
constexpr const char* kUserQuit = "User Quit--Fixed solution not completed";
constexpr const char* kRejecting =
    "  Rejecting PRN %d (%.0lf - %.0lf) from refined fixed solution (RMS=%.3lf m)";
constexpr const char* kBestIntersection =
    "  Best intersection = %d, Pass count = %d, Rms Tol = %.3lf";
constexpr const char* kTooManyRejected =
    "  Too many measurements rejected--could not compute a fixed solution";
constexpr const char* kNormalInversion =
    "New Fixed solution failed due to normal matrix inversion error";
constexpr const char* kMultipleBases = "Warning: Multiple base satellites found for fixed solution";
constexpr const char* kNoBase = "Warning: No base satellites found for fixed solution";
constexpr const char* kClFailure = "Cl matrix generation failure in fixed solution";
constexpr const char* kBaseNoL2 = "Missing L2 on base satellite in fixed solution--epoch skipped";
constexpr const char* kPrnNoL2 = "Missing L2 on PRN %d in fixed solution--measurement skipped";
constexpr const char* kRowMismatch = "Internal error: K!=AROW !!!!";

constexpr double kL2Absent = 0.001;  // cycles: a smaller L2 phase is no phase
constexpr double kRefineRms = 0.02;  // m: with FIX_REFINE such a candidate is a seed too
constexpr double kVoteScale = 1.5;   // of the RMS tolerance, refined rejection
// Doubles as the value a track gets when it has no entry for the winning candidate, so it exceeds
// the tolerance tests in use here.
constexpr float kNoBestRms = 1e20f;
// Larger than usual residuals in metres, so a candidate without data sorts behind those with data.
constexpr double kNoRms = 10.0;  // m, a candidate without residuals
constexpr double kProgressStart = 55.555;
constexpr double kProgressShare = 11.111;  // per pass
constexpr double kWeekFold = 300000.0;     // s: a larger difference crosses the week's end
constexpr std::int32_t kFewTracks = 5;     // below it every track must be accepted
constexpr std::int32_t kMinAccepted = 4;
// The base counts as one of the three, although the test in collect_epoch_dd is made on covering
// tracks.
constexpr std::int32_t kMinEntries = 3;  // tracks covering an epoch, base included
constexpr std::int32_t kMinRows = 3;     // double differences an epoch needs to count

constexpr std::int32_t kModeAmbiguities = 0;
constexpr std::int32_t kModeReject = 1;
constexpr std::int32_t kModePositions = 2;
constexpr std::int32_t kModeRms = 3;

// The answer decides whether the second ambiguity sums are filled in mode 0 and read in modes 1 to
// 3. The value of dual and the noise setting must therefore stay the same through all passes of
// one attempt.
bool IonoModel(const LegacyContext& c, std::int32_t dual) {
  return dual != 0 && c.settings.l2_noise == kL2NoiseIono;
}

// Slot 0 is excluded, and the upper bound keeps the PRN inside the per-satellite tables it
// indexes.
bool ValidPrn(std::int32_t prn) { return prn > 0 && prn < kSatSlots; }

// Both stations hold the satellite this epoch, with its position computed.
bool Measured(const LegacyContext& c, std::uint32_t prn) {
  const sat_tables& t = c.tables;
  return prn_in_list(prn, c.lists.master_prns) != 0 && prn_in_list(prn, c.lists.remote_prns) != 0 &&
         t.master_meas[prn].gps_eph != nullptr && t.remote_meas[prn].gps_eph != nullptr;
}

bool HasL2(const LegacyContext& c, std::uint32_t prn) {
  // The magnitude is tested because a phase may be negative. One station without L2 is enough to
  // rule the satellite out, as the double difference needs both.
  return std::fabs(c.tables.master_meas[prn].l2_phase) >= kL2Absent &&
         std::fabs(c.tables.remote_meas[prn].l2_phase) >= kL2Absent;
}

// Master minus remote of the base, less master minus remote of the
// satellite, of one carrier (cycles).
double DdPhase(const LegacyContext& c, std::uint32_t base, std::uint32_t prn,
               double sat_meas_rec::*carrier) {
  // With base phases 10 and 4 and satellite phases 7 and 2 the result is (10 - 4) - 7 + 2 = 1
  // cycle. The sign convention has to match dd_pair::Range, since the two are added in the
  // residual.
  const sat_tables& t = c.tables;
  return (t.master_meas[base].*carrier - t.remote_meas[base].*carrier) -
         t.master_meas[prn].*carrier + t.remote_meas[prn].*carrier;
}

// The double difference of one satellite against its base at the epoch:
// the master's ranges once, the remote's at any point x.
struct dd_pair {
  std::uint32_t prn;
  double master_part;       // rho_m(base) - rho_m(sat), m
  // This and the next pointer refer into the remote satellite table and copy nothing, so a pair is
  // meaningful only while the current epoch's positions stand.
  const double* base_sat;   // the base seen from the remote
  const double* other_sat;  // the satellite seen from the remote
  double l1;                // cycles
  double l2;
  double Range(const double* x) const {
    // The remote terms carry the opposite signs of the master terms, which completes the double
    // difference in the base minus satellite sense.
    return master_part - EcefDistance(x, base_sat) + EcefDistance(x, other_sat);
  }
};

// Works on the slots of the current epoch, so the caller first has to establish that both
// satellites are measured. Without L2 the second phase is left at 0 and must not be used.
dd_pair MakePair(const LegacyContext& c, std::uint32_t base, std::uint32_t prn, bool with_l2) {
  const sat_tables& t = c.tables;
  dd_pair p{};
  p.prn = prn;
  p.master_part = EcefDistance(c.master.pos, t.master_sats[base].pos) -
                  EcefDistance(c.master.pos, t.master_sats[prn].pos);
  p.base_sat = t.remote_sats[base].pos;
  p.other_sat = t.remote_sats[prn].pos;
  p.l1 = DdPhase(c, base, prn, &sat_meas_rec::phase);
  p.l2 = with_l2 ? DdPhase(c, base, prn, &sat_meas_rec::l2_phase) : 0.0;
  return p;
}

// A rounded mean kept as a double, as an integer ambiguity.
std::int32_t Integer(double n) {
  constexpr double kLow = -2147483648.0, kHigh = 2147483647.0;
  // Written as a negated range test so that NaN, which fails both comparisons, also yields 0. A
  // value such as 5e9 gives 0 instead of an undefined conversion.
  if (!(n >= kLow && n <= kHigh)) return 0;
  return static_cast<std::int32_t>(n);
}

// The carrier residual (m) of an integer pair at the range d (m).
double Residual(const LegacyContext& c, const dd_pair& p, double d, double n1, double n2,
                bool iono) {
  // With a wavelength of 0.2 m, d = 1.0 m, an L1 difference of 2.1 cycles and n1 = -7, the
  // residual is (5 + 2.1 - 7) * 0.2 = 0.02 m. A correct integer brings the bracket close to zero.
  const double lambda = otf_primary_wavelength(c);
  double r = (d / lambda + p.l1 + n1) * lambda;
  if (iono) {
    // The delay is derived from both integers, so this branch is valid only for a pair made with
    // L2 and for a track whose second ambiguity is filled.
    r -= iono_from_amb(c, static_cast<std::int32_t>(p.prn), p.l1, p.l2, Integer(n1), Integer(n2));
  }
  return r;
}

// The L1 and L2 integers (as their negatives v1, v2, cycles) that the
// rounded widelane integer implies at the range d: with the ionosphere
// estimated from the widelane's fraction for a seed, else without it.
void WidelaneSplit(const dd_pair& p, double d, bool estimate_iono, double* v1, double* v2) {
  constexpr double f1 = kGpsL1Freq, f2 = kGpsL2Freq;
  // Subtracting the two results below gives v1 - v2 = phi_w - wide = -nw. The pair therefore
  // reproduces the widelane integer whatever the single values are.
  const double phi_w = p.l1 - p.l2;
  // For d of 10.3 widelane cycles and phi_w = 2.5 this rounds -12.8 to -13, and wide becomes
  // -10.5.
  const double nw = std::round(-(d / kWidelaneWavelength + phi_w));  // halves away from zero
  const double wide = nw + phi_w;
  *v1 = p.l1 - wide * f1 / (f1 - f2);
  *v2 = p.l2 - wide * f2 / (f1 - f2);
  if (estimate_iono) {
    // The sum in the first bracket is what rounding left over, at most half a widelane cycle: 10.3
    // - 10.5 = -0.2 in the example above.
    const double iono = (d / kWidelaneWavelength + wide) / (1.0 / f1 - 1.0 / f2);
    // One shift is taken from both values, so their difference stays the widelane integer.
    const double shift = (f1 + f2) * iono / (f1 * f2);
    *v1 -= shift;
    *v2 -= shift;
  }
}

// t inside the track's time range; a week-crossing track wraps.
bool Covers(const track_rec& track, double t) {
  // A track from 604000 to 500 covers 604100 and 300 but not 1000. Both ends are inclusive in
  // either branch.
  if (track.week_cross != 0) return t >= track.earlier || t <= track.later;
  return track.earlier <= t && t <= track.later;
}

qs_intersection* Table(LegacyContext& c) { return c.tables.qs_table.get(); }

// The weight of k double differences into the record's pattern matrix,
// kept while the row count stays. False when it cannot be formed.
bool EpochWeight(LegacyContext& c, fixed_solution_rec* record, std::int32_t k) {
  // The pattern depends on the number of rows alone, so epochs with equal k reuse the matrix. Code
  // that overwrites record->pattern must also reset active_rows.
  if (record->active_rows == k) return true;
  if (!invert_dd_pattern(record, k)) {
    log_message(c, kClFailure);
    // Zero never equals a row count passed in here, so the next epoch forms the matrix anew and
    // does not take over a failed one.
    record->active_rows = 0;
    return false;
  }
  record->active_rows = k;
  return true;
}

// A failed pass: 1, in modes 1 and 2 with the record's has-solution
// cleared so that it cannot win the comparison.
std::int32_t Fail(fixed_solution_rec* record, std::int32_t mode) {
  // Modes 0 and 3 leave has_solution as it was. The constant result lets callers write the failure
  // as one return statement.
  if (record != nullptr && (mode == kModeReject || mode == kModePositions)) {
    record->has_solution = 0;
  }
  return 1;
}

void ReportProgress(LegacyContext& c, std::int32_t read, const track_list* list,
                    std::int32_t mode) {
  // The four passes share the range from 55.555 to 99.999. Halfway through mode 1 the figure is
  // 55.555 + 5.5555 + 11.111 = 72.22. A list without an epoch count reports just the start of its
  // pass.
  const double share = list->epochs > 0 ? static_cast<double>(read) / list->epochs : 0.0;
  c.progress.Report(c.engine_config.ProgressFunc,
                    static_cast<float>(kProgressStart + kProgressShare * share +
                                       kProgressShare * static_cast<double>(mode)));
}

// The RMS (m, single precision) of each of the table's `candidates` at a
// track from its sums; the smallest with its index. False for a track
// without residuals.
bool TrackRms(track_rec& track, std::int32_t candidates) {
  // A track whose epochs were all unusable in mode 1 has a count of 0, and dividing by it below
  // would give no usable RMS.
  if (track.rms_count < 1 || track.rms == nullptr) return false;
  track.best_rms = kNoBestRms;
  // Stays -1 when no candidate has an RMS below the starting value, which the caller treats as a
  // rejection.
  track.best_index = -1;
  for (std::int32_t i = 0; i < std::min(track.intersections, candidates); ++i) {
    // The sum is replaced by the RMS in the same array, so this may run only once per mode 1 pass.
    // A sum of 0.0012 over 12 residuals becomes 0.01 m.
    track.rms[i] = std::sqrt(track.rms[i] / static_cast<float>(track.rms_count));
    if (track.rms[i] < track.best_rms) {
      track.best_rms = track.rms[i];
      track.best_index = i;
    }
  }
  return true;
}

void Reject(LegacyContext& c, track_rec& track) {
  // This status keeps the track out of accumulate_track_dd and of the epoch equations until the
  // next mode 0 pass puts it back to used. The message needs best_rms to be set beforehand.
  track.status = kTrackRejected;
  log_format(c, kRejecting, static_cast<int>(track.prn), track.first_time, track.last_time,
             static_cast<double>(track.best_rms));
}

// With FIX_REFINE and dual frequency: the candidate most tracks fit within
// 1.5 tolerances wins (the first on a tie); every track is judged there.
void RejectAtWinner(LegacyContext& c, track_list* list, std::int32_t count, const bool* in_use,
                    double rms_tol, std::int32_t* accepted, std::int32_t* rejected) {
  // An rms_tol of 0.02 m gives a limit of 0.03 m here.
  const double tol = kVoteScale * rms_tol;
  // Starting at -1 makes candidate 0 the winner even when no track votes for anything, so winner
  // is a valid index whenever the table holds a candidate.
  std::int32_t winner = 0, most = -1;
  for (std::int32_t x = 0; x < c.tables.qs_count; ++x) {
    std::int32_t votes = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const track_rec& track = list->tracks[i];
      // The bound on x comes before the array access, because a track may hold fewer entries than
      // the table.
      if (in_use[i] && x < track.intersections && track.rms[x] < tol) ++votes;
    }
    if (votes > most) {
      most = votes;
      winner = x;
    }
  }
  if (c.settings.verbose != 0) log_format(c, kBestIntersection, winner, most, tol);
  for (std::int32_t i = 0; i < count; ++i) {
    if (!in_use[i]) continue;
    track_rec& track = list->tracks[i];
    // A track that has no entry for the winner cannot be judged there and is rejected with the
    // placeholder RMS.
    const bool fits = winner < track.intersections;
    track.best_index = fits ? winner : -1;
    track.best_rms = fits ? track.rms[winner] : kNoBestRms;
    if (fits && static_cast<double>(track.best_rms) <= tol) {
      ++*accepted;
    } else {
      Reject(c, track);
      ++*rejected;
    }
  }
}

// A difference of seconds of week across the week's end made whole.
double FoldWeek(double dt) { return dt < -kWeekFold ? dt + kSecondsPerWeek : dt; }

}  // namespace

std::int32_t search_new_fixed(LegacyContext& context, std::int32_t dual, track_list* list,
                              fixed_solution_rec* record, std::int32_t mode, double rms_tol,
                              double rel_tol) {
  LegacyContext& c = context;
  sat_tables& t = c.tables;
  // Checked ahead of the list because the passes size or index their work by the candidate count,
  // and an empty table leaves nothing to search.
  if (t.qs_count < 1 || Table(c) == nullptr) {
    SetLastErrorText(kNoIntersections);
    return Fail(record, mode);
  }
  if (list == nullptr || list->tracks == nullptr || record == nullptr) {
    SetLastErrorText(kNoTracks);
    return Fail(record, mode);
  }
  // A new attempt (the single-frequency one after the dual) starts from
  // every track of the list again.
  if (mode == kModeAmbiguities) {
    log_message(c, kComputing);
    // Tracks given up or rejected by an earlier attempt come back as used, while open ones keep
    // their status.
    for (std::int32_t i = 0; i < list->count; ++i) {
      track_rec& track = list->tracks[i];
      if (track.status == kTrackFree || track.status == kTrackRejected) track.status = kTrackUsed;
    }
    // The arrays are sized for the candidates now in the table. Reordering or shrinking the table
    // between this pass and mode 3 would pair ambiguities with the wrong positions.
    if (alloc_track_arrays(c, list, t.qs_count) != 0) return 1;
  } else if (mode == kModeRms) {
    // The residual sums live in the candidates and not in the tracks, so they are cleared here,
    // after the positions were moved and before the first epoch is read.
    for (std::int32_t i = 0; i < t.qs_count; ++i) {
      qs_intersection& q = Table(c)[i];
      q.rms_sum = 0.0;
      q.normal_count = 0;
      q.rms = 0.0;
    }
  }
  // Each pass reads the same data again from the start, since its input is the finished result of
  // the pass before.
  if (rewind_static_data(c, nullptr) != 0) return Fail(record, mode);

  std::int32_t read = 0;
  double first = 0.0, latest = 0.0;
  bool any = false;
  std::uint32_t prns[kListEntries];
  track_rec* tracks[kListEntries];
  for (;;) {
    // Polled once per epoch read, so a stop takes effect without waiting for the end of the pass.
    if (c.StopRequest() != 0) {
      SetLastErrorText(kUserQuit);
      return Fail(record, mode);
    }
    const std::int32_t r = read_static_epoch(c, 1, nullptr);
    // Both end codes finish the reading normally and lead on to the closing step. A skipped epoch
    // goes straight to the next read, whereas other unused ones still have their epoch state
    // closed.
    if (r == kStaticEnd || r == kStaticDataEnd) break;
    if (r == kStaticError) return Fail(record, mode);
    if (r == kStaticSkipped) continue;
    if (r != kStaticUsed) {
      end_epoch_state(c);
      continue;
    }
    std::copy(t.channels.get(), t.channels.get() + kSatSlots, t.saved_channels.get());
    // Just the epochs that reach the accumulators count, which is the number ReportProgress
    // compares with the list's total.
    ++read;
    ReportProgress(c, read, list, mode);
    const double now = c.lists.epoch_time;
    if (mode == kModePositions) {
      const std::int32_t n = collect_epoch_dd(c, now, list, prns, tracks);
      // The count includes the base, so more than 3 entries means at least three double
      // differences.
      if (n > kMinRows) {
        // First in reading order. In a reverse run this is the later time, which
        // newfixed_move_candidates allows for when it forms the span.
        if (!any) first = now;
        any = true;
        latest = now;
        newfixed_epoch_update(c, dual, n, prns, tracks, record);
      }
    } else {
      for (std::int32_t i = 0; i < list->count; ++i) {
        track_rec& track = list->tracks[i];
        track.index = i;
        if (Covers(track, now)) accumulate_track_dd(c, list, &track, mode, dual);
      }
    }
    // Called after the accumulation, which still reads this epoch's lists, measurements and
    // satellite positions.
    end_epoch_state(c);
  }

  switch (mode) {
    case kModeAmbiguities:
      newfixed_round_ambiguities(c, dual, list);
      return 0;
    case kModeReject:
      return newfixed_reject_tracks(c, dual, list, record, rms_tol);
    case kModePositions:
      // A time of -1 stands for a pass in which no epoch had enough satellites.
      return newfixed_move_candidates(c, record, any ? first : -1.0, any ? latest : -1.0);
    default:
      return newfixed_choose_candidates(c, record, rms_tol, rel_tol);
  }
}

void accumulate_track_dd(LegacyContext& context, track_list* list, track_rec* track,
                         std::int32_t mode, std::int32_t dual) {
  const LegacyContext& c = context;
  if (list == nullptr || track == nullptr) return;
  // Mode 2 works on whole epochs through newfixed_epoch_update and has no business with single
  // tracks.
  if (mode != kModeAmbiguities && mode != kModeReject && mode != kModeRms) return;
  if (track->status != kTrackOpen && track->status != kTrackUsed) return;
  const std::int32_t prn = track->prn, base = track->base;
  if (!ValidPrn(prn) || !ValidPrn(base) || Table(context) == nullptr) return;
  const auto uprn = static_cast<std::uint32_t>(prn), ubase = static_cast<std::uint32_t>(base);
  if (!Measured(c, uprn) || !Measured(c, ubase)) return;
  const bool iono = IonoModel(c, dual);
  // With the ionospheric model the epoch is dropped for this track as a whole, so its L1 and L2
  // sums always cover the same epochs.
  if (iono && (!HasL2(c, uprn) || !HasL2(c, ubase))) return;
  const bool wants_rms = mode == kModeReject;
  if (track->amb_sum == nullptr || (iono && track->amb_sum2 == nullptr) ||
      (wants_rms && track->rms == nullptr)) {
    return;
  }

  // The master's ranges and the phases are the same for all candidates, so they are formed once
  // and only the remote ranges are computed in the loop.
  const dd_pair p = MakePair(c, ubase, uprn, iono);
  const double lambda = otf_primary_wavelength(c);
  // Keeps the index within both the table and the track's own arrays.
  const std::int32_t n = std::min(c.tables.qs_count, track->intersections);
  for (std::int32_t i = 0; i < n; ++i) {
    qs_intersection& q = Table(context)[i];
    // The seed candidate is evaluated at the list's seed position in mode 0 as well as in mode 1,
    // so its residuals refer to the point where its integers were found.
    const bool seed = q.used != 0 && list->seed_valid != 0;
    const double d = p.Range(seed ? list->seed : q.pos);
    if (mode == kModeAmbiguities) {
      if (iono) {
        // The rms read here is the one the candidate brought into this attempt, since mode 3
        // clears it later.
        const bool estimate = seed || (c.settings.fix_refine != 0 && q.rms < kRefineRms);
        double v1 = 0.0, v2 = 0.0;
        WidelaneSplit(p, d, estimate, &v1, &v2);
        // The split returns negatives, so subtracting them accumulates the integers with the sign
        // that Residual adds.
        track->amb_sum[i] -= v1;
        track->amb_sum2[i] -= v2;
      } else {
        // With d / lambda = 5.0 and a phase of 2.1 this adds -7.1, and the mean over the epochs is
        // later rounded to -7.
        track->amb_sum[i] -= d / lambda + p.l1;
      }
      continue;
    }
    // By now newfixed_round_ambiguities has turned the sums into integers. Running mode 1 or 3
    // without it would use raw sums as ambiguities.
    const double n2 = iono ? track->amb_sum2[i] : 0.0;
    const double r = Residual(c, p, d, track->amb_sum[i], n2, iono);
    if (wants_rms) {
      track->rms[i] += static_cast<float>(r * r);
    } else {
      q.rms_sum += r * r;
      // The count grows with each track and epoch, so the candidate's RMS in mode 3 is taken over
      // all residuals together.
      ++q.normal_count;
    }
  }
  if (mode == kModeAmbiguities) {
    // Counted once per epoch and not per candidate, because the loop gives each candidate exactly
    // one term.
    ++track->amb_count;
    if (iono) ++track->amb_count2;
  } else if (wants_rms) {
    ++track->rms_count;
  }
}

std::int32_t collect_epoch_dd(LegacyContext& context, double t, const track_list* list,
                              std::uint32_t* prns, track_rec** tracks) {
  if (list == nullptr || list->tracks == nullptr) return 0;
  track_rec* covering[kListEntries];
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < list->count && count < kListEntries; ++i) {
    // The status is not looked at here, so a rejected track still counts towards the minimum and
    // the choice of the base.
    if (Covers(list->tracks[i], t)) covering[count++] = &list->tracks[i];
  }
  if (count < kMinEntries) return 0;

  // The bases in the order they first come, with their track counts.
  std::int32_t bases[kListEntries];
  std::int32_t votes[kListEntries];
  std::int32_t kinds = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t b = covering[i]->base;
    // A track with an unusable base takes no part in the vote. If that holds for all of them,
    // kinds stays 0 and the epoch yields nothing.
    if (!ValidPrn(b)) continue;
    std::int32_t k = 0;
    while (k < kinds && bases[k] != b) ++k;
    if (k == kinds) {
      bases[kinds] = b;
      votes[kinds++] = 0;
    }
    // Covering tracks with bases 5, 5, 12, 5 give two kinds with 3 and 1 votes, and base 5 is
    // chosen.
    ++votes[k];
  }
  if (kinds == 0) {
    log_message(context, kNoBase);
    return 0;
  }
  std::int32_t chosen = 0;
  if (kinds > 1) {
    log_message(context, kMultipleBases);
    for (std::int32_t k = 1; k < kinds; ++k) {
      if (votes[k] > votes[chosen]) chosen = k;
    }
  }
  const std::int32_t base = bases[chosen];
  prns[0] = static_cast<std::uint32_t>(base);
  // The base forms no row of its own, and the null track marks that. The loop in
  // newfixed_epoch_update starts at entry 1 accordingly.
  tracks[0] = nullptr;
  std::int32_t n = 1;
  for (std::int32_t i = 0; i < count && n < kListEntries; ++i) {
    track_rec* track = covering[i];
    // Tracks of another base are left out, because their double differences would not fit the one
    // design and weight pattern of the epoch.
    if (track->base != base || track->status != kTrackUsed) continue;
    prns[n] = static_cast<std::uint32_t>(track->prn);
    tracks[n++] = track;
  }
  // May be as low as 1 when only the base remains, so callers must test the count before they use
  // the entries.
  return n;
}

void newfixed_epoch_update(LegacyContext& context, std::int32_t dual, std::int32_t n,
                           const std::uint32_t* prns, track_rec* const* tracks,
                           fixed_solution_rec* record) {
  LegacyContext& c = context;
  // The count includes the base, so this turns away epochs that cannot supply three rows before
  // anything in the record is touched.
  if (n <= kMinRows || record == nullptr || record->allocated == 0) return;
  n = std::min(n, static_cast<std::int32_t>(kListEntries));
  const std::uint32_t base = prns[0];
  if (!ValidPrn(static_cast<std::int32_t>(base)) || Table(c) == nullptr) return;
  const bool verbose = c.settings.verbose != 0;
  const bool iono = IonoModel(c, dual);
  // Without L2 on the base no double difference of the epoch can be formed, whereas a satellite
  // without L2 costs just its own row.
  if (iono && !HasL2(c, base)) {
    if (verbose) log_message(c, kBaseNoL2);
    return;
  }

  // Design rows at the current remote position: the derivatives of
  // rho(x, sat) - rho(x, base).
  const double* x = c.remote.pos;
  const double* base_sat = c.tables.remote_sats[base].pos;
  const double rb = EcefDistance(x, base_sat);
  dd_pair rows[kListEntries];
  const track_rec* row_tracks[kListEntries];
  std::int32_t k = 0;
  // The bound on k keeps the rows within the design matrix the record was allocated with.
  for (std::int32_t j = 1; j < n && k < record->rows; ++j) {
    const std::uint32_t prn = prns[j];
    if (!ValidPrn(static_cast<std::int32_t>(prn))) continue;
    if (iono && !HasL2(c, prn)) {
      if (verbose) log_format(c, kPrnNoL2, static_cast<int>(prn));
      continue;
    }
    const double* sat = c.tables.remote_sats[prn].pos;
    const double rs = EcefDistance(x, sat);
    for (int a = 0; a < 3; ++a)
      record->design[k][a] = (x[a] - sat[a]) / rs - (x[a] - base_sat[a]) / rb;
    // Rows are packed: k advances only for satellites that are kept, and the design row, the pair
    // and the track of one satellite share the same k.
    rows[k] = MakePair(c, base, prn, iono);
    row_tracks[k++] = tracks[j];
  }
  // Satellites skipped for missing L2 can bring the rows below three although n was large enough.
  // The check comes before the normal matrix is changed.
  if (k < kMinRows) return;
  // The weight for the rows formed.
  if (!EpochWeight(c, record, k)) return;
  const std::int32_t u = record->unknowns;
  double** at_w = record->design_t_w.get();
  // The design is k by u and the product is used as u by k, so the last argument of 1 selects the
  // transposed design. The result is the transposed design times the weight.
  mat_mult(record->design.get(), k, u, record->pattern.get(), k, k, at_w, 1);
  mat_mult(at_w, u, k, record->design.get(), k, u, record->work.get(), 0);
  // One normal matrix serves all candidates, since the design is taken at the remote position and
  // not at each candidate. Only the right-hand sides differ.
  for (std::int32_t i = 0; i < u; ++i) {
    for (std::int32_t j = 0; j < u; ++j) record->normal[i][j] += record->work[i][j];
  }

  for (std::int32_t i = 0; i < c.tables.qs_count; ++i) {
    qs_intersection& q = Table(c)[i];
    double ell[kListEntries];
    std::int32_t terms = 0;
    for (std::int32_t r = 0; r < k; ++r) {
      const track_rec* track = row_tracks[r];
      // The weight couples all rows of the epoch, so a row without an ambiguity for this candidate
      // cannot simply be left out of the product. The count after the loop detects this.
      if (track == nullptr || track->amb_sum == nullptr || i >= track->intersections ||
          (iono && track->amb_sum2 == nullptr)) {
        continue;
      }
      const double n2 = iono ? track->amb_sum2[i] : 0.0;
      // Evaluated at the candidate's own position, so the later correction is relative to that
      // position.
      ell[terms++] = Residual(c, rows[r], rows[r].Range(q.pos), track->amb_sum[i], n2, iono);
    }
    if (terms != k) {
      log_message(c, kRowMismatch);
      return;
    }
    double add[kFixedUnknowns];
    mat_vec_mult(at_w, u, k, ell, k, add);
    // The right-hand side gathers the weighted residuals of all epochs. The second bound protects
    // the fixed-size array in the candidate.
    for (std::int32_t a = 0; a < u && a < kFixedUnknowns; ++a) q.normal[a] += add[a];
  }
}

void newfixed_round_ambiguities(LegacyContext& context, std::int32_t dual, track_list* list) {
  const bool iono = IonoModel(context, dual);
  for (std::int32_t i = 0; i < list->count; ++i) {
    track_rec& track = list->tracks[i];
    // Free means that the track had no usable epoch, as opposed to rejected, which follows from a
    // poor fit.
    if (track.amb_count < 1 || (iono && track.amb_count2 < 1)) {
      track.status = kTrackFree;
      continue;
    }
    for (std::int32_t x = 0; x < track.intersections; ++x) {
      // A sum of -71.2 over 10 epochs gives -7.12 and is stored as -7. Halves go away from zero,
      // and the result overwrites the sum, so this must run once per mode 0 pass.
      track.amb_sum[x] = std::round(track.amb_sum[x] / track.amb_count);
      if (iono) track.amb_sum2[x] = std::round(track.amb_sum2[x] / track.amb_count2);
    }
  }
}

std::int32_t newfixed_reject_tracks(LegacyContext& context, std::int32_t dual, track_list* list,
                                    fixed_solution_rec* record, double rms_tol) {
  LegacyContext& c = context;
  bool in_use[kTrackCapacity] = {};
  std::int32_t accepted = 0, rejected = 0;
  const std::int32_t count = std::min(list->count, kTrackCapacity);
  for (std::int32_t i = 0; i < count; ++i) {
    track_rec& track = list->tracks[i];
    if (track.status != kTrackOpen && track.status != kTrackUsed) continue;
    // A track without residuals is set free and counts neither as accepted nor as rejected.
    if (!TrackRms(track, c.tables.qs_count)) {
      track.status = kTrackFree;
      continue;
    }
    in_use[i] = true;
  }
  // Here all tracks are judged at one common candidate. Otherwise each track is judged at the
  // candidate that suits it best, and those may differ.
  if (dual != 0 && c.settings.fix_refine != 0) {
    RejectAtWinner(c, list, count, in_use, rms_tol, &accepted, &rejected);
  } else {
    for (std::int32_t i = 0; i < count; ++i) {
      if (!in_use[i]) continue;
      track_rec& track = list->tracks[i];
      if (track.best_index < 0 || static_cast<double>(track.best_rms) > rms_tol) {
        Reject(c, track);
        ++rejected;
      } else {
        ++accepted;
      }
    }
  }
  // Written before the decision, so the summary also shows the tracks of a solution that is turned
  // down.
  print_track_list(c, list, get_summary_file(c), 1);
  // A list of 4 tracks needs all 4 accepted. With 9 tracks, 4 accepted and 4 rejected pass even if
  // one was set free, but 4 accepted and 5 rejected fail.
  const bool kept = list->count < kFewTracks ? accepted == list->count
                                             : accepted >= kMinAccepted && rejected <= accepted;
  if (kept) return 0;
  SetLastErrorText(kTooManyRejected);
  record->has_solution = 0;
  return 1;
}

std::int32_t newfixed_move_candidates(LegacyContext& context, fixed_solution_rec* record,
                                      double first, double latest) {
  LegacyContext& c = context;
  const fixed_static_state& f = c.fixed;
  record->first_time = normalize_gps_time(first, f.ref_first);
  record->last_time = normalize_gps_time(latest, f.ref_latest);
  double earlier = first, later = latest;
  // The epochs came in falling time order, so the ends are exchanged to make the span positive.
  if (c.settings.reverse != 0) std::swap(earlier, later);
  // From 604000 to 400 the difference is -603600, which folds to 1200 s.
  record->span = FoldWeek(later - earlier);

  const std::int32_t u = record->unknowns;
  // The inversion works in place. After success record->normal holds the inverse, which the loop
  // below multiplies with, and a second inversion would undo it.
  if (record->allocated == 0 || matrix_cholesky_invert(record->normal.get(), u) != 0) {
    SetLastErrorText(kNormalInversion);
    record->has_solution = 0;
    return 1;
  }
  for (std::int32_t i = 0; i < c.tables.qs_count; ++i) {
    qs_intersection& q = Table(c)[i];
    double dx[kFixedUnknowns];
    mat_vec_mult(record->normal.get(), u, u, q.normal, kFixedUnknowns, dx);
    // Subtracted because the right-hand side holds the residuals themselves: the step that brings
    // them to zero in the linear model is minus the inverse times that vector.
    for (std::int32_t a = 0; a < u && a < kFixedUnknowns; ++a) q.pos[a] -= dx[a];
  }
  return 0;
}

std::int32_t newfixed_choose_candidates(LegacyContext& context, fixed_solution_rec* record,
                                        double rms_tol, double rel_tol) {
  LegacyContext& c = context;
  sat_tables& t = c.tables;
  for (std::int32_t i = 0; i < t.qs_count; ++i) {
    qs_intersection& q = Table(c)[i];
    // The placeholder of 10 m avoids a division by zero for a candidate without residuals.
    q.rms = q.normal_count > 0 ? std::sqrt(q.rms_sum / q.normal_count) : kNoRms;
    // Sort key 0 ranks by rms_sum, so the finished RMS is copied there before the sort.
    q.rms_sum = q.rms;
  }
  sort_qs_table(c, 0);
  // Removal keeps the first of every set of equal positions, so it cannot
  // empty a table that holds a candidate.
  (void)remove_duplicate_intersections(c);
  // Taken after the duplicates are gone. Otherwise best and second could be the same position and
  // the ratio would say nothing.
  record->candidates = std::min(t.qs_count, 2);
  if (record->candidates > 0) record->best = Table(c)[0];
  if (record->candidates > 1) record->second = Table(c)[1];
  record->multi = 1;
  record->has_solution = 1;
  if (record->candidates == 2) {
    // An RMS of 0.012 m for the best and 0.024 m for the second gives 2.0, so a larger ratio means
    // a clearer decision.
    record->reliability = record->second.rms / record->best.rms;
    record->rel_pass = record->reliability >= rel_tol ? 1 : 0;
  } else {
    record->reliability = 0.0;
    // With no rival there is no ratio to test. The test counts as passed and the ratio is stored
    // as 0.
    record->rel_pass = 1;
  }
  record->rms = record->candidates > 0 ? record->best.rms : kNoRms;
  record->rms_pass = record->rms <= rms_tol ? 1 : 0;
  // Failed tolerances are reported through rms_pass and rel_pass and not through the return value.
  return 0;
}

// The position-fix object (CKarFix): a KAR object that applies the run's
// INITEX entries, a known position, a snap to integers or an ambiguity fix
// (kar_fix.cpp), with the geodetic texts it shares with the KAR records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kar/kar.h"
#include "engine/kar/kar_status.h"
#include "engine/kar/otf_epoch.h"

struct DatumRecord;
struct talvo_config_struct;
// Snap kinds of the "Fixed Antenna Position" notification.
constexpr std::int32_t kSnapKindFailed = -1;    // "Failed, Position fixed" (after a failed snap)
constexpr std::int32_t kSnapKindNone = 0;       // "None, Position fixed"
constexpr std::int32_t kSnapKindSingle = 1;     // "Single frequency"
constexpr std::int32_t kSnapKindDual = 2;       // "Dual frequency"
constexpr std::int32_t kSnapKindLong = 3;       // "Long baseline (DF)"
constexpr std::int32_t kSnapKindAmbiguity = 4;  // "Ambiguity fix"

// The position-fix object: a KAR object without epoch buffer that also
// knows the host's configuration (for its notification callback) and holds
// the data of the fix epoch. Everything works on the shortest baseline
// (FindShortestBaseline); K below is the entry's known remote position,
// earth-centred (m) on the processing datum (the run's, else WGS84).
// Every text goes to the message sink at the epoch time.
class CKarFix : public CKar {
 public:
  using CKar::CKar;

  // Applies the due INITEX entry of this epoch. Without a shortest baseline
  // "No shortest baseline" is logged: kFixRejected. The due entry: entries
  // not applied yet whose direction fits the run (1 forward, 2 reverse, 3
  // both), dt = epoch time - entry time folded by a week (negated in
  // reverse), due while 0 <= dt <= window:
  //   a START entry forward or an END entry in reverse is taken while fewer
  //   than kInitexStartEpochs epochs have been processed (with a start time
  //   of the run only when it is due); without a start time it is marked
  //   applied once that many have been processed;
  //   of the other due entries the smallest dt wins, the first on a tie.
  // No entry taken: kFixNoneDue. The entry taken: "@@@ Engaging position fix
  // for %s" with its description; K more than kFixMaxSeparation m from the
  // remote's position (or not a number): rejected, kFixRejected, the entry
  // stays due. The method: POS the position fix; AMB the ambiguity fix; SNAP
  // the snap (the ambiguity fix with 4 satellites or fewer); automatic the
  // position fix for sigma >= 0.11 m or a static remote and sigma < 0.015
  // m, else the ambiguity fix. A failed snap falls back on the ambiguity
  // fix from K, a failed ambiguity fix on the position fix with sigma. An
  // applied entry counts once with the epoch time: kFixSnapApplied (snap or
  // ambiguity fix) or kFixPositionApplied (notified with snap kind -1 for a
  // SNAP entry, else 0); a failed position fix: kFixRejected.
  PositionFixResult EngagePositionFix();

  // The integers nearest to K: the dual-frequency snap when the filter
  // processes both frequencies, L2 resolves ambiguities and the baseline's
  // GPS satellites with L2 (above kMinL2Carrier at both stations) are at
  // least kDualSnapMinGps and kDualSnapGpsShare of all its satellites, then
  // the L1 snap from its widelane position (or from K after its -1); else
  // the L1 snap from K. 0 applied; 1 "Internal error: NULL baseline
  // handle--no shortest"; 2 failed (the reasons logged, the last in
  // the failure record). `position` may be moved.
  SnapResult SnapToInteger(double position[3], const char* label);
  // The widelane snap of `block` from K: the integer widelanes K implies
  // (channels with L2), solved with them held from K. Beyond
  // kSnapVeryLongBaseline m the widelane position is held with
  // kSnapLongBaselineSd m (snap kind 3); beyond kSnapLongBaseline m the
  // IonoSnap (iono-free model, or the relative one engaged on the
  // baseline), failing which the same position fix. 0 done; 1 `position`
  // := the widelane position for an L1 snap; -1 failed, an L1 snap from K
  // may follow; -2 failed on a long baseline (RMS too high). Reason in
  // the failure record.
  DualSnapResult DualFrequencySnap(KarBaseline& block, double position[3], const char* label);
  // The L1 and L2 integers of the n `prns` from their widelanes and K (both
  // rounded half away from zero), solved with them held under the IONO
  // model and applied with kSnapAmbVariance (kSnapLoosenedAmbVariance when
  // the RMS exceeds `rmsTol` cycles); notified with snap kind 2. 0, or 1
  // ("FixPos Error: Missing PRN %d", an RMS above kIonoSnapMaxRms, a failed
  // solution or update).
  KarStatus IonoSnap(KarBaseline& block, OtfEpoch& epoch, const double position[3], std::int32_t n,
                     const std::int32_t* prns, const std::int32_t* widelanes, double rmsTol,
                     const char* label);
  // The L1 integers K implies (GPS), solved with them held from K; an RMS
  // up to kSnapRmsTol cycles is applied (kSnapAmbVariance) and notified
  // with snap kind 2 after a widelane start (`fromWidelane`), else 1. The
  // snap distance logged is from `position` to the snapped position (m). 0,
  // or 1 with the reason in the failure record.
  KarStatus L1Snap(KarBaseline& block, double position[3], const char* label,
                   std::int32_t fromWidelane);
  // The float ambiguities K implies (L1, or iono-free with that model;
  // channels with L2 only in dual-frequency processing) applied with
  // kSnapAmbVariance; notified with the remote's new position, 0.001 m and
  // snap kind 4. 0, or 1 with the reason in the failure record.
  KarStatus AmbiguityFix(double position[3], const char* label);
  // The GPS channels of `epoch` after the baseline's base (without those
  // lacking L2 with `skipL2Missing`), at most 23: their PRNs into `prns`,
  // with rho the DD range at K, the integers round(-(rho / epoch wavelength
  // + DD primary phase)) into `integers` and the floats -(rho / L1
  // wavelength + DD L1 or iono-free phase) into `values` (either may be
  // null). Returns their number.
  std::int32_t AmbiguitiesFromPosition(const KarBaseline& block, const OtfEpoch& epoch,
                                       std::int32_t skipL2Missing, const double position[3],
                                       std::int32_t* prns, std::int32_t* integers,
                                       double* values) const;
  // The "Fixed Antenna Position" text of `position` on the processing
  // datum to the host's ShowTextFunc (flags 1), when it gave one; the
  // standard deviation (m) and RMS (cycles) lines only when not negative.
  void NotifyFixedPosition(double time, const char* to, const double position[3], double sd,
                           std::int32_t snapKind, double rms) const;
  // "  %s antenna position is %s, %s, %.3lf": label, latitude and longitude
  // as degrees, minutes and seconds, height (m) on the processing datum.
  void PrintPosition(const double position[3], const char* label) const;

  // The library's copy of the host's configuration, whose ShowTextFunc the
  // notification calls (null: none); it lives as long as the run.
  void SetHostConfig(const talvo_config_struct* config) { hostConfig = config; }

 private:
  friend struct KarTestAccess;  // tests/support/kar_test_access.h

  const talvo_config_struct* hostConfig = nullptr;
  OtfEpoch fixEpoch{};  // the data of the fix epoch
  // Ways of imposing an entry, in the order they fall back on each other.
  enum class FixWay { kSnap, kAmbiguity, kPosition };
  // The steps of EngagePositionFix: the due entry, K checked against the
  // remote's position, the way chosen, K imposed.
  InitexEntry* FindDueInitex();
  KarStatus CheckKnownPosition(const BaselineData& baseline, const InitexEntry& e, double known[3]);
  FixWay ChooseFixWay(const BaselineData& baseline, const InitexEntry& e) const;
  PositionFixResult ImposeFix(BaselineData& baseline, InitexEntry& e, FixWay way, double known[3],
                              const char* label);
  // The processing datum: the settings', else the data set's WGS84.
  const DatumRecord* ProcessingDatum() const;
  void Log(const char* text) const;
  // The n `prns` of the fix epoch solved with the integers held from
  // `start` (IterateIntersection, dof n - 3) into the block's first
  // intersection (`solved`). 0, or 1 with the reason in the failure record.
  KarStatus SolveHeld(KarBaseline& block, std::int32_t noiseModel, std::int32_t n,
                      const std::int32_t* prns, const std::int32_t* n1, const std::int32_t* n2,
                      const double start[3], KarIntersection*& solved);
};

// --- Geodetic texts shared by the records and the position fix (kar_fix.cpp) ---
constexpr std::size_t kKarDmsTextSize = 32;  // a degrees, minutes and seconds text

// An earth-centred position (m) as the texts show it: latitude and
// longitude in degrees, minutes and seconds, the height (m), on `datum`'s
// ellipse; zeros without a datum or ellipse.
struct KarGeodeticText {
  KarGeodeticText(const double position[3], const DatumRecord* datum);
  char latitude[kKarDmsTextSize];
  char longitude[kKarDmsTextSize];
  double height;  // m
};

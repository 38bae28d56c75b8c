// CEphemeris: the store of navigation data: the broadcast GPS and GLONASS
// ephemerides read from .epp files, the broadcast ionosphere and UTC terms,
// and the SP3 precise arcs (precise_ephemeris.h).
//
// Records sit in two singly linked lists in the order they were stored, each
// node allocated on its own, so a record keeps its address until its list is
// freed. A node carries the record's time-independent orbit terms
// (ephemeris_records.h), its reference time (seconds of week) and a time key
// in full GPS seconds:
//   GPS:     reference = TOE - 3600, key = trunc(GpsSecondsNearRef(TOE - 3600, week, TOE))
//   GLONASS: reference = trunc(GPS reference time), key = trunc(GpsSecondsNearRef(
//            reference, last GPS week, last GPS TOE))
// A TOE of 0 keys the record at the start of the week after its week, as the
// week of such a record is the week of transmission that is ending.
//
// .epp files come in two forms. The keyword form begins with "$EPHREC" and
// holds brace-block records:
//   GpsEph { Prn: El1: .. El6: }   GlnEph { Prn: Tkb: Lte: Pos: Vel: Acc: Flg: Ash: }
//   GpsIon { Utc: [Cfa:] [Cfb:] }  GpsAlm { ... }  (counted, not read)
// The old form holds GPS records only, six bare lines each, with the values
// of Prn: and El1: .. El6:.
//
// Messages reach the message function with time -1.0, except the warnings on
// a GpsEph record (its TOE) and failed lookups (the time asked for). Results:
// 0 success, 1 failure with the reason in the message text, unless a
// function says otherwise.
//
// Sources: ephemeris_store.cpp (lists, storing, week repair, time span,
// listings), ephemeris_lookup.cpp (nearest record), epp_file.cpp (loading,
// old form, station files), epp_records.cpp (keyword form), gps_orbit.cpp
// and glonass_orbit.cpp (broadcast clocks and positions),
// satellite_position.cpp (clock and position of any PRN, with the precise
// override), klobuchar.cpp (broadcast ionosphere), precise_load.cpp (SP3
// reading, loading one file or several joined), precise_arcs.cpp (arcs cut
// and fitted), precise_lookup.cpp (arc lookup, precise clocks and positions,
// freeing the precise data); the fits themselves are in arc_fit.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/ephem/precise_ephemeris.h"

struct BlockRecord;

constexpr std::size_t kEphemerisTextSize = 512;

// Records accepted by the store: the GPS orbit radius lies near 26560 km,
// sqrt(a) near 5153.7 m^(1/2); anything outside these bounds is a bad record.
constexpr double kMinRootA = 4500.0;  // m^(1/2)
constexpr double kMaxRootA = 6000.0;  // m^(1/2)
// The GPS reference time of a node lies this far before TOE.
constexpr std::int32_t kGpsRefTimeLead = 3600;  // s
// Lookup windows: a cached record is taken as it is within the cache window;
// else the nearest record within the search window.
constexpr std::int64_t kGpsCacheWindow = 4000;    // s
constexpr std::int64_t kGpsSearchWindow = 14400;  // s
constexpr std::int64_t kGlnCacheWindow = 900;     // s
constexpr std::int64_t kGlnSearchWindow = 2500;   // s
// A keyword file is read again from its start at most this many times.
constexpr int kMaxEppRereads = 3;

// 1 when the next line of the open file (read up to 59 characters) begins
// with "$EPHREC", else 0.
std::int32_t HasEphrecMarker(std::FILE* file);

class CEphemeris {
 public:
  CEphemeris();
  ~CEphemeris();
  CEphemeris(const CEphemeris&) = delete;
  CEphemeris& operator=(const CEphemeris&) = delete;

  // Every member zero except the last GPS TOE and week and the cached arc
  // per PRN (-1); frees no record list (FreeAll does).
  void Reset();
  // Frees every node of the list; count 0 and the list's PRN cache empty.
  void FreeGpsList();
  void FreeGlonassList();
  // Both lists, the precise data (FreePrecise), then Reset.
  void FreeAll();
  // Empties the cached GPS and GLONASS records and the cached precise arc per
  // PRN; with clear_failures set also the counters of reported lookup
  // failures, broadcast and precise.
  void ClearPrnCache(std::int32_t clear_failures);

  // --- .epp files ---
  // Reads the file (keyword or old form) into the store; with replace set the
  // record lists are freed first. Repairs TOE = 0 weeks over the GPS list and
  // reports the counts ("Loaded ..." with replace, else "Added ..."). 1 when
  // reading fails or fewer than 4 GPS records are stored.
  std::int32_t LoadEppFile(const char* path, std::int32_t replace);
  // 1 when the file opens and its first line begins with "$EPHREC", else 0.
  std::int32_t IsEppRecordFile(const char* path);
  // Adds the records of a keyword file; records stored before a failure stay.
  std::int32_t ReadEppRecords(const char* path);
  // Adds the GPS records of an old-form file; ends at the first refused one.
  std::int32_t ReadOldEpp(const char* path);
  // Frees both lists, then reads the master's and the remote's file (either
  // may fail, reported through the message function); 1 when both fail or
  // fewer than 4 GPS records are stored.
  std::int32_t LoadStationEpp(const char* master_path, const char* remote_path);

  // --- SP3 precise ephemerides (precise_ephemeris.h) ---
  // Times are absolute GPS seconds (week x 604800 + seconds of week).
  //
  // Loads one SP3 file (format kPreciseFormatSp3; other formats: "Only SP3
  // format is supported"): ReadSP3, BuildPreciseArcs, the epochs dropped, the
  // precise data marked loaded. When the store holds 2 or more GPS records
  // and the precise span does not overlap theirs, the no-overlap text goes to
  // the message function and the data stays loaded. 0 loaded, 1 failed (the
  // precise data freed, not loaded).
  std::int32_t LoadPreciseEphemeris(const char* path, std::int32_t format);
  // Reads the epochs of an SP3 file (earlier precise data freed first; the
  // arc cache cleared): positions m, clocks s, GPS PRNs 1-32 only. 0 read
  // ("    Read %ld epochs"), 1 failed.
  std::int32_t ReadSP3(const char* path);
  // Cuts the epochs into arcs and fits each: "Arc: %-3d, Unable to compute
  // arc" for an arc that cannot be fitted (left invalid), then "    Found %d
  // precise ephemeris arcs" and the RMS line. 0 built, 1 failed.
  std::int32_t BuildPreciseArcs();
  // Walks the epochs per PRN and cuts arcs: at an epoch without the PRN, at
  // a gap beyond kPreciseMaxGap, where time runs backwards (reported while
  // filling), kPreciseArcLength after the arc's first epoch and at a week
  // rollover (the last two share their boundary epoch).
  // fill 0: counts only; fill 1: each arc closed into the next slot of the
  // arc array (which must hold the count). Result: the number of arcs.
  std::int32_t FormArcs(std::int32_t fill);
  // The slot takes the working arc: span, epoch count, coefficients = 10 +
  // whole hours of the span (at most 20 and the epoch count), valid 1; an arc
  // running backwards in time is reported and left invalid.
  void CloseArc(const PreciseArc& work, PreciseArc* slot);
  // Fits x, y, z with ChebyshevFit over [t0, t1] and the clock with PolyFit
  // (up to 3 terms) in t - t0; RMS of the residuals. 0 fitted, -1 unusable
  // (invalid, fewer than kMinArcEpochs epochs, zero span, a fit failing),
  // 1 no memory.
  std::int32_t FitArc(PreciseArc* arc);
  // The valid arc of the PRN with t0 <= t <= t1 (the PRN's cached arc first,
  // else the first in order, which becomes the cached one). Null when none:
  // "Missing Precise ephemeris for PRN %d (%s on %s)" to the message function
  // with the seconds of week, once per PRN until ClearPrnCache(1).
  const PreciseArc* FindArc(std::int32_t prn, double time);
  // The arc's clock polynomial at t - t0 (s), less kPreciseRadialClock for a
  // PRN of the radial offset table. 0 done, 1 no arc.
  std::int32_t GetPreciseClock(std::int32_t prn, double time, double* clock);
  // Position (m) and velocity (m/s), earth-fixed at `time`, from the arc's
  // Chebyshev series; for a PRN of the radial offset table the position is
  // moved kPreciseRadialOffset towards the earth's centre. 0 done, 1 no arc.
  std::int32_t GetPrecisePosVel(std::int32_t prn, double time, double position[3],
                                double velocity[3]);
  // Frees the epochs and arcs; counts, arc cache and precise span cleared,
  // the precise data no longer loaded.
  void FreePrecise();
  std::int32_t PreciseLoaded() const { return precise_loaded_; }
  std::int32_t PreciseEpochCount() const { return precise_epoch_count_; }
  std::int32_t PreciseArcCount() const { return precise_arc_count_; }
  // The arcs, PreciseArcCount() of them (null when none).
  const PreciseArc* PreciseArcs() const {
    return precise_arcs_.empty() ? nullptr : precise_arcs_.data();
  }
  // First and last epoch time of the precise data read, absolute GPS s.
  double PreciseFirstTime() const { return precise_first_; }
  double PreciseLastTime() const { return precise_last_; }

  // --- records ---
  // 0 stored, -1 duplicate (same PRN and key; not stored), 1 refused (PRN
  // outside 1..32, sqrt(a) outside kMinRootA..kMaxRootA, no memory).
  std::int32_t AddGpsEph(const GpsEphRecord& record);
  // 0 stored, -1 duplicate, 1 refused (slot outside 33..71, no GPS week known
  // yet, no memory).
  std::int32_t AddGlnEph(const GlnEphRecord& record);
  // The record of the PRN nearest to the time (s of week), with the week
  // (0 or more; below 500 counts 1024 more) or without (-1): distances are
  // request - key in whole seconds, or without a week trunc(time) - reference
  // folded into -450000..450000. The PRN's cached record answers within
  // kGpsCacheWindow; else the nearest record within kGpsSearchWindow (ties:
  // the earlier) becomes the cached one. Null when there is none; the first
  // failure of a PRN goes to the message function.
  const GpsEphRecord* FindGpsEph(std::int32_t prn, double time, std::int32_t week);
  // The same for GLONASS slots 33..71, windows kGlnCacheWindow and
  // kGlnSearchWindow.
  const GlnEphRecord* FindGlnEph(std::int32_t slot, double time, std::int32_t week);
  // Number of GPS records and their span in full GPS seconds: smallest key -
  // 3600 and largest key + 3600 (no records: 0, -3600.0, 3600.0).
  void GetGpsTimeSpan(std::int32_t* count, double* first, double* last) const;
  // Corrects the week of TOE = 0 records against the last good record before
  // them (week 0..kMaxFullWeek, TOE 1..604799), walking from `first` (null:
  // the list start); a corrected record gets its key formed again.
  void RepairWeekNumbers(GpsEphNode* first, std::int32_t report);
  // One message per GPS record, in list order.
  void ReportGpsEph();
  // The distinct PRNs of the GPS records (list order), then of the GLONASS
  // records, at most `maximum`.
  void ListPrns(std::int32_t* count, std::int32_t* prns, std::int32_t maximum) const;

  // --- satellite clocks and positions (gps_orbit.cpp, glonass_orbit.cpp,
  // satellite_position.cpp, klobuchar.cpp) ---
  // Times are GPS seconds of week with a week or -1 (the record nearest in
  // the week); clocks in s; positions (m) and velocities (m/s) earth-fixed.
  // Failures leave their text in the message text; a time, range guess or
  // receiver position that is not finite fails with "Invalid time or
  // position for PRN %d".
  //
  // Satellite clock offset of any PRN (s; taken out of the code as + c x
  // clock and out of the reception time as t - clock): GLONASS above 32 (the
  // negative of GlnSatClock), else the GPS broadcast clock, replaced by the
  // precise clock (plus the broadcast relativistic term) where precise data
  // covers the time. 0 done, 1 failed.
  std::int32_t GetSatClockWk(std::int32_t prn, double time, std::int32_t week, double* clock);
  std::int32_t GetSatClock(std::int32_t prn, double time, double* clock);
  // Position and velocity of any PRN seen at reception time `time` from the
  // receiver, in the frame of the reception time. clock_applied 0: the
  // satellite clock is taken out of the time first; range_guess (m) starts
  // the travel time. Precise data replaces the GPS broadcast position where
  // it covers the time. 0 done, 1 failed.
  std::int32_t GetSatPosWk(std::int32_t prn, double time, std::int32_t week,
                           std::int32_t clock_applied, double range_guess, const double receiver[3],
                           double position[3], double velocity[3]);
  std::int32_t GetSatPos(std::int32_t prn, double time, std::int32_t clock_applied,
                         double range_guess, const double receiver[3], double position[3],
                         double velocity[3]);
  // The form of the single-baseline engine: a clock-corrected transmit-side
  // time, the frame always turned for the travel time; the receiver velocity
  // is not used.
  std::int32_t GetSatPos(std::int32_t prn, double transmit_time, std::int32_t rotation_option,
                         double range_guess, const double receiver[3],
                         const double receiver_velocity[3], double position[3], double velocity[3]);
  // GPS broadcast clock: (af2 dt + af1) dt + af0 + F e sqrt(A) sin E with
  // dt = t - TOC - 0.075 s (no group delay); keeps the relativistic term.
  std::int32_t GpsSatClock(std::int32_t prn, double time, std::int32_t week, double* clock);
  // GLONASS broadcast clock correction: bias + offset - drift (t -
  // reference), the amount added to the satellite's time to reach system
  // time (the negative of its clock offset); "Long DT on PRN %d" to the
  // message function beyond 5000 s (computed all the same).
  std::int32_t GlnSatClock(std::int32_t prn, double time, std::int32_t week, double* clock);
  // GPS broadcast position: Kepler elements at t - tau, tau from up to four
  // light-time passes (to 1e-10 s); keeps the transmit time t - tau.
  std::int32_t GpsSatPos(std::int32_t prn, double time, std::int32_t week,
                         std::int32_t clock_applied, double range_guess, const double receiver[3],
                         double position[3], double velocity[3]);
  // GLONASS broadcast position: the state vector integrated to t - tau (less
  // the drift over t - reference), up to 10 light-time passes (to 1e-12 s);
  // broadcasts before PZ-90.02 turned by 1.6e-6 rad about z; the position
  // turned to the frame of reception, the velocity not.
  std::int32_t GlnSatPos(std::int32_t prn, double time, std::int32_t week,
                         std::int32_t clock_applied, double range_guess, const double receiver[3],
                         double position[3], double velocity[3]);
  // A GLONASS position asked of GlnSatPos with the clock applied: slot,
  // time (s of week), range guess (m) and receiver (m, earth-fixed).
  struct GlnPositionRequest {
    std::int32_t slot;
    double time;
    double range_guess;
    double receiver[3];
  };
  // Solves the requests' light-time loops two at a time with their
  // integrations interleaved, so that the processor works on two
  // independent chains of dependent operations at once, and keeps each
  // solution per slot with its inputs and record. A later GlnSatPos(slot,
  // time, week -1, clock applied, range guess, receiver) on the same record
  // with the same inputs, bit for bit, returns the kept solution, which is
  // the one it would compute: same operations in the same order. Changes
  // nothing else (no text, lookup cache or message): a request whose record
  // is not the slot's cached one, or whose solution would fail, is left to
  // GlnSatPos. An odd last request is left to it as well.
  void PrepareGlnPositions(const GlnPositionRequest* requests, std::int32_t count);
  // GetSatClock(slot, time) of a GLONASS slot as it would answer, from the
  // slot's cached record alone and changing nothing: false when it would
  // search, fail, or send the old-record message.
  bool PeekGlnClock(std::int32_t slot, double time, double* clock) const;
  // The record's state integrated to `target` (GPS seconds of week, folded
  // by one week against the reference) in equal RK4 steps of max_step to
  // twice max_step (one step below max_step); at most 3600 s. m and m/s.
  std::int32_t GlnIntegrate(const GlnEphRecord& record, double target, double max_step,
                            double position[3], double velocity[3]);
  // Broadcast (Klobuchar) ionospheric correction on L1, m (negative: to be
  // added to a measured code), at the receiver's latitude and longitude
  // (degrees) for elevation and azimuth (rad) at GPS time (s of week), with
  // `terms` or the store's own. 1 with correction 0.0 when the terms lack
  // alpha or beta.
  std::int32_t KlobucharDelay(double latitude, double longitude, double gps_time, double elevation,
                              double azimuth, double* correction,
                              const GpsIonTerms* terms = nullptr);
  // Transmit time (s of week) of the last GPS broadcast position and the
  // relativistic term (s) of the last GPS broadcast clock computed.
  double TransmitTime() const { return transmit_time_; }
  double RelativisticTerm() const { return relativistic_term_; }

  // --- owner's settings and state ---
  // Receives the store's messages (null: none).
  void SetMessageFunc(MessageHookType function) { message_func_ = function; }
  // The engine's GLONASS-processing setting, kept with the store.
  void SetGlonassProcessing(std::int32_t value) { glonass_processing_ = value; }
  std::int32_t GlonassProcessing() const { return glonass_processing_; }

  std::int32_t Status() const { return status_; }
  const char* MessageText() const { return message_text_; }
  std::int32_t GpsCount() const { return gps_count_; }
  std::int32_t GlonassCount() const { return gln_count_; }
  const GpsEphNode* GpsList() const { return gps_head_; }
  const GlnEphNode* GlonassList() const { return gln_head_; }
  const GpsIonTerms& IonTerms() const { return ion_; }
  std::int32_t LastGpsToe() const { return last_gps_toe_; }
  std::int32_t LastGpsWeek() const { return last_gps_week_; }
  std::int32_t UtcOffset() const { return utc_offset_; }

 private:
  struct EppReadState;
  enum class RecordStep { kNext, kRestart, kFail };

  // Message text only.
  void SetText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Message text, then the message function with the time.
  void Report(double time, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The message text to the message function.
  void SendText(double time);
  // A failed lookup: the text ("too far away" when the PRN has records, else
  // "no records") and, at the PRN's first failure, the message function with
  // the time asked for.
  void LookupFailed(std::int32_t prn, double time, bool glonass, bool any);
  // The text of a store's result: -1 duplicate, 1 no memory.
  void StoreResultText(std::int32_t rc);
  // The checks of a GPS record (PRN, sqrt(a)); false with the warning in the
  // message text.
  bool CheckGpsEph(const GpsEphRecord& record);
  // The slot of a GLONASS record; false with the warning in the message text.
  bool CheckGlnSlot(const GlnEphRecord& record);

  // Steps of the keyword reader (epp_records.cpp).
  RecordStep ReadGpsEphBlock(BlockRecord* block, EppReadState* state);
  RecordStep ReadGlnEphBlock(BlockRecord* block, EppReadState* state);
  RecordStep ReadGpsIonBlock(BlockRecord* block, EppReadState* state);
  // Rewinds the file behind its marker line for another pass; false (text
  // set) once kMaxEppRereads passes were made.
  bool RestartRead(EppReadState* state);
  // Reads one file by its form.
  std::int32_t ReadEppFile(const char* path);
  // FindGpsEph's and FindGlnEph's nodes (the GLONASS time key tells the
  // broadcast frame; both carry their record's time-independent terms).
  const GpsEphNode* FindGpsNode(std::int32_t prn, double time, std::int32_t week);
  const GlnEphNode* FindGlnNode(std::int32_t slot, double time, std::int32_t week);
  // FindGlnNode's answer from the slot's cached node alone, changing
  // nothing: null when that would need a search or report a failure.
  const GlnEphNode* PeekGlnNode(std::int32_t slot, double time, std::int32_t week) const;
  // The kept solution of PrepareGlnPositions for these inputs into position
  // and velocity; false when none is kept for them.
  bool TakePreparedGln(std::int32_t slot, const GlnEphNode* node, double time, double range_guess,
                       const double receiver[3], double position[3], double velocity[3]);
  // GlnIntegrate with the record's own derivative already formed.
  std::int32_t GlnIntegrateFrom(const GlnEphRecord& record, const GlnStartTerms& start,
                                double target, double max_step, double position[3],
                                double velocity[3]);
  // "Invalid time or position for PRN %d", 1.
  std::int32_t InvalidInput(std::int32_t prn);
  friend std::int32_t LoadMultiplePreciseEphemeris(CEphemeris& store, std::int32_t count,
                                                   const char* const* files, std::int32_t format);
  // Steps of ReadSP3 (precise_load.cpp): one "P" line into the epoch; the
  // epochs of an open file.
  void ReadSp3Position(char* line, PreciseEpoch* epoch, std::int32_t hour, std::int32_t minute,
                       double seconds);
  std::int32_t ReadSp3Epochs(std::FILE* file, std::int32_t counted);
  // Clears the arc cache per PRN.
  void ClearArcCache();

  std::int32_t status_;
  char message_text_[kEphemerisTextSize];
  MessageHookType message_func_;
  std::int32_t reported_failures_[kPrnSlots];
  std::int32_t gps_count_;
  std::int32_t gln_count_;
  GpsEphNode* gps_head_;
  GpsEphNode* gps_tail_;
  GpsEphNode* gps_cache_[kPrnSlots];
  GlnEphNode* gln_head_;
  GlnEphNode* gln_tail_;
  GlnEphNode* gln_cache_[kPrnSlots];
  GpsIonTerms ion_;
  std::int32_t last_gps_toe_;
  std::int32_t last_gps_week_;
  std::int32_t utc_offset_;
  std::int32_t glonass_processing_;
  std::int32_t precise_loaded_;  // precise arcs are held and serve the lookups
  double transmit_time_;         // s of week, last GPS broadcast position
  double relativistic_term_;     // s, last GPS broadcast clock
  // Solutions of PrepareGlnPositions per slot (node null: none), with the
  // inputs they were solved for.
  struct PreparedGlnPosition {
    const GlnEphNode* node;
    double time;
    double range_guess;
    double receiver[3];
    double position[3];
    double velocity[3];
  };
  PreparedGlnPosition gln_prepared_[kPrnSlots];
  // Precise data (precise_ephemeris.h). The temporary stream of joined files
  // is no member: LoadMultiplePreciseEphemeris holds it for the length of
  // the call only (platform::TempFile), so nothing is left open between calls.
  std::int32_t precise_epoch_count_;
  std::int32_t precise_arc_count_;
  std::vector<PreciseEpoch> precise_epochs_;  // dropped after fitting
  std::vector<PreciseArc> precise_arcs_;
  std::int32_t arc_cache_[kPrnSlots];         // index into precise_arcs_, -1 none
  std::int32_t precise_failures_[kPrnSlots];  // missing arcs already reported
  double precise_first_;                      // absolute GPS s
  double precise_last_;                       // absolute GPS s
};

// Longest step of the GLONASS integration.
constexpr double kGlonassMaxStep = 120.0;  // s

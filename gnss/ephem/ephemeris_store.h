// CEphemeris: the store of navigation data: the broadcast GPS and GLONASS
// ephemerides read from .epp files, the broadcast ionosphere and UTC terms.
//
// Records sit in two singly linked lists in the order they were stored, each
// node allocated on its own, so a record keeps its address until its list is
// freed. A node carries the record's reference time (seconds of week) and a
// time key in full GPS seconds:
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
// old form, station files), epp_records.cpp (keyword form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"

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

  // Every member zero except the last GPS TOE and week (-1); frees nothing.
  void Reset();
  // Frees every node of the list; count 0 and the list's PRN cache empty.
  void FreeGpsList();
  void FreeGlonassList();
  // Both lists, then Reset.
  void FreeAll();
  // Empties the cached GPS and GLONASS records per PRN; with clear_failures
  // set also the counters of reported lookup failures.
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
};

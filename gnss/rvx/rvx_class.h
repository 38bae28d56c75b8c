// RvxClass: reader of one RVX raw observation file (one object per station).
//
// Two generations of the format are told apart by the file's first bytes:
// the new one (512-byte header beginning "$NEWRVX", records with a sync word
// and checksum) and the old one (202-byte header, fixed-size records). Epochs
// are read one after another into the object's own record and channels or
// into the caller's; a scan builds the epoch index, which lets the reader
// rewind, step back, jump to an epoch or to the end, and read backwards; an
// optional in-memory mode serves epochs from slots loaded at start-up.
//
// Position model (the "cursor"): current_index is the number of the epoch that
// the next forward read delivers. A forward read of epoch k moves it from k to
// k + 1; a backward read (ReadPrevEpoch) from k delivers epoch k - 1 and moves
// it to k - 1. So 0 is the start, epoch_count the end (GoToEnd), and a saved
// current_index restored with GoToEpoch(i, 0) continues in either direction.
// The cursor counts epochs read successfully; a refused record is not an
// epoch and leaves it unchanged.
//
// Result codes: readers give 0 read, 1 record refused (reading continues
// behind it: the stream is moved to the next record that looks sound), -1 no
// more data. Every failure leaves its text in error_text.
//
// Sources: rvx_class.cpp (open, read, lookup), rvx_resync.cpp (finding the
// next record after a refused one), rvx_index.cpp (scan and moving about),
// rvx_epoch_buf.cpp (in-memory epochs and look-ahead); the per-satellite
// ionospheric corrections go into rvx_iono.cpp and rvx_iono_arcs.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "gnss/core/constants.h"
#include "gnss/rvx/rvx_iono.h"
#include "gnss/rvx/rvx_records.h"

// File modes of RvxClass::Open.
constexpr int kRvxModeRead = 1;       // read only
constexpr int kRvxModeReadWrite = 3;  // read and write an existing file
constexpr int RFM_APPEND = 4;         // read and append

// Observation statistics of the last scan (channels with PRN 1..71).
struct RvxScanStats {
  std::int32_t p1_seen = 0;        // a channel had P1 (cleared only by Reset)
  std::int32_t l2_phase_seen = 0;  // a channel had L2 phase (cleared only by Reset)
  std::int32_t code_count = 0;
  std::int32_t p1_count = 0;
  std::int32_t p2_count = 0;
  std::int32_t l1_phase_count = 0;
  std::int32_t l2_phase_count = 0;
  std::int32_t doppler_count = 0;
  std::int32_t glonass_count = 0;  // PRN above 32
  std::int32_t strength_count = 0;
  std::int32_t l1_strength_ok = 0;  // L1 strength in 25.0..58.0
  std::int32_t l2_strength_ok = 0;  // L2 strength in 25.0..58.0
  std::int32_t channel_count = 0;
};

class RvxClass {
 public:
  RvxClass();
  ~RvxClass();
  RvxClass(const RvxClass&) = delete;
  RvxClass& operator=(const RvxClass&) = delete;

  // All members to their reset values; releases what the object owns.
  void Reset();
  // 1 new format, 0 old format, -1 neither (also a file under 7 bytes),
  // -2 cannot be opened.
  int DetectFormat(const char* name);
  // Opens `name` (file_mode kRvxModeRead, kRvxModeReadWrite or RFM_APPEND)
  // with a stream buffer of buffer_size bytes (<= 0: the system default) and,
  // with scan_file set, scans it (ScanRvxFile(ptr_alloc_size, -1)).
  // 0 opened, 1 failed (text in error_text).
  int Open(const char* name, int scan_file, int buffer_size, int file_mode, int ptr_alloc_size);
  int OpenOld(const char* name, int scan_file, int buffer_size, int file_mode, int ptr_alloc_size);
  int OpenNew(const char* name, int scan_file, int buffer_size, int file_mode, int ptr_alloc_size);
  // Frees slots and index, closes the stream, resets. Harmless when closed.
  void Close();

  // Next epoch into `rec`/`chans` (null: the object's own; a caller's channel
  // array holds 24). 0 read, 1 refused, -1 no more data.
  int ReadEpoch(RvxPositionRecord* rec = nullptr, RvxChannel* chans = nullptr);
  int ReadOldEpoch(RvxPositionRecord* rec, RvxChannel* chans);
  int ReadNewEpoch(RvxPositionRecord* rec, RvxChannel* chans);

  // Kinematic bit of the record (null: current record); non-zero when set.
  int IsKinematic(const RvxPositionRecord* rec = nullptr) const;
  // 1 when the position-valid bit is set and latitude and longitude are both
  // non-zero, else 0.
  int IsPositionValid(const RvxPositionRecord* rec = nullptr) const;
  // 0 for receiver types 6, 8, 15, 20, 24, 28, 31, 35 (clock offset in metres
  // in the position record), 1 for all others (offset = RcvTime - corrected time).
  int IsClockFromTimeTags() const;
  // True when a file is open and set up for reading: the lookups of the
  // current epoch (GetChannel, ...) then answer without an error.
  bool IsReady() const { return Ready(); }

  // Channel number of the PRN in the epoch, -1 when absent or not open.
  int FindChannel(int prn, const RvxPositionRecord* rec, RvxChannel* chans);
  // The PRN's channel, null when absent or not open.
  RvxChannel* GetChannel(int prn, const RvxPositionRecord* rec, RvxChannel* chans);
  // As GetChannel without the open test.
  RvxChannel* ChannelByPrn(int prn, const RvxPositionRecord* rec, RvxChannel* chans);

  // Epoch index, statistics, interval, mean position. ptr_alloc_size >= 1
  // gives the epoch count without a counting pass; max_scan_rec >= 1 limits
  // the count. 0 done, 1 failed.
  int ScanRvxFile(int ptr_alloc_size, int max_scan_rec);
  // The next read delivers epoch 0.
  void Rewind();
  // Cursor one epoch back: 0, or -1 (at the start, no index, not open).
  int StepBack();
  // Cursor one epoch forward: 0, or -1 (at the end, not open, read failure).
  int StepForward();
  // Cursor to the end: a forward read then finds no more data and a
  // ReadPrevEpoch delivers the last epoch.
  void GoToEnd();
  // Cursor to epoch i, 0..epoch_count (epoch_count: the end). With
  // only_if_needed set, nothing moves when the own buffers hold the read and
  // the cursor is i already. 0 positioned, -1 refused (nothing moved).
  int GoToEpoch(int i, int only_if_needed);
  // Stream to a byte offset; the cursor is not changed. 0, or -1 (in-memory
  // mode, not open, failed seek).
  int SeekOffset(std::int64_t offset);
  // The epoch before the cursor, read; the cursor moves back onto it.
  // Results of ReadEpoch; -1 at the start; 1 without index or not open.
  int ReadPrevEpoch(RvxPositionRecord* rec = nullptr, RvxChannel* chans = nullptr);

  // In-memory epochs. AllocEpochBuf: slots for the range (use_all: the whole
  // file; else range[0]..range[1], seconds of week) at `interval` seconds, at
  // most `maximum` when >= 1; result slot count, 0 none, -1 error.
  int AllocEpochBuf(int use_all, const double* range, double interval, int maximum);
  // Fills the slots from the indexed epochs of the range. The two arguments
  // of the engine's call form are not used. Result loaded count, -1 error.
  int LoadEpochBuf(int = 0, int = 0);
  // Frees the slots, counts 0.
  void FreeEpochBuf();
  // Reads the next epoch (reverse: the previous one) and keeps it as the
  // current epoch when the PRN is in it with a lock time that, forward, is at
  // least `reference` and above `minimum`, or, reverse, at most `reference`
  // with `reference` above `minimum`. 1 taken, 0 not taken (position and
  // current epoch as before), -1 error.
  int ReadEpochIfLocked(int prn, int reverse, double reference, double minimum);

  // ---- state (public: the engine reads it) ----
  std::int32_t status;  // 0 closed, 1 open, -1 failed
  char error_text[kRvxErrorSize];
  std::uint32_t header_words[3];          // carried from either header
  std::int32_t own_buffer;                // last read went into record/channels
  RvxPositionRecord record;               // current epoch
  RvxChannel channels[2 * kMaxChannels];  // current epoch's channels (24 used)
  std::int32_t format;                    // 0 old, 1 new
  RvxOldHeader old_header;
  RvxNewHeader new_header;
  std::int32_t receiver_type;
  char receiver_name[kRvxNameSize];  // new format only
  char file_name[kRvxFileNameSize];  // as given to Open (cut at 255)
  std::int32_t file_mode;
  std::FILE* stream;
  std::int32_t scanned;
  std::int32_t current_index;  // the cursor; -1 after Reset
  std::int32_t epoch_count;    // epochs in the index
  double first_time;           // RcvTime of the first indexed epoch, s
  double last_time;            // RcvTime of the last indexed epoch, s
  double data_interval;        // s; 0.0 when none was found
  std::int32_t index_present;
  std::unique_ptr<RvxIndexEntry[]> index;  // epoch_count + 1 entries
  std::int32_t prn_counts[kPrnSlots];      // indexed channels per PRN 1..71
  std::int32_t in_memory;                  // epochs served from slots
  std::int32_t slot_count;
  std::int32_t slots_loaded;
  std::unique_ptr<RvxEpochSlot[]> slots;
  std::int32_t buffer_use_all;  // range of the slots, ms of week
  std::int32_t buffer_start_ms;
  std::int32_t buffer_end_ms;
  std::int32_t buffer_interval_ms;

  // ---- per-satellite ionospheric corrections (rvx_iono.cpp, rvx_iono_arcs.cpp) ----
  // Once at start-up, on a scanned file: per epoch and satellite the raw code
  // ionosphere, smoothed per arc by the low-pass filter (cutoff period s) and,
  // with levelling non-zero, the carrier ionosphere levelled onto the code per
  // unbroken carrier sub-arc (a carrier jump above jump_cycles L1 cycles
  // breaks one). Raw values beyond raw_limit (m) are dropped. Values are the
  // correction to add to the L1 code (rvx_iono.h). 0 done, 1 failed (text in
  // error_text; the failure of one arc's smoothing only leaves its text).
  int ComputeIonoCorrections(double cutoff_period, double raw_limit, int levelling,
                             double jump_cycles);
  // Raw and carrier values of every indexed epoch. 0, or 1 on a read failure.
  int FillRawIono();
  // Splits each satellite's epochs into arcs at breaks of 120 s or more and
  // smooths (and levels) each. Always 0.
  int FilterIonoArcs();
  // Filtered values for the PRN's entries of epochs first..last. 0, or 1.
  int LowpassIonoArc(int prn, int first, int last);
  // Levelled values for the PRN's carrier sub-arcs within epochs first..last.
  void LevelIonoArcs(int prn, int first, int last);
  // Writes the sub-arc's mean offset (sum / count) into the PRN's carrier
  // entries of epochs start..end-1; clears start (-1), count and sum.
  void SetIonoArcOffset(int prn, int end, int& start, int& count, double& sum);
  // The PRN's correction (m) at the epoch whose time is time_ms exactly,
  // searched from the last hit in the direction of processing (reverse
  // non-zero: backwards); a miss keeps the last hit. Mode 1: levelled, else
  // filtered, else raw; mode 2: raw; other modes: filtered, else raw. 0.0
  // when absent or not ready.
  double GetIonoCorrection(int prn, std::uint32_t time_ms, int reverse, int mode);

  std::int32_t iono_state;     // 0 none, 1 raw values, 2 ready
  double iono_cutoff_period;   // s, 180.0 after reset
  double iono_raw_limit;       // m, 200.0 after reset
  RvxIonoTable iono_table;     // one entry set per indexed epoch
  std::int32_t iono_last_hit;  // epoch of the last successful lookup
  std::int32_t use_p1;         // take P1 for the L1 code
  double l1_freq[kPrnSlots];   // Hz
  double l2_freq[kPrnSlots];   // Hz
  std::int32_t levelling_mode;
  double carrier_jump_tolerance;  // m
  std::int32_t debug_file;

  std::int32_t bad_records;  // refused in the scan's counting pass
  RvxScanStats stats;
  std::int32_t mean_present;
  double mean_latitude;   // degrees
  double mean_longitude;  // degrees
  float mean_height;      // m

 private:
  int SetError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Refuses the record that began at `start`: the text, then the stream to
  // the next sound record (ResyncOld / ResyncNew). Result 1.
  int RefuseOld(std::int64_t start, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  int RefuseNew(std::int64_t start, std::uint16_t length, const char* fmt, ...)
      __attribute__((format(printf, 4, 5)));
  int OpenFormat(int new_format, const char* name, int scan_file, int buffer_size, int file_mode,
                 int ptr_alloc_size);
  void Release();
  int ReadFileEpoch(RvxPositionRecord* rec, RvxChannel* chans);
  int ReadSlotEpoch(RvxPositionRecord* rec, RvxChannel* chans);
  bool IsOwn(const RvxPositionRecord* rec, const RvxChannel* chans) const;
  bool Ready() const { return stream != nullptr && status >= 1; }
  int HeaderSize() const { return format == 1 ? kRvxNewHeaderSize : kRvxOldHeaderSize; }
  bool SeekTo(std::int64_t offset);
  std::int64_t Tell();
  std::int64_t FileEnd();
  bool ReadAt(std::int64_t offset, std::uint8_t* bytes, std::size_t n);
  // Stream to the next record after a refused one that started at `start`.
  // True when one was found; false leaves the stream at the end of the data.
  bool ResyncNew(std::int64_t start, std::uint16_t length);
  bool ResyncOld(std::int64_t start);
  bool NewHeaderAt(std::int64_t offset);
  bool OldRecordAt(std::int64_t offset);

  // The parts of ScanRvxFile (rvx_index.cpp).
  struct ScanTotals;
  // Counting pass from the first record: epochs read (at most max_scan_rec
  // when >= 1); counts refused records into bad_records and keeps the text of
  // the last one.
  int CountScanEpochs(int max_scan_rec, char (&last_refusal)[kRvxErrorSize]);
  // Index pass: up to `count` epochs into a new index with its end entry,
  // each added to the statistics; the stream back at the first record.
  // 0 done, 1 no memory.
  int IndexScanEpochs(int count);
  // Statistics: the just-indexed epoch i of `count` into the interval and
  // mean-position totals, its channels into stats and prn_counts.
  void AddScanEpoch(int i, int count, ScanTotals& totals);
  void CountEpoch();
  // Data interval and mean position from the totals.
  void FinishScanStatistics(const ScanTotals& totals);

  std::unique_ptr<char[]> stream_buffer_;
  // Channel blocks of one record (24 channels x 56 bytes covers both formats).
  std::uint8_t blocks_[kMaxChannels * 2 * kRvxChannelBlockSize];
  std::uint8_t search_[4096];      // window of the record search
  RvxPositionRecord look_record_;  // look-ahead epoch (ReadEpochIfLocked, StepForward)
  RvxChannel look_channels_[kMaxChannels];
};

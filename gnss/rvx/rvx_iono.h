// The arc table of per-satellite ionospheric corrections of one RVX file
// (filled by RvxClass::ComputeIonoCorrections, read by
// RvxClass::GetIonoCorrection; see rvx_class.h).
//
// Values (metres, all of them the correction to add to the L1 code, which is
// minus the L1 ionospheric delay):
//   raw      = (C1 - P2) x k,  k = f2^2 / (f1^2 - f2^2)      (noisy, unambiguous)
//   carrier  = (L1 x c / f1 - L2 x c / f2) x k              (precise, ambiguous)
//   offset   = raw - carrier; after levelling the mean of it over the
//              unbroken carrier sub-arc, so carrier + offset is the levelled value
//   filtered = raw smoothed along the satellite's arc by the low-pass filter
// (C1 the L1 or P1 code in m, P2 in m, L1 and L2 phases in cycles.)
//
// One RvxIonoEpoch per indexed epoch; its entries lie in one pool, each
// epoch's share sized by the epoch's channel count from the scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Flags of an RvxIonoEntry.
constexpr std::uint8_t kIonoRaw = 1;       // raw code value present
constexpr std::uint8_t kIonoFiltered = 2;  // filtered value present
constexpr std::uint8_t kIonoCarrier = 4;   // carrier values present
constexpr std::uint8_t kIonoLevelled = 8;  // offset is the sub-arc's mean

// Ionospheric state of an RvxClass.
constexpr std::int32_t kIonoStateNone = 0;
constexpr std::int32_t kIonoStateRaw = 1;    // raw values filled
constexpr std::int32_t kIonoStateReady = 2;  // arcs smoothed and levelled

// Modes of RvxClass::GetIonoCorrection.
constexpr int kIonoModeLevelled = 1;  // levelled, else filtered, else raw
constexpr int kIonoModeRaw = 2;       // raw only

struct RvxIonoEntry {
  std::uint8_t PRN = 0;
  std::uint8_t flags = 0;         // kIono... bits
  float raw = 0.0f;               // m
  float filtered = 0.0f;          // m
  double carrier = 0.0;           // m
  double offset = 0.0;            // m
  double phase_difference = 0.0;  // L1 phase - (f1 / f2) x L2 phase, L1 cycles
  std::uint8_t l1_lock = 0;       // L1 lock time, whole seconds, at most 255
  std::uint8_t l2_lock = 0;       // L2 lock time, whole seconds, at most 255
};

struct RvxIonoEpoch {
  std::uint32_t RcvTime = 0;   // epoch time, ms (trunc((t + 0.0005) x 1000))
  std::uint32_t count = 0;     // entries in use
  std::uint32_t capacity = 0;  // entries reserved (the scan's channel count, at most 24)
  std::size_t first = 0;       // position of the first entry in the pool
};

struct RvxIonoTable {
  std::unique_ptr<RvxIonoEpoch[]> epochs;
  std::unique_ptr<RvxIonoEntry[]> entries;
  std::int32_t epoch_count = 0;
  std::size_t entry_capacity = 0;

  void Free() {
    epochs.reset();
    entries.reset();
    epoch_count = 0;
    entry_capacity = 0;
  }
};

// The PRN's entry in epoch i of the table, null when the epoch holds none.
inline RvxIonoEntry* FindIonoEntry(const RvxIonoTable& table, int i, int prn) {
  const RvxIonoEpoch& e = table.epochs.get()[i];
  RvxIonoEntry* entries = table.entries.get() + e.first;
  for (std::uint32_t k = 0; k < e.count; ++k) {
    RvxIonoEntry* entry = entries + k;
    if (entry->PRN == prn) return entry;
  }
  return nullptr;
}

// Sample interval of the arc filter, s: the scan's data interval, or 0.1 s
// when that is below 0.05 s (the scan found none, or the data are faster
// than the filter needs).
double IonoFilterInterval(double data_interval);
// Taps of the arc filter: integer part of cutoff period / interval x 10, at
// least 64 (also for a cutoff that is not a number), with the interval of
// IonoFilterInterval. Beyond 2^30 the count stays 2^30, which the filter refuses.
int IonoFilterTaps(double cutoff_period, double data_interval);

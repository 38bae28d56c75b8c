// The per-satellite double-difference record of a baseline: one per PRN slot
// in a current and a last-epoch array of the baseline. The current array
// keeps its contents from epoch to epoch; the end of an epoch copies it into
// the last-epoch array.
#pragma once

#include <cstdint>

// Values of DDSlot::status: what the slot's ambiguity is at this epoch.
constexpr std::uint32_t kAmbContinuing = 0;  // carried on from the last epoch
constexpr std::uint32_t kAmbReset = 1;       // new or reset
constexpr std::uint32_t kAmbSlipped = 2;     // a cycle slip was found this epoch
constexpr std::uint32_t kAmbRising = 3;      // rising, or back after a short drop-out: may keep it
constexpr std::uint32_t kAmbOldBase = 4;     // still held against the previous base satellite

struct DDSlot {
  std::uint8_t baseMark;        // 1 in the slot of a newly chosen base satellite
  std::int32_t ambBasePrn;      // base PRN the ambiguity value is held against
  double primaryDd;             // cycles of the primary wavelength
  double l2Dd;                  // GPS L2 cycles
  double refPrimaryDd;          // primary DD at the relative-ionosphere reference epoch
  double refL2Dd;               // L2 DD at that epoch
  std::uint8_t corrActive;      // a relative ionospheric correction is kept
  double corrBase;              // m, correction carried into the reference epoch
  double relIonoCorr;           // m, current relative ionospheric correction
  std::uint32_t epochsNoL2;     // epochs since the reference without a valid L2 DD
  double formTime;              // s, GPS time the DDs were formed
  std::int32_t l1SlipCount;     // raised on every L1 slip or ambiguity reset
  std::int32_t l2SlipCount;     // raised on every L2 slip and L2 drop-out
  std::uint32_t flags[2];       // cleared in the base's slot at every slip check
  std::uint32_t ionoTermValid;  // the next field holds a usable DD
  double ionoTermDd;            // cycles of the primary wavelength
  double fixedAge;              // s the fixed ambiguity has been held
  double ageStamp;              // s, GPS time of the last age update
  double codeDd;                // m, C/A code
  double dopplerDd;             // cycles/s
  double pcodeDd;               // m
  std::uint32_t pcodeMissing;   // 1: a P2 code of the four was absent, pcodeDd is no DD
  double formTime2;             // s, compared between the two arrays by the slip tests
  std::uint32_t status;         // 0 continuing, 1 new or reset, 2 slipped, 3 rising, 4 old base
  double ambiguity;             // m, against ambBasePrn
  std::uint32_t ddFormed;
  std::uint32_t l2Valid;
  double savedAmbVariance;  // m^2, from a base change
  std::uint32_t wasBase;
};

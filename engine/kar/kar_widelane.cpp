// Widelane-to-L1/L2 conversion of the KAR search: the L1 integer of a
// widelane integer, the ionospheric delay and ppm of an integer pair, the
// ionospheric RMS of the intersections, and the conversion of every
// intersection with the buffered epochs' phases, with the alternatives of
// conversions near half a cycle (KAR_REFINE).
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_search.h"
#include "engine/kar/kar_tuning.h"
#include "engine/kar/kar_widelane.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/error_text.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the conversion.
constexpr const char* kNoData = "Internal Error: Cannot convert widelanes because there is no data";
constexpr const char* kNoIntersections =
    "Internal Error: Cannot convert widelanes because there are no intersections";
constexpr const char* kNotAllocated = "Internal Error: conversion or split array not allocated";
constexpr const char* kChangingBase = "OTF changing base in widelane to L1 conversion";
constexpr const char* kUsedEpochs =
    "  Used %d epochs for converting widelanes to L1/L2 (%d had no slips)";
constexpr const char* kZeroClean =
    "Internal error: zero clean epochs in ConvertWidelanes(), there should always be one!";
constexpr const char* kSplitTolerance = "  Split tolerance is %0.3lf cycles over %.1lf km";
constexpr const char* kZeroCount =
    "Internal error: zero count in converting widelane ambiguies, should never happen";
constexpr const char* kSplitReport =
    "  N: %d, J: %d, PRN: %d, RMS: %.3lf, REL: %.2lf, dAmbL1: %.3lf, dAmbL2: %.3lf";
constexpr const char* kNewL1 = "    New L1 ambiguity for PRN %d is %d";
constexpr const char* kNewL2 = "    New L2 ambiguity for PRN %d is %d";
constexpr const char* kNearHalf =
    "  Near 1/2 w/l ambiguites detected @ intersection %d on PRN(s): ";
constexpr const char* kFirstPrn = " %d";
constexpr const char* kNextPrn = ", %d";
constexpr const char* kSplitPair = "    Split>> Prn1=%d, AmbPPM1=%.2lf, Prn2=%d, AmbPPM2=%.2lf";

// A widelane phase in cycles of c / (f1 - f2) is a range in units that
// these factors turn into L1 and L2 cycles.
constexpr double kWideToL1 = kGpsL1Freq / (kGpsL1Freq - kGpsL2Freq);
constexpr double kWideToL2 = kGpsL2Freq / (kGpsL1Freq - kGpsL2Freq);

void Send(const CKar& kar, const char* text) {
  if (kar.settings.verbose == 0 || kar.DataSet() == nullptr) return;
  kar.SendText(text);
}

__attribute__((format(printf, 2, 3))) void SendFormatted(const CKar& kar, const char* fmt, ...) {
  if (kar.settings.verbose == 0) return;
  char text[kLastErrorSize];
  std::va_list args;
  va_start(args, fmt);
  VFormatErrorText(text, sizeof text, fmt, args);
  va_end(args);
  Send(kar, text);
}

// A copy of intersection `j` appended to the block's list with the
// alternatives `a` (and `b` when given) in their columns.
void AppendCopy(KarBaseline& block, std::int32_t j, const KarSplitRecord& a,
                const KarSplitRecord* b) {
  KarIntersection& copy = block.intersections[block.intersectionCount];
  copy = block.intersections[j];
  copy.n1[a.column] = a.n1;
  copy.n2[a.column] = a.n2;
  if (b != nullptr) {
    copy.n1[b->column] = b->n1;
    copy.n2[b->column] = b->n2;
  }
  ++block.intersectionCount;
}

}  // namespace

void WidelaneToL1Integer(double phi1, double phiw, std::int32_t nw, std::int32_t& n1) {
  n1 = KarRoundHalfAway(kWideToL1 * (static_cast<double>(nw) + phiw) - phi1);
}

double KarSplitTolerance(double km) {
  if (km < kKarSplitNearKm) return kKarSplitTolNear;
  if (km <= kKarSplitFarKm) return kKarSplitTolNear - (km - kKarSplitNearKm) * kKarSplitTolSlope;
  return kKarSplitTolFar;
}

double CKar::IonoDelayFromIntegers(std::int32_t prn, double phi1, double phi2, std::int32_t n1,
                                   std::int32_t n2) const {
  if (filter == nullptr) return 0.0;
  const double delay =
      filter->ComputeL1IonoDelay(prn, phi1, phi2, static_cast<double>(n1), static_cast<double>(n2));
  return std::fabs(delay) >= kMaxL1IonoDelay ? 0.0 : delay;
}

double CKar::SatelliteIonoPpm(OtfEpoch& epoch, std::int32_t prn, std::int32_t n1,
                              std::int32_t n2) const {
  const OtfChannel* c = FindOtfChannel(epoch, prn, nullptr);
  if (c == nullptr) return 0.0;
  const double delay = IonoDelayFromIntegers(prn, c->ddL1, c->ddL2, n1, n2);
  // A zero-length baseline would give an infinite or undefined ratio.
  double metres = epoch.length * kMetresPerKilometre;
  if (!(metres >= kKarMinIonoBaseline)) metres = kKarMinIonoBaseline;
  return std::fabs(delay / metres / kPartsPerMillion);
}

void CKar::IntersectionIonoRms(KarBaseline& block, OtfEpoch& epoch,
                               KarIntersection* intersection) const {
  if (intersection == nullptr) {
    for (std::int32_t j = 0; j < block.intersectionCount; ++j)
      IntersectionIonoRms(block, epoch, &block.intersections[j]);
    return;
  }
  const std::int32_t n = block.prnCount < kMaxChannels ? block.prnCount : kMaxChannels;
  if (n <= 0) {
    intersection->ionoRms = 0.0;
    return;
  }
  double sum = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    const double ppm =
        SatelliteIonoPpm(epoch, block.prns[k], intersection->n1[k], intersection->n2[k]);
    sum += ppm * ppm;
  }
  intersection->ionoRms = std::sqrt(sum / n);
}

namespace {

// Counts of one accumulation.
struct Accumulation {
  std::int32_t used = 0;   // epochs used
  std::int32_t clean = 0;  // of those, epochs where every matched PRN converted
};

// The conversion's entries' sums over the buffered epochs,
// newest first. The newest epoch's channels are in `newestChannels`.
Accumulation Accumulate(CKar& kar, KarSearchLists& lists, KarBaseline& block,
                        std::int32_t noiseModel, OtfChannel* const* newestChannels) {
  Accumulation a;
  const OtfEpoch& newest = block.epochs[block.epochsBuffered - 1];
  const std::int32_t base = newest.channels[0].prn;
  const std::int32_t n = block.prnCount;
  const bool iono = noiseModel == kCfgKarL2NoiseIono;
  // Without distance weighting, and whenever alternatives are sought, the
  // newest usable epoch alone gives the conversion.
  const bool newestOnly = kar.settings.karDistWeight == 0 || kar.settings.karRefine != 0;
  std::int32_t converted = 0;
  for (std::int32_t e = block.epochsBuffered - 1; e >= 0; --e) {
    OtfEpoch& epoch = block.epochs[e];
    if (epoch.channels[0].prn != base) {
      Send(kar, kChangingBase);
      if (ChangeOtfBase(base, epoch) != 0) break;
    }
    // The span is a magnitude: in a reverse run the older epochs lie later.
    if (std::fabs(TimeDiffWeekWrap(newest.time, epoch.time)) > kKarConvertSpan && converted > 0)
      break;
    // Against a base without L2 no DD is a widelane: nothing matches.
    if (epoch.channels[0].l2Missing != 0) break;
    const OtfChannel* channels[kMaxChannels] = {};
    std::int32_t matched = 0;
    for (std::int32_t k = 0; k < n; ++k) {
      const OtfChannel* c = FindOtfChannel(epoch, block.prns[k], nullptr);
      if (c == nullptr || c->prn > kMaxGpsPrn || c->l2Missing != 0) continue;
      channels[k] = c;
      ++matched;
    }
    if (matched < kKarConvertMinSats) break;
    std::int32_t epochConverted = 0;
    const double w = epoch.distanceWeight;
    for (std::int32_t k = 0; k < n; ++k) {
      const OtfChannel* c = channels[k];
      const OtfChannel* nc = newestChannels[k];
      if (c == nullptr || c->l1Slips != nc->l1Slips || c->l2Slips != nc->l2Slips ||
          nc->l2Missing != 0)
        continue;
      KarConvertEntry& entry = lists.convertEntries[k];
      for (std::int32_t j = 0; j < block.intersectionCount; ++j) {
        const double wide = static_cast<double>(entry.widelane[j]) + c->ddPrimary;
        entry.l1Sum[j] += w * (kWideToL1 * wide - c->ddL1);
        if (iono) entry.l2Sum[j] += w * (kWideToL2 * wide - c->ddL2);
      }
      ++entry.count;
      entry.weightSum += w;
      ++epochConverted;
    }
    converted += epochConverted;
    if (epochConverted == matched) ++a.clean;
    ++a.used;
    if (newestOnly && converted > 0) break;
  }
  return a;
}

// The split records of one conversion near half a cycle; a
// record is added only while the array has room.
void AddSplits(const CKar& kar, KarSearchLists& lists, const KarBaseline& block, std::int32_t k,
               std::int32_t j, std::int32_t n1, std::int32_t n2, double dN1, double dN2,
               double tolerance, std::int32_t& splits) {
  const KarIntersection& x = block.intersections[j];
  const double rel = j + 1 < block.intersectionCount && x.rms > kKarSplitMinRms
                         ? block.intersections[j + 1].rms / x.rms
                         : kKarSplitNoRel;
  if (!(x.rms < kKarSplitMaxRms) || !(rel > kKarSplitMinRel)) return;
  if (!(std::fabs(dN1) > tolerance) && !(std::fabs(dN2) > tolerance)) return;
  const std::int32_t prn = block.prns[k];
  SendFormatted(kar, kSplitReport, k, j, prn, x.rms, rel, dN1, dN2);
  if (std::fabs(dN1) > tolerance && splits < lists.splitCapacity) {
    const std::int32_t alt = dN1 > 0.0 ? n1 + 1 : n1 - 1;
    lists.splitRecords[splits++] = KarSplitRecord{prn, k, alt, n2, j};
    SendFormatted(kar, kNewL1, prn, alt);
  }
  if (std::fabs(dN2) > tolerance && splits < lists.splitCapacity) {
    const std::int32_t alt = dN2 > 0.0 ? n2 + 1 : n2 - 1;
    lists.splitRecords[splits++] = KarSplitRecord{prn, k, n1, alt, j};
    SendFormatted(kar, kNewL2, prn, alt);
  }
}

// Every entry's estimates rounded into the intersections' columns, with the
// split records of conversions near half a cycle. 0, or 1 on an entry
// without a contributing epoch.
std::int32_t RoundConversions(CKar& kar, KarSearchLists& lists, KarBaseline& block,
                              std::int32_t noiseModel, double tolerance, std::int32_t& splits) {
  const bool iono = noiseModel == kCfgKarL2NoiseIono;
  for (std::int32_t k = 0; k < block.prnCount; ++k) {
    const KarConvertEntry& entry = lists.convertEntries[k];
    for (std::int32_t j = 0; j < block.intersectionCount; ++j) {
      if (entry.count == 0) {
        kar.failure.SetText(kZeroCount);
        return 1;
      }
      KarIntersection& x = block.intersections[j];
      const double l1 = entry.l1Sum[j] / entry.weightSum;
      x.n1[k] = KarRoundHalfAway(l1);
      double dN2 = 0.0;
      if (iono) {
        const double l2 = entry.l2Sum[j] / entry.weightSum;
        x.n2[k] = KarRoundHalfAway(l2);
        dN2 = l2 - x.n2[k];
      }
      if (kar.settings.karRefine != 0 && j < kKarSplitIntersections &&
          splits + kKarSplitIntersections < lists.splitCapacity)
        AddSplits(kar, lists, block, k, j, x.n1[k], x.n2[k], l1 - x.n1[k], dN2, tolerance, splits);
    }
  }
  return 0;
}

// The refinement: for every intersection that has split records, copies with each
// alternative and with each pair of alternatives of two different PRN
// groups, while the list has room.
void AppendSplits(const CKar& kar, const KarSearchLists& lists, std::int32_t limit,
                  KarBaseline& block, OtfEpoch& newest, std::int32_t splits) {
  const std::int32_t original = block.intersectionCount;
  const KarSplitRecord* r = lists.splitRecords;
  for (std::int32_t j = 0; j < original; ++j) {
    // The records of j, and its groups: runs of them with the same PRN
    // (group g holds records idx[first[g]] .. idx[first[g] + size[g] - 1]).
    std::int32_t idx[kKarSplitRecords];
    std::int32_t first[kKarSplitRecords];
    std::int32_t size[kKarSplitRecords];
    std::int32_t count = 0;
    std::int32_t groups = 0;
    char text[kLastErrorSize];
    std::snprintf(text, sizeof text, kNearHalf, j);
    for (std::int32_t s = 0; s < splits && count < kKarSplitRecords; ++s) {
      if (r[s].intersection != j) continue;
      if (groups > 0 && r[idx[count - 1]].prn == r[s].prn) {
        ++size[groups - 1];
      } else {
        first[groups] = count;
        size[groups] = 1;
        ++groups;
      }
      idx[count++] = s;
      const std::size_t used = std::strlen(text);
      std::snprintf(text + used, sizeof text - used, count == 1 ? kFirstPrn : kNextPrn, r[s].prn);
    }
    if (groups == 0) continue;
    if (groups + block.intersectionCount < limit) {
      Send(kar, text);
      for (std::int32_t i = 0; i < count && block.intersectionCount < limit; ++i)
        AppendCopy(block, j, r[idx[i]], nullptr);
    }
    for (std::int32_t g1 = 0; g1 < groups; ++g1)
      for (std::int32_t g2 = g1 + 1; g2 < groups; ++g2)
        for (std::int32_t a = first[g1]; a < first[g1] + size[g1]; ++a)
          for (std::int32_t b = first[g2]; b < first[g2] + size[g2]; ++b) {
            if (block.intersectionCount >= limit - 1) return;
            const KarSplitRecord& ra = r[idx[a]];
            const KarSplitRecord& rb = r[idx[b]];
            AppendCopy(block, j, ra, &rb);
            SendFormatted(kar, kSplitPair, ra.prn,
                          kar.SatelliteIonoPpm(newest, ra.prn, ra.n1, ra.n2), rb.prn,
                          kar.SatelliteIonoPpm(newest, rb.prn, rb.n1, rb.n2));
          }
  }
}

}  // namespace

std::int32_t CKar::ConvertWidelanes(KarBaseline& block, std::int32_t noiseModel) {
  if (block.epochs == nullptr || block.epochsBuffered < 2) {
    failure.SetText(kNoData);
    return -1;
  }
  if (block.intersections == nullptr || block.intersectionCount < 1) {
    failure.SetText(kNoIntersections);
    return -1;
  }
  // The entries and the list must hold every PRN and intersection.
  if (lists.convertEntries == nullptr ||
      (settings.karRefine != 0 && lists.splitRecords == nullptr) || block.prnCount < 1 ||
      block.prnCount > lists.conversionCount || block.intersectionCount > intersectionLimit ||
      block.epochsBuffered > epochCapacity) {
    failure.SetText(kNotAllocated);
    return -1;
  }

  OtfEpoch& newest = block.epochs[block.epochsBuffered - 1];
  OtfChannel* newestChannels[kMaxChannels] = {};
  if (FindOtfChannels(newest, block.prnCount, block.prns, nullptr, newestChannels, &failure) != 0)
    return -1;

  for (std::int32_t k = 0; k < block.prnCount; ++k) {
    KarConvertEntry& entry = lists.convertEntries[k];
    entry.prn = block.prns[k];
    for (std::int32_t j = 0; j < block.intersectionCount; ++j) {
      entry.widelane[j] = block.intersections[j].n1[k];
      entry.l1Sum[j] = 0.0;
      entry.l2Sum[j] = 0.0;
    }
    entry.weightSum = 0.0;
    entry.count = 0;
  }

  const Accumulation a = Accumulate(*this, lists, block, noiseModel, newestChannels);
  SendFormatted(*this, kUsedEpochs, a.used, a.clean);
  if (a.used == 0 || a.clean == 0) {
    failure.SetText(kZeroClean);
    return -1;
  }

  const double tolerance = KarSplitTolerance(newest.length);
  SendFormatted(*this, kSplitTolerance, tolerance, newest.length);
  std::int32_t splits = 0;
  if (RoundConversions(*this, lists, block, noiseModel, tolerance, splits) != 0) return -1;
  if (splits > 0) AppendSplits(*this, lists, intersectionLimit, block, newest, splits);
  return a.used;
}

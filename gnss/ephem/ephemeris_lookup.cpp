// The nearest record of a satellite to a time, answered from the PRN's cache
// when the last record found is still close enough.
#include <cstdint>

#include "gnss/ephem/ephemeris_keys.h"
#include "gnss/ephem/ephemeris_store.h"

namespace {

// Messages of this file.
constexpr const char* kGpsPrnOutOfRange = "PRN %d out of range";
constexpr const char* kGlnPrnOutOfRange = "GLONASS PRN %d out of range";
constexpr const char* kGpsTooFar = "GPS Ephemeris records for PRN %d are too far away";
constexpr const char* kGpsNone = "No GPS Ephemeris records found for PRN %d";
constexpr const char* kGlnTooFar = "GLONASS Ephemeris records for PRN %d are too far away";
constexpr const char* kGlnNone = "No GLONASS Ephemeris records found for PRN %d";

// Without a week, distances of seconds of week beyond this crossed the week.
constexpr std::int64_t kFoldLimit = 450000;  // s
constexpr std::int64_t kWeekSeconds = 604800;

struct Request {
  bool valid;      // false: the time cannot be placed (not finite, absurd)
  bool with_week;  // seconds are full GPS seconds, else seconds of week
  std::int64_t seconds;
};

Request MakeRequest(double time, std::int32_t week) {
  Request q{};
  q.with_week = week >= 0;
  const double seconds =
      q.with_week ? static_cast<double>(ApplyWeekRule(week)) * kSecondsPerWeek + time : time;
  q.valid = ToWholeSeconds(seconds, &q.seconds);
  return q;
}

template <typename Node>
std::int64_t Distance(const Node& node, const Request& q, bool fold) {
  if (q.with_week) return q.seconds - node.key;
  std::int64_t d = q.seconds - node.ref_time;
  if (fold) {
    if (d > kFoldLimit)
      d -= kWeekSeconds;
    else if (d < -kFoldLimit)
      d += kWeekSeconds;
  }
  return d;
}

std::int64_t Abs(std::int64_t v) { return v < 0 ? -v : v; }

// The cached node when it lies within cache_window (distance not folded),
// else the nearest node of the PRN within search_window, which becomes the
// cached one. *any tells whether the PRN has nodes at all.
template <typename Node>
Node* FindNearest(Node* head, std::int32_t prn, const Request& q, Node** cache,
                  std::int64_t cache_window, std::int64_t search_window, bool* any) {
  *any = false;
  if (!q.valid) {
    for (const Node* n = head; n != nullptr && !*any; n = n->next) *any = n->prn == prn;
    return nullptr;
  }
  if (*cache != nullptr && Abs(Distance(**cache, q, false)) < cache_window) return *cache;
  Node* best = nullptr;
  std::int64_t best_distance = search_window;
  for (Node* n = head; n != nullptr; n = n->next) {
    if (n->prn != prn) continue;
    *any = true;
    const std::int64_t d = Abs(Distance(*n, q, true));
    if (d < best_distance) {  // strict: of equal distances the earlier node stays
      best = n;
      best_distance = d;
    }
  }
  if (best != nullptr) *cache = best;
  return best;
}

}  // namespace

const GpsEphRecord* CEphemeris::FindGpsEph(std::int32_t prn, double time, std::int32_t week) {
  const GpsEphNode* node = FindGpsNode(prn, time, week);
  return node != nullptr ? &node->record : nullptr;
}

const GpsEphNode* CEphemeris::FindGpsNode(std::int32_t prn, double time, std::int32_t week) {
  if (prn < 1 || prn > kMaxGpsPrn) {
    SetText(kGpsPrnOutOfRange, prn);
    return nullptr;
  }
  bool any = false;
  const GpsEphNode* node = FindNearest(gps_head_, prn, MakeRequest(time, week), &gps_cache_[prn],
                                       kGpsCacheWindow, kGpsSearchWindow, &any);
  if (node != nullptr) {
    message_text_[0] = '\0';
    return node;
  }
  LookupFailed(prn, time, false, any);
  return nullptr;
}

const GlnEphRecord* CEphemeris::FindGlnEph(std::int32_t slot, double time, std::int32_t week) {
  const GlnEphNode* node = FindGlnNode(slot, time, week);
  return node != nullptr ? &node->record : nullptr;
}

const GlnEphNode* CEphemeris::FindGlnNode(std::int32_t slot, double time, std::int32_t week) {
  if (slot < kFirstGlonassPrn || slot > kMaxPrn) {
    SetText(kGlnPrnOutOfRange, slot);
    return nullptr;
  }
  bool any = false;
  const GlnEphNode* node = FindNearest(gln_head_, slot, MakeRequest(time, week), &gln_cache_[slot],
                                       kGlnCacheWindow, kGlnSearchWindow, &any);
  if (node != nullptr) {
    message_text_[0] = '\0';
    return node;
  }
  LookupFailed(slot, time, true, any);
  return nullptr;
}

const GlnEphNode* CEphemeris::PeekGlnNode(std::int32_t slot, double time, std::int32_t week) const {
  if (slot < kFirstGlonassPrn || slot > kMaxPrn) return nullptr;
  const Request q = MakeRequest(time, week);
  const GlnEphNode* cached = gln_cache_[slot];
  // FindNearest's test of the cached node.
  if (!q.valid || cached == nullptr || Abs(Distance(*cached, q, false)) >= kGlnCacheWindow)
    return nullptr;
  return cached;
}

void CEphemeris::LookupFailed(std::int32_t prn, double time, bool glonass, bool any) {
  if (glonass)
    SetText(any ? kGlnTooFar : kGlnNone, prn);
  else
    SetText(any ? kGpsTooFar : kGpsNone, prn);
  if (reported_failures_[prn] == 0) SendText(time);
  if (reported_failures_[prn] < INT32_MAX) ++reported_failures_[prn];
}

#include "gnss/ephem/ephemeris_store.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "gnss/ephem/ephemeris_keys.h"
#include "gnss/ephem/satellite_orbit.h"

namespace {

// Messages of this file.
constexpr const char* kInvalidGpsPrn = "Warning: Invalid GPS PRN %d--Ephemeris record ignored";
constexpr const char* kBadRootA = "Warning: Possible bad ephemeris record for PRN %d (ROOTA=%.1lf)";
constexpr const char* kInvalidGlnPrn = "Warning: Invalid GLONASS PRN %d--Ephemeris record ignored";
constexpr const char* kMissingGpsWeek =
    "Warning: Missing GPS week number, GLONASS PRN %d cannot be added";
constexpr const char* kDuplicate = "Duplicate ephmeris";
constexpr const char* kNoMemory = "Not enough memory for ephemeris records";
constexpr const char* kOutOfRangeToe = "  Out-of-range ephemeris record for PRN %d (TOE=0.0)";
constexpr const char* kCorrectedWeeks =
    "    Note: Corrected %d ephemerides with invalid week number on TOE=0.0";
constexpr const char* kGpsEphValid = "GPS Ephemeris valid for PRN %d @ %ld (ROOTA=%.1lf)";

constexpr std::int32_t kLastSecondOfWeek = 604799;

template <typename Node>
void FreeNodes(Node** head, Node** tail, std::int32_t* count, Node* (&cache)[kPrnSlots]) {
  for (Node* n = *head; n != nullptr;) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  *head = nullptr;
  *tail = nullptr;
  *count = 0;
  for (Node*& c : cache) c = nullptr;
}

// A node whose key week repair formed again still stands for the record as
// it was read under its first key: a record of that first key is its copy
// only when it carries the same elements. A genuine record of the week
// after, written in the other TOE = 0 convention, has other elements.
bool SameElements(const GpsEphRecord& a, const GpsEphRecord& b) {
  return a.toe == b.toe && a.toc == b.toc && a.iode == b.iode && a.af0 == b.af0 && a.af1 == b.af1 &&
         a.m0 == b.m0 && a.e == b.e && a.sqrt_a == b.sqrt_a && a.omega0 == b.omega0 &&
         a.i0 == b.i0 && a.omega == b.omega;
}
// GLONASS keys are never formed again.
bool SameElements(const GlnEphRecord&, const GlnEphRecord&) { return true; }

// Appends a node for the record unless the list holds one of the same PRN
// and key, or a repaired node of the same first key and elements; the PRN's
// cached record is cleared. Result: 0 stored, -1 duplicate, 1 no memory.
template <typename Node, typename Record>
std::int32_t StoreNode(Node** head, Node** tail, std::int32_t* count, Node* (&cache)[kPrnSlots],
                       std::int32_t prn, std::int32_t ref_time, std::int64_t key,
                       const Record& record) {
  for (const Node* n = *head; n != nullptr; n = n->next)
    if (n->prn == prn && (n->key == key || (n->read_key == key && SameElements(n->record, record))))
      return -1;
  Node* node = new (std::nothrow) Node;
  if (node == nullptr) return 1;
  node->prn = prn;
  node->ref_time = ref_time;
  node->key = key;
  node->read_key = key;
  node->next = nullptr;
  node->record = record;
  FormRecordTerms(record, &node->terms);
  if (*tail == nullptr)
    *head = node;
  else
    (*tail)->next = node;
  *tail = node;
  ++*count;
  cache[prn] = nullptr;
  return 0;
}

bool IsGoodWeekRecord(const GpsEphRecord& r) {
  return r.week >= 0 && r.week <= kMaxFullWeek && r.toe >= 1 && r.toe <= kLastSecondOfWeek;
}

}  // namespace

CEphemeris::CEphemeris() { Reset(); }

CEphemeris::~CEphemeris() { FreeAll(); }

void CEphemeris::Reset() {
  status_ = 0;
  message_text_[0] = '\0';
  message_func_ = nullptr;
  std::memset(reported_failures_, 0, sizeof reported_failures_);
  gps_count_ = 0;
  gln_count_ = 0;
  gps_head_ = nullptr;
  gps_tail_ = nullptr;
  gln_head_ = nullptr;
  gln_tail_ = nullptr;
  for (GpsEphNode*& c : gps_cache_) c = nullptr;
  for (GlnEphNode*& c : gln_cache_) c = nullptr;
  std::memset(&ion_, 0, sizeof ion_);
  last_gps_toe_ = -1;
  last_gps_week_ = -1;
  utc_offset_ = 0;
  glonass_processing_ = 0;
  precise_loaded_ = 0;
  transmit_time_ = 0.0;
  relativistic_term_ = 0.0;
  for (PreparedGlnPosition& g : gln_prepared_) g.node = nullptr;
  precise_epoch_count_ = 0;
  precise_arc_count_ = 0;
  precise_epochs_.clear();
  precise_arcs_.clear();
  ClearArcCache();
  std::memset(precise_failures_, 0, sizeof precise_failures_);
  precise_first_ = 0.0;
  precise_last_ = 0.0;
}

void CEphemeris::FreeGpsList() { FreeNodes(&gps_head_, &gps_tail_, &gps_count_, gps_cache_); }

void CEphemeris::FreeGlonassList() {
  FreeNodes(&gln_head_, &gln_tail_, &gln_count_, gln_cache_);
  // A freed node's address may be handed to a new record.
  for (PreparedGlnPosition& g : gln_prepared_) g.node = nullptr;
}

void CEphemeris::FreeAll() {
  FreeGpsList();
  FreeGlonassList();
  FreePrecise();
  Reset();
}

void CEphemeris::ClearPrnCache(std::int32_t clear_failures) {
  for (GpsEphNode*& c : gps_cache_) c = nullptr;
  for (GlnEphNode*& c : gln_cache_) c = nullptr;
  ClearArcCache();
  if (clear_failures != 0) {
    std::memset(reported_failures_, 0, sizeof reported_failures_);
    std::memset(precise_failures_, 0, sizeof precise_failures_);
  }
}

void CEphemeris::SetText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(message_text_, sizeof message_text_, format, args);
  va_end(args);
}

void CEphemeris::Report(double time, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(message_text_, sizeof message_text_, format, args);
  va_end(args);
  SendText(time);
}

void CEphemeris::SendText(double time) {
  if (message_func_ != nullptr) message_func_(time, message_text_);
}

bool CEphemeris::CheckGpsEph(const GpsEphRecord& record) {
  if (record.prn < 1 || record.prn > kMaxGpsPrn) {
    SetText(kInvalidGpsPrn, record.prn);
    return false;
  }
  // Written so that a NaN is refused too.
  if (!(record.sqrt_a >= kMinRootA && record.sqrt_a <= kMaxRootA)) {
    SetText(kBadRootA, record.prn, record.sqrt_a);
    return false;
  }
  return true;
}

bool CEphemeris::CheckGlnSlot(const GlnEphRecord& record) {
  if (record.slot >= kFirstGlonassPrn && record.slot <= kMaxPrn) return true;
  SetText(kInvalidGlnPrn, record.slot);
  return false;
}

std::int32_t CEphemeris::AddGpsEph(const GpsEphRecord& record) {
  message_text_[0] = '\0';
  if (!CheckGpsEph(record)) return 1;
  const std::int32_t rc = StoreNode(&gps_head_, &gps_tail_, &gps_count_, gps_cache_, record.prn,
                                    GpsNodeRefTime(record), GpsNodeKey(record), record);
  StoreResultText(rc);
  return rc;
}

std::int32_t CEphemeris::AddGlnEph(const GlnEphRecord& record) {
  message_text_[0] = '\0';
  if (!CheckGlnSlot(record)) return 1;
  if (last_gps_week_ < 0) {
    SetText(kMissingGpsWeek, record.slot);
    return 1;
  }
  const std::int32_t ref_time = GlnNodeRefTime(record);
  const std::int32_t rc =
      StoreNode(&gln_head_, &gln_tail_, &gln_count_, gln_cache_, record.slot, ref_time,
                GlnNodeKey(ref_time, last_gps_week_, last_gps_toe_), record);
  StoreResultText(rc);
  return rc;
}

void CEphemeris::StoreResultText(std::int32_t rc) {
  if (rc < 0)
    SetText("%s", kDuplicate);
  else if (rc > 0)
    SetText("%s", kNoMemory);
}

void CEphemeris::GetGpsTimeSpan(std::int32_t* count, double* first, double* last) const {
  std::int32_t n = 0;
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  for (const GpsEphNode* node = gps_head_; node != nullptr; node = node->next) {
    if (n == 0 || node->key < lowest) lowest = node->key;
    if (n == 0 || node->key > highest) highest = node->key;
    ++n;
  }
  if (count != nullptr) *count = n;
  if (first != nullptr) *first = static_cast<double>(lowest) - kGpsRefTimeLead;
  if (last != nullptr) *last = static_cast<double>(highest) + kGpsRefTimeLead;
}

// A TOE = 0 record stands at the very start of a week. Its week says which:
// the key puts it at the start of the week after the record's week, so a
// record written with the week that is beginning lies a week late. The last
// good record before it tells which week is meant: late in week W, the next
// TOE = 0 record starts week W + 1 and must carry W; early in week W, it
// started week W and must carry W - 1.
void CEphemeris::RepairWeekNumbers(GpsEphNode* first, std::int32_t report) {
  GpsEphNode* start = first != nullptr ? first : gps_head_;
  bool have_good = false;
  bool zero_before_good = false;
  bool restarted = false;
  std::int32_t good_week = 0;
  std::int32_t good_toe = 0;
  std::int32_t corrections = 0;
  GpsEphNode* node = start;
  while (node != nullptr) {
    GpsEphRecord& r = node->record;
    if (r.toe != 0) {
      if (IsGoodWeekRecord(r)) {
        have_good = true;
        good_week = r.week;
        good_toe = r.toe;
        // TOE = 0 records before the first good record are compared with it:
        // walk once more from the start.
        if (zero_before_good && !restarted) {
          restarted = true;
          zero_before_good = false;
          node = start;
          continue;
        }
      }
      node = node->next;
      continue;
    }
    if (!have_good) {
      zero_before_good = true;
      node = node->next;
      continue;
    }
    const bool late = good_toe >= kWeekFoldNearRef;  // in the second half of the week
    const std::int32_t wrong_week = late ? good_week + 1 : good_week;
    const std::int32_t right_week = late ? good_week : good_week - 1;
    if (r.week == wrong_week) {
      r.week = right_week;
      node->key = GpsNodeKey(r);
      ++corrections;
    } else if (r.week != right_week && report != 0) {
      Report(-1.0, kOutOfRangeToe, r.prn);
    }
    node = node->next;
  }
  if (corrections > 0) {
    if (report != 0) Report(-1.0, kCorrectedWeeks, corrections);
    ClearPrnCache(0);
  }
}

void CEphemeris::ReportGpsEph() {
  for (const GpsEphNode* n = gps_head_; n != nullptr; n = n->next)
    Report(-1.0, kGpsEphValid, n->prn, static_cast<long>(n->record.toe), n->record.sqrt_a);
}

void CEphemeris::ListPrns(std::int32_t* count, std::int32_t* prns, std::int32_t maximum) const {
  std::int32_t n = 0;
  bool listed[kPrnSlots] = {};
  auto add = [&](std::int32_t prn) {
    if (prns == nullptr || n >= maximum || prn < 0 || prn >= kPrnSlots || listed[prn]) return;
    listed[prn] = true;
    prns[n++] = prn;
  };
  for (const GpsEphNode* g = gps_head_; g != nullptr; g = g->next) add(g->prn);
  for (const GlnEphNode* r = gln_head_; r != nullptr; r = r->next) add(r->prn);
  if (count != nullptr) *count = n;
}

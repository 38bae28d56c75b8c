/*
 * Follows GPS satellites through the static scan as tracks, each a stretch of time with an
 * unchanged base satellite and no new cycle slip, and gathers the finished ones in two lists held
 * by the context. At each epoch update_tracks opens, extends or closes the slots of the satellites
 * listed; closing measures the span and copies a long enough track into a list. close_all_tracks
 * ends the scan, and choose_track_list keeps the list with more tracked time. The per-candidate
 * arrays come from one pool, which alloc_track_arrays cuts into slices for a single list at a
 * time.
 */
#include "legacy/static/fixed_tracks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "legacy/context/legacy_alloc.h"

namespace {

constexpr double kMinSpan = 120.0;      // s, shortest track kept
constexpr double kMinSpanIono = 400.0;  // s, with the ionospheric L2 model: the L2 must settle
constexpr double kWeekFold = 300000.0;  // s, a larger difference of two times of week crossed it
constexpr double kWeekCrossLate = 150000.0;   // s of week: a later end before it ...
constexpr double kWeekCrossEarly = 450000.0;  // ... with an earlier end after it crosses the week
constexpr double kL2Absent = 0.001;           // cycles: a smaller L2 phase is no measurement
constexpr double kSeedSd = 0.025;             // m, the float position must be this good to seed
constexpr std::int32_t kPrintedRms = 10;

constexpr const char* kListNoMemory = "Not enough memory for fixed solution";
constexpr const char* kArraysInternal = "Internal error allocating intersections";
constexpr const char* kArraysNoMemory = "Error: Not enough memory for fixed solution";

constexpr const char* kPrintHead = "\n\nSATELLITE TRACKING LIST:\nPRN  START    END DT(SEC) BASE";
constexpr const char* kPrintDetailHead = " BESTRMS INDEX RMS@0  NUMRMS NEPOCH STATUS\n";
constexpr const char* kPrintTrack = "%2d  %6.0lf %6.0lf %7.1lf   %2d";
constexpr const char* kPrintDetail = " %7.3lf %4d %7.3lf %6d %6d %s\n";
constexpr const char* kPrintUsed = "OK";
constexpr const char* kPrintRejected = "Rejected";
constexpr const char* kPrintRmsTrack = "%2d %6.0lf %6.0lf";
constexpr const char* kPrintRmsValue = " %5.3lf";

// The context's storage of `list` (one of its two lists), null otherwise.
owned_table<track_rec>* ListStorage(LegacyContext& c, const track_list* list) {
  // Lists are matched by address: any track_list other than the context's two gets null, on which
  // alloc_track_list fails and free_track_list has no track storage to release.
  for (int i = 0; i < 2; ++i) {
    if (list == &c.fixed.lists[i]) return &c.fixed.list_storage[i];
  }
  return nullptr;
}

// Clears a track record except its three array pointers.
void ClearKeepingArrays(track_rec* t) {
  // The pointers are slices of the shared pool and are not set again for each track, so they are
  // carried around the reset.
  double* sums = t->amb_sum;
  double* sums2 = t->amb_sum2;
  float* rms = t->rms;
  *t = track_rec{};
  t->amb_sum = sums;
  t->amb_sum2 = sums2;
  t->rms = rms;
}

// Drops the list's pointers into the pool without freeing anything. It walks the full capacity
// rather than count, because slots that hold no track yet have slices too.
void ForgetArrays(track_list* list) {
  if (list->tracks == nullptr) return;
  for (std::int32_t i = 0; i < list->capacity; ++i) {
    track_rec& t = list->tracks[i];
    t.amb_sum = t.amb_sum2 = nullptr;
    t.rms = nullptr;
    t.intersections = 0;
  }
}

void FreeArrays(track_array_pool& pool) {
  pool.sums.reset();
  pool.sums2.reset();
  pool.rms.reset();
  // Size 0 makes the next alloc_track_arrays take new memory, since it needs at least one element.
  pool.size = 0;
  pool.owner = nullptr;
}

// Both stations must have the L2 phase, because the double difference uses the two. An exact 0
// counts as absent as well.
bool HasL2(const sat_tables& t, std::uint32_t prn) {
  return std::fabs(t.master_meas[prn].l2_phase) >= kL2Absent &&
         std::fabs(t.remote_meas[prn].l2_phase) >= kL2Absent;
}

}  // namespace

void clear_track_table(LegacyContext& context) {
  for (track_rec& t : context.fixed.open_tracks) t = track_rec{};
}

std::int32_t alloc_track_list(LegacyContext& context, std::int32_t capacity, track_list* list) {
  owned_table<track_rec>* storage = ListStorage(context, list);
  // An earlier list in this storage goes first, with its arrays if it owns the pool; otherwise the
  // pool would name an owner whose slots are gone.
  if (storage != nullptr) free_track_list(context, list);
  clear_track_table(context);
  if (storage == nullptr || !take_table(context, *storage, capacity)) {
    SetLastErrorText(kListNoMemory);
    return 1;
  }
  list->tracks = storage->get();
  list->capacity = capacity;
  list->count = 0;
  list->epochs = 0;
  return 0;
}

std::int32_t alloc_track_arrays(LegacyContext& context, track_list* list, std::int32_t n) {
  if (list == nullptr || list->tracks == nullptr || list->capacity < 1 || n < 1) {
    SetLastErrorText(kArraysInternal);
    return 1;
  }
  track_array_pool& pool = context.fixed.track_arrays;
  // The previous owner's slots would otherwise point at values that are about to be zeroed and cut
  // to another length. The owner then stays null until the end, so a call that fails leaves no
  // list as owner.
  if (pool.owner != nullptr && pool.owner != list) ForgetArrays(pool.owner);
  pool.owner = nullptr;
  // Computed in 64 bits because the product may not fit in 32; the limit is checked below, before
  // the narrowing casts for take_table.
  const std::int64_t need = static_cast<std::int64_t>(list->capacity) * n;
  if (pool.size < need) {
    // Sized for a full candidate table at once, so that a later attempt
    // with fewer candidates takes nothing.
    const std::int64_t size =
        std::max(need, static_cast<std::int64_t>(kTrackCapacity) * kQsCandidates);
    FreeArrays(pool);
    // A failure below then leaves null pointers in the slots instead of pointers to released
    // memory.
    ForgetArrays(list);
    const bool taken = size <= std::numeric_limits<std::int32_t>::max() &&
                       take_table(context, pool.sums, static_cast<std::int32_t>(size)) &&
                       take_table(context, pool.sums2, static_cast<std::int32_t>(size)) &&
                       take_table(context, pool.rms, static_cast<std::int32_t>(size));
    if (!taken) {
      // One or two of the three tables may have been taken by now; they are released so that the
      // pool is either complete or empty.
      FreeArrays(pool);
      SetLastErrorText(kArraysNoMemory);
      return 1;
    }
    pool.size = size;
  }
  const auto count = static_cast<std::size_t>(n);
  for (std::int32_t i = 0; i < list->capacity; ++i) {
    track_rec& t = list->tracks[i];
    // Slot i has the n elements from i * n on: with n = 50, slot 3 uses elements 150 to 199 of
    // each array.
    const std::int64_t at = static_cast<std::int64_t>(i) * n;
    t.amb_sum = pool.sums.get() + at;
    t.amb_sum2 = pool.sums2.get() + at;
    t.rms = pool.rms.get() + at;
    std::fill_n(t.amb_sum, count, 0.0);
    std::fill_n(t.amb_sum2, count, 0.0);
    std::fill_n(t.rms, count, 0.0f);
    t.intersections = n;
    t.amb_count = 0;
    t.amb_count2 = 0;
    t.rms_count = 0;
  }
  pool.owner = list;
  return 0;
}

void free_track_list(LegacyContext& context, track_list* list) {
  if (list == nullptr) return;
  track_array_pool& pool = context.fixed.track_arrays;
  // A list that does not own the pool leaves the arrays to their owner.
  if (pool.owner == list) FreeArrays(pool);
  owned_table<track_rec>* storage = ListStorage(context, list);
  if (storage != nullptr) storage->reset();
  *list = track_list{};
}

void open_track(LegacyContext& context, track_rec* slot, std::int32_t base, std::int32_t prn) {
  ClearKeepingArrays(slot);
  slot->first_time = slot->last_time = context.lists.epoch_time;
  slot->prn = static_cast<std::int8_t>(prn);
  slot->base = static_cast<std::int8_t>(base);
  const channel_rec& ch = context.tables.channels[static_cast<std::uint32_t>(prn)];
  // The counts at the opening are the reference: update_tracks ends the track once the channel's
  // count differs from them.
  slot->slip_count = ch.slip_count;
  slot->l2_slip_count = ch.l2_slip_count;
  slot->status = kTrackOpen;
  slot->epochs = 1;
}

void extend_track(LegacyContext& context, track_rec* slot) {
  if (slot->status != kTrackOpen) return;
  slot->last_time = context.lists.epoch_time;
  ++slot->epochs;
}

void close_track(LegacyContext& context, track_rec* slot, track_list* list) {
  if (slot->status == kTrackFree) return;
  const proc_settings& s = context.settings;
  double min_span = s.use_l2 != 0 && s.l2_noise == kL2NoiseIono ? kMinSpanIono : kMinSpan;
  const bool stored = list != nullptr && list->tracks != nullptr;
  // A list half full keeps only the longer tracks from then on.
  if (stored && 2 * static_cast<std::int64_t>(list->count) >= list->capacity) min_span *= 2.0;

  double span = slot->last_time - slot->first_time;
  // Times are seconds of week, so a track through the week's end jumps by 604800: from 604700 to
  // 100 the difference is -604600, which folds to 200 s. A reversed run gives the opposite sign,
  // hence the second test and the absolute value.
  if (span < -kWeekFold) span += kSecondsPerWeek;
  if (span > kWeekFold) span -= kSecondsPerWeek;
  slot->span = std::fabs(span);
  // Reversed data run backwards in time, so the last epoch seen is the track's earlier end.
  if (s.reverse != 0) {
    slot->earlier = slot->last_time;
    slot->later = slot->first_time;
  } else {
    slot->earlier = slot->first_time;
    slot->later = slot->last_time;
  }
  // When set, earlier is the larger number (604700 against 100), and a plain test for a time
  // between the two would match nothing.
  slot->week_cross = slot->later < kWeekCrossLate && slot->earlier > kWeekCrossEarly ? 1 : 0;

  // Without a list, with too short a span or with a full list the track is dropped; the slot is
  // cleared below in each case.
  if (stored && slot->span >= min_span && list->count < list->capacity) {
    // The list's record keeps its own arrays (the candidates' pool).
    track_rec& to = list->tracks[list->count++];
    double* sums = to.amb_sum;
    double* sums2 = to.amb_sum2;
    float* rms = to.rms;
    // This is the length of the record's arrays, so it has to stay with them when the slot is
    // copied over.
    const std::int32_t intersections = to.intersections;
    to = *slot;
    to.status = kTrackUsed;
    to.amb_sum = sums;
    to.amb_sum2 = sums2;
    to.rms = rms;
    to.intersections = intersections;
  }
  ClearKeepingArrays(slot);
}

// A satellite absent from this epoch's list is not visited: its track stays open with its old
// last_time, and goes on if the satellite returns with the same base and slip counts.
void update_tracks(LegacyContext& context, std::int32_t check_l2, track_list* list) {
  const epoch_lists& l = context.lists;
  if (l.state_count < 2) return;
  const sat_tables& t = context.tables;
  const std::uint32_t base = l.dd_prn_list[0];
  const std::int32_t count = std::min(l.state_count, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t k = 1; k < count; ++k) {
    const std::uint32_t prn = l.dd_prn_list[k];
    if (prn == 0 || prn > static_cast<std::uint32_t>(kMaxGpsPrn)) continue;
    track_rec* slot = &context.fixed.open_tracks[prn];
    const channel_rec& ch = t.channels[prn];
    // With check_l2 the base needs L2 too, since it takes part in each double difference.
    const bool l2_held = check_l2 == 0 || (HasL2(t, prn) && HasL2(t, base));
    if (slot->status == kTrackOpen) {
      const bool same = static_cast<std::uint32_t>(slot->base) == base &&
                        slot->slip_count == ch.slip_count &&
                        (check_l2 == 0 || slot->l2_slip_count == ch.l2_slip_count) && l2_held;
      if (same) {
        extend_track(context, slot);
      } else {
        // The slot is not opened again in this call, so the epoch of the change belongs to neither
        // the old track nor the next one.
        close_track(context, slot, list);
      }
    } else if (slot->status == kTrackFree) {
      open_track(context, slot, static_cast<std::int32_t>(base), static_cast<std::int32_t>(prn));
      // Takes the new track back, so that with check_l2 a track starts at an epoch that has L2.
      if (!l2_held) ClearKeepingArrays(slot);
    }
  }
}

void close_all_tracks(LegacyContext& context, track_list* list) {
  // Tracks still open when the scan ends reach the list only through this call.
  for (track_rec& t : context.fixed.open_tracks) close_track(context, &t, list);
}

track_list* choose_track_list(LegacyContext& context, track_list* a, track_list* b) {
  if (a == nullptr || b == nullptr || a->tracks == nullptr || b->tracks == nullptr) return nullptr;
  if (a->count == 0 && b->count == 0) return nullptr;
  // Tracked seconds decide, not the number of tracks: three of 500 s (1500) beat ten of 140 s
  // (1400).
  const auto total = [](const track_list* list) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < list->count; ++i) sum += list->tracks[i].span;
    return sum;
  };
  if (total(b) > total(a)) {
    // The released list's header is cleared as well, so the caller must go on with the returned
    // list. The null returns above release neither.
    free_track_list(context, a);
    return b;
  }
  free_track_list(context, b);
  return a;
}

void print_track_list(LegacyContext& context, const track_list* list, std::FILE* file,
                      std::int32_t detail) {
  if (file == nullptr || list == nullptr || list->tracks == nullptr) return;
  std::fputs(kPrintHead, file);
  std::fputs(detail != 0 ? kPrintDetailHead : "\n", file);
  for (std::int32_t i = 0; i < list->count; ++i) {
    const track_rec& t = list->tracks[i];
    std::fprintf(file, kPrintTrack, t.prn, t.first_time, t.last_time, t.span, t.base);
    if (detail == 0) {
      std::fputs("\n", file);
      continue;
    }
    const double first_rms =
        t.rms != nullptr && t.intersections > 0 ? static_cast<double>(t.rms[0]) : 0.0;
    std::fprintf(file, kPrintDetail, static_cast<double>(t.best_rms), t.best_index, first_rms,
                 t.rms_count, t.epochs, t.status == kTrackUsed ? kPrintUsed : kPrintRejected);
  }
  if (detail == 0 || context.settings.verbose == 0) return;
  for (std::int32_t i = 0; i < list->count; ++i) {
    const track_rec& t = list->tracks[i];
    std::fprintf(file, kPrintRmsTrack, t.prn, t.first_time, t.last_time);
    // At most the first ten candidates are shown, and none for a track without arrays.
    const std::int32_t shown = t.rms != nullptr ? std::min(t.intersections, kPrintedRms) : 0;
    for (std::int32_t j = 0; j < shown; ++j) {
      std::fprintf(file, kPrintRmsValue, static_cast<double>(t.rms[j]));
    }
    std::fputs("\n", file);
  }
  std::fputs("\n", file);
}

void export_float_seed(LegacyContext& context, track_list* list) {
  if (list == nullptr) return;
  const proc_settings& s = context.settings;
  const row_matrix& P = context.matrices.P;
  // Cleared first, so that each early return below leaves the list without a seed.
  list->seed_valid = 0;
  if (s.dual_frequency == 0 || s.iono_model != kIonoFree || P.get() == nullptr) return;
  // The root of the summed position variances must be below 0.025 m: three of 0.0002 give 0.0245
  // and pass, three of 0.0003 give 0.030 and do not.
  if (std::sqrt(P[0][0] + P[1][1] + P[2][2]) >= kSeedSd) return;
  list->seed_valid = 1;
  std::copy(context.remote.pos, context.remote.pos + 3, list->seed);
}

void add_seed_intersection(LegacyContext& context, std::int32_t dual, const track_list* list) {
  sat_tables& t = context.tables;
  if (dual == 0 || context.settings.l2_noise != kL2NoiseIono || list == nullptr ||
      list->seed_valid == 0 || t.qs_table == nullptr) {
    return;
  }
  // The seed takes the best candidate's integers: with nothing to copy there
  // is no candidate to add.
  if (t.qs_count < 1 || t.qs_count >= kQsCandidates) return;
  qs_intersection* table = t.qs_table.get();
  // Appended at the end, so the existing candidates keep their indices.
  qs_intersection& seed = table[t.qs_count++];
  seed = table[0];
  seed.used = 1;
  std::copy(list->seed, list->seed + 3, seed.pos);
}

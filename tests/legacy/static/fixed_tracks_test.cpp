// Satellite tracks of the fixed-static scan on hand-made epochs: which
// tracks are kept and how their ends and spans come out (times chosen so
// the spans are exact in binary), what ends a track, the choice between the
// two lists, the storage, the tracking list's text and the float seed.
#include "legacy/static/fixed_tracks.h"

#include <gtest/gtest.h>

#include <string>

#include "gnss/core/last_error.h"
#include "tests/legacy/static/static_fixture.h"

namespace {

using legacy_test::ReadBack;
using legacy_test::StaticContext;

// Base, satellite and GLONASS PRN all differ, so a record with base and satellite swapped fails
// the checks. 40 is put in the epoch's list only to show that it is passed over.
constexpr std::uint32_t kBase = 3;
constexpr std::uint32_t kSat = 5;
constexpr std::uint32_t kGlonass = 40;

// Returns a reference into the context, because a list's storage is owned by list_storage at the
// same index. A track_list that stands outside the context cannot get storage.
track_list& List(LegacyContext& c, int i) { return c.fixed.lists[i]; }

// Rows with kept false carry zeros for span, earlier, later and week_cross. The test leaves the
// loop before it reads them.
struct CloseCase {
  const char* name;
  double first, last;  // s of week, processing order
  std::int32_t reverse, use_l2, l2_noise;
  std::int32_t stored;  // tracks already in the 768-track list
  bool kept;
  // These are in time order, unlike first and last. Reverse from 100 s to 604700 s crosses the
  // week's end, so earlier is 604700, later is 100 and the span is 604800 - 604700 + 100 = 200 s.
  double span, earlier, later;
  std::uint8_t week_cross;
};

// Minimum spans: 120 s, 400 s for a dual-frequency solution with the
// ionospheric L2 model, doubled from half the capacity (384 of 768) on.
const CloseCase kCloseCases[] = {
    {"120.0 s kept", 1000.0, 1120.0, 0, 0, 0, 0, true, 120.0, 1000.0, 1120.0, 0},
    {"119.9 s dropped", 1000.0, 1119.9, 0, 0, 0, 0, false, 0, 0, 0, 0},
    {"383 stored: 120 s kept", 1000.0, 1120.0, 0, 0, 0, 383, true, 120.0, 1000.0, 1120.0, 0},
    {"384 stored: 239.9 s dropped", 1000.0, 1239.9, 0, 0, 0, 384, false, 0, 0, 0, 0},
    {"384 stored: 240 s kept", 1000.0, 1240.0, 0, 0, 0, 384, true, 240.0, 1000.0, 1240.0, 0},
    {"dual, IONO: 399.5 s dropped", 1000.0, 1399.5, 0, 1, 3, 0, false, 0, 0, 0, 0},
    {"dual, IONO: 400 s kept", 1000.0, 1400.0, 0, 1, 3, 0, true, 400.0, 1000.0, 1400.0, 0},
    {"dual, normal model: 120 s kept", 1000.0, 1120.0, 0, 1, 0, 0, true, 120.0, 1000.0, 1120.0, 0},
    {"IONO, single: 120 s kept", 1000.0, 1120.0, 0, 0, 3, 0, true, 120.0, 1000.0, 1120.0, 0},
    {"forward over the week's end", 604700.0, 100.0, 0, 0, 0, 0, true, 200.0, 604700.0, 100.0, 1},
    {"reverse over the week's end", 100.0, 604700.0, 1, 0, 0, 0, true, 200.0, 604700.0, 100.0, 1},
    {"reverse in the week", 5000.0, 4000.0, 1, 0, 0, 0, true, 1000.0, 4000.0, 5000.0, 0},
    {"full list: dropped silently", 1000.0, 5000.0, 0, 0, 0, 768, false, 0, 0, 0, 0},
};

// Drives one slot through open, extend and close, in the order a track needs. A fresh context per
// row keeps the slot and the count of one row from reaching the next.
TEST(CloseTrack, MinimumSpanEndsAndWeek) {
  for (const CloseCase& k : kCloseCases) {
    SCOPED_TRACE(k.name);
    auto c = StaticContext();
    c->settings.reverse = k.reverse;
    c->settings.use_l2 = k.use_l2;
    c->settings.l2_noise = k.l2_noise;
    track_list* list = &List(*c, 0);
    ASSERT_EQ(alloc_track_list(*c, kTrackCapacity, list), 0);
    // Only the count is raised; the records below it are not filled in. The count alone drives the
    // doubled minimum and the full-list check, and it is also the index where a kept track lands.
    list->count = k.stored;
    // The counters are set before opening because the record has to carry them to the list. Two
    // different values show a mix-up of the L1 and L2 counters.
    c->tables.channels[kSat].slip_count = 7;
    c->tables.channels[kSat].l2_slip_count = 4;
    track_rec* slot = &c->fixed.open_tracks[kSat];
    // The time is not an argument: open_track and extend_track take it from epoch_time, so it must
    // be set before each of the two calls.
    c->lists.epoch_time = k.first;
    open_track(*c, slot, kBase, kSat);
    c->lists.epoch_time = k.last;
    extend_track(*c, slot);
    close_track(*c, slot, list);
    // Checked before the kept branch because the slot is freed for a dropped track as well.
    EXPECT_EQ(slot->status, kTrackFree);
    EXPECT_EQ(slot->prn, 0);
    ASSERT_EQ(list->count, k.stored + (k.kept ? 1 : 0));
    // A dropped track leaves no record to look at. In the full-list row, index 768 would even lie
    // beyond the storage.
    if (!k.kept) continue;
    const track_rec& t = list->tracks[k.stored];
    EXPECT_EQ(t.prn, static_cast<std::int8_t>(kSat));
    EXPECT_EQ(t.base, static_cast<std::int8_t>(kBase));
    EXPECT_EQ(t.status, kTrackUsed);
    EXPECT_EQ(t.slip_count, 7u);
    EXPECT_EQ(t.l2_slip_count, 4u);
    // Opening counts as the first epoch, so one extension makes two.
    EXPECT_EQ(t.epochs, 2);
    EXPECT_EQ(t.first_time, k.first);
    EXPECT_EQ(t.last_time, k.last);
    EXPECT_DOUBLE_EQ(t.span, k.span);
    EXPECT_EQ(t.earlier, k.earlier);
    EXPECT_EQ(t.later, k.later);
    EXPECT_EQ(t.week_cross, k.week_cross);
  }
}

// Base 3, satellite 5 and a GLONASS satellite in the list, L2 at both
// stations.
void SetEpoch(LegacyContext& c, std::uint32_t base) {
  // Entry 0 is the base, and the satellites to be tracked against it follow. Calling this again
  // with another PRN is how a change of base is made.
  c.lists.dd_prn_list[0] = base;
  c.lists.dd_prn_list[1] = kSat;
  c.lists.dd_prn_list[2] = kGlonass;
  // The count includes the base, so 3 means two satellites besides it.
  c.lists.state_count = 3;
  // PRN 9 gets phases too, though it enters the list only as the new base. A missing L2 therefore
  // cannot be what ends the track in that row.
  for (std::uint32_t prn : {kBase, kSat, kGlonass, 9u}) {
    c.tables.master_meas[prn].l2_phase = 1000.0;
    c.tables.remote_meas[prn].l2_phase = 1000.5;
  }
}

struct ChangeCase {
  const char* name;
  std::int32_t check_l2;
  // Runs after two good epochs and just before the third update, so the track's end can come only
  // from this change.
  void (*change)(LegacyContext&);
  bool continues;
};

// Phases of 0.0009 and -0.0009 must both count as missing, so presence is judged by magnitude and
// not by a comparison with zero. The L2 changes also appear with the check off, where the track
// has to go on.
const ChangeCase kChangeCases[] = {
    {"nothing changes", 1, [](LegacyContext&) {}, true},
    {"slip counter", 0, [](LegacyContext& c) { ++c.tables.channels[kSat].slip_count; }, false},
    {"L2 slip counter, L2 checked", 1,
     [](LegacyContext& c) { ++c.tables.channels[kSat].l2_slip_count; }, false},
    {"L2 slip counter, L2 not checked", 0,
     [](LegacyContext& c) { ++c.tables.channels[kSat].l2_slip_count; }, true},
    {"satellite's L2 gone at the remote, checked", 1,
     [](LegacyContext& c) { c.tables.remote_meas[kSat].l2_phase = 0.0009; }, false},
    {"base's L2 gone at the master, checked", 1,
     [](LegacyContext& c) { c.tables.master_meas[kBase].l2_phase = -0.0009; }, false},
    {"satellite's L2 gone, not checked", 0,
     [](LegacyContext& c) { c.tables.remote_meas[kSat].l2_phase = 0.0; }, true},
    {"base changes", 0, [](LegacyContext& c) { SetEpoch(c, 9); }, false},
};

TEST(UpdateTracks, WhatEndsATrack) {
  for (const ChangeCase& k : kChangeCases) {
    SCOPED_TRACE(k.name);
    auto c = StaticContext();
    track_list* list = &List(*c, 0);
    ASSERT_EQ(alloc_track_list(*c, kTrackCapacity, list), 0);
    SetEpoch(*c, kBase);
    // A reference into the open table, so it shows the slot's state after every later update.
    const track_rec& slot = c->fixed.open_tracks[kSat];
    // 200 s between the two epochs puts the track above the 120 s minimum. A shorter one would be
    // dropped at closing and leave nothing in the list to check.
    for (double t : {1000.0, 1200.0}) {
      c->lists.epoch_time = t;
      update_tracks(*c, k.check_l2, list);
    }
    EXPECT_EQ(slot.status, kTrackOpen);
    c->lists.epoch_time = 1400.0;
    k.change(*c);
    update_tracks(*c, k.check_l2, list);
    // The GLONASS satellite has good phases and no slips here, so it is its PRN that keeps the
    // slot free.
    EXPECT_EQ(c->fixed.open_tracks[kGlonass].status, kTrackFree);
    if (k.continues) {
      EXPECT_EQ(slot.status, kTrackOpen);
      EXPECT_EQ(slot.epochs, 3);
      EXPECT_EQ(slot.last_time, 1400.0);
      EXPECT_EQ(list->count, 0);
      continue;
    }
    // Closed with its last extension (1000-1200 s); the slot opens again
    // at the next epoch.
    EXPECT_EQ(slot.status, kTrackFree);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->tracks[0].prn, static_cast<std::int8_t>(kSat));
    EXPECT_EQ(list->tracks[0].first_time, 1000.0);
    EXPECT_EQ(list->tracks[0].last_time, 1200.0);
    EXPECT_EQ(list->tracks[0].epochs, 2);
  }
}

// The same epoch is offered twice, first with the L2 check and then without. The master's missing
// L2 phase blocks the opening only the first time.
TEST(UpdateTracks, OpeningNeedsGpsAndWithCheckTheL2) {
  auto c = StaticContext();
  track_list* list = &List(*c, 0);
  ASSERT_EQ(alloc_track_list(*c, kTrackCapacity, list), 0);
  SetEpoch(*c, kBase);
  c->tables.master_meas[kSat].l2_phase = 0.0;
  update_tracks(*c, 1, list);
  EXPECT_EQ(c->fixed.open_tracks[kSat].status, kTrackFree);
  EXPECT_EQ(c->fixed.open_tracks[kGlonass].status, kTrackFree);
  update_tracks(*c, 0, list);
  const track_rec& t = c->fixed.open_tracks[kSat];
  EXPECT_EQ(t.status, kTrackOpen);
  EXPECT_EQ(t.base, static_cast<std::int8_t>(kBase));
  // No time is set in this test; 1000 s is the epoch time the context from StaticContext starts
  // with.
  EXPECT_EQ(t.first_time, 1000.0);
  EXPECT_EQ(c->fixed.open_tracks[kGlonass].status, kTrackFree);
  // The base is the reference of the other tracks and gets none of its own.
  EXPECT_EQ(c->fixed.open_tracks[kBase].status, kTrackFree);
  // One satellite (the base alone): nothing is looked at.
  c->lists.state_count = 1;
  c->lists.epoch_time = 1001.0;
  update_tracks(*c, 0, list);
  // With the base alone the update returns without extending or closing, so the open track keeps
  // its single epoch.
  EXPECT_EQ(t.epochs, 1);
  close_all_tracks(*c, list);
  EXPECT_EQ(t.status, kTrackFree);
  EXPECT_EQ(list->count, 0);  // 0 s: dropped
}

// Writes only the spans and the count, which is all the choice looks at. The list must have its
// storage before this is called.
void FillSpans(track_list* list, std::initializer_list<double> spans) {
  list->count = 0;
  for (double s : spans) list->tracks[list->count++].span = s;
}

struct ChooseCase {
  const char* name;
  // An initializer_list does not own its values. They live as long as the array of cases, so a
  // copy of a case must not outlive that array.
  std::initializer_list<double> a, b;
  int kept;  // 0 a, 1 b, -1 none
};

// The sum decides, not the longest track or the number of tracks: 150 + 100 = 250 s beats a single
// 200 s track, and 100 + 200 s only ties with 300 s, which leaves the first list in place.
TEST(ChooseTrackList, LongerTotalSpanTieKeepsTheFirst) {
  const ChooseCase cases[] = {
      {"a longer in total", {200.0, 300.0}, {400.0}, 0},
      {"b longer in total", {200.0}, {150.0, 100.0}, 1},
      {"tie", {300.0}, {100.0, 200.0}, 0},
      {"a empty", {}, {120.0}, 1},
      {"both empty", {}, {}, -1},
  };
  for (const ChooseCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = StaticContext();
    track_list* a = &List(*c, 0);
    track_list* b = &List(*c, 1);
    ASSERT_EQ(alloc_track_list(*c, kTrackCapacity, a), 0);
    ASSERT_EQ(alloc_track_list(*c, kTrackCapacity, b), 0);
    FillSpans(a, k.a);
    FillSpans(b, k.b);
    track_list* kept = choose_track_list(*c, a, b);
    if (k.kept < 0) {
      EXPECT_EQ(kept, nullptr);
      EXPECT_NE(a->tracks, nullptr);  // nothing released
      EXPECT_NE(b->tracks, nullptr);
      continue;
    }
    track_list* other = k.kept == 0 ? b : a;
    EXPECT_EQ(kept, k.kept == 0 ? a : b);
    EXPECT_EQ(kept->tracks, c->fixed.list_storage[k.kept].get());
    // The list not chosen is released inside the call, so pointers to its tracks are dead
    // afterwards.
    EXPECT_EQ(other->tracks, nullptr);
    EXPECT_EQ(other->capacity, 0);
    EXPECT_EQ(other->count, 0);
    EXPECT_EQ(c->fixed.list_storage[1 - k.kept], nullptr);
  }
  // A list without storage: none, and the other stays.
  auto c = StaticContext();
  ASSERT_EQ(alloc_track_list(*c, kTrackCapacity, &List(*c, 0)), 0);
  FillSpans(&List(*c, 0), {500.0});
  // Tried in both argument orders, as either list may be the one without storage. Even 500 s of
  // tracks in the other does not get it chosen.
  EXPECT_EQ(choose_track_list(*c, &List(*c, 0), &List(*c, 1)), nullptr);
  EXPECT_EQ(choose_track_list(*c, &List(*c, 1), &List(*c, 0)), nullptr);
  EXPECT_NE(List(*c, 0).tracks, nullptr);
}

// Shared by the tests that install CountedGrant, so both counters must be set again before each
// use.
int g_grants = 0;
int g_grants_left = 0;
// Refused requests are counted too. With g_grants_left at 2 the answers are yes, yes, no, and
// g_grants ends at 3.
bool CountedGrant() {
  ++g_grants;
  return g_grants_left-- > 0;
}

TEST(TrackStorage, FailuresAndTheirTexts) {
  auto c = StaticContext();
  c->seams.grant_allocation = [] { return false; };
  EXPECT_EQ(alloc_track_list(*c, kTrackCapacity, &List(*c, 0)), 1);
  EXPECT_STREQ(GetLastErrorText(), "Not enough memory for fixed solution");
  EXPECT_EQ(List(*c, 0).tracks, nullptr);
  c->seams.grant_allocation = nullptr;
  // Not one of the context's lists, so there is no list_storage entry to hold its tracks. It is
  // refused with the same text as a failed allocation.
  track_list outside{};
  EXPECT_EQ(alloc_track_list(*c, kTrackCapacity, &outside), 1);
  EXPECT_STREQ(GetLastErrorText(), "Not enough memory for fixed solution");

  track_list* list = &List(*c, 0);
  // The arrays hang on the track records, so alloc_track_list has to come first. Zero candidates,
  // tried below, gives the same text.
  EXPECT_EQ(alloc_track_arrays(*c, list, 10), 1);  // no storage yet
  EXPECT_STREQ(GetLastErrorText(), "Internal error allocating intersections");
  ASSERT_EQ(alloc_track_list(*c, kTrackCapacity, list), 0);
  EXPECT_EQ(alloc_track_arrays(*c, list, 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Internal error allocating intersections");
  g_grants = 0;
  g_grants_left = 2;  // the third array is refused
  c->seams.grant_allocation = CountedGrant;
  EXPECT_EQ(alloc_track_arrays(*c, list, 10), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory for fixed solution");
  EXPECT_EQ(g_grants, 3);
  // A refusal at the third array also gives back the first two: the size returns to 0 and no track
  // keeps a pointer.
  EXPECT_EQ(c->fixed.track_arrays.size, 0);
  EXPECT_EQ(list->tracks[0].rms, nullptr);
}

TEST(TrackStorage, ListClearsTheOpenTableAndArraysAreTakenOnce) {
  auto c = StaticContext();
  // Allocating a list also wipes the open table, so tracks still open at that moment are lost.
  c->fixed.open_tracks[kSat].status = kTrackOpen;
  track_list* list = &List(*c, 1);
  list->epochs = 12;
  ASSERT_EQ(alloc_track_list(*c, kTrackCapacity, list), 0);
  EXPECT_EQ(c->fixed.open_tracks[kSat].status, kTrackFree);
  EXPECT_EQ(list->capacity, kTrackCapacity);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->epochs, 0);
  EXPECT_EQ(list->tracks, c->fixed.list_storage[1].get());

  g_grants = 0;
  g_grants_left = 100;
  c->seams.grant_allocation = CountedGrant;
  ASSERT_EQ(alloc_track_arrays(*c, list, kQsCandidates), 0);
  EXPECT_EQ(g_grants, 3);
  track_rec* tracks = list->tracks;
  // Touches the last value of the last track, so the block must cover all 768 tracks at the full
  // number of candidates.
  tracks[767].amb_sum[999] = 5.0;
  tracks[0].rms[3] = 2.0f;
  tracks[0].amb_count = tracks[0].amb_count2 = tracks[0].rms_count = 4;
  // The retry with fewer candidates takes nothing and starts from zero.
  ASSERT_EQ(alloc_track_arrays(*c, list, 7), 0);
  // Still three grants: the block taken for kQsCandidates is large enough for 7 and is only
  // divided anew.
  EXPECT_EQ(g_grants, 3);
  for (std::int32_t i = 0; i < kTrackCapacity; ++i) {
    const track_rec& t = tracks[i];
    ASSERT_EQ(t.intersections, 7);
    if (i + 1 < kTrackCapacity) {
      // The tracks lie packed at the new stride: with 7 candidates track 1 starts at value 7 and
      // track 2 at value 14. The last track has no successor, hence the guard.
      ASSERT_EQ(t.amb_sum + 7, tracks[i + 1].amb_sum);  // no two tracks share a value
      ASSERT_EQ(t.amb_sum2 + 7, tracks[i + 1].amb_sum2);
      ASSERT_EQ(t.rms + 7, tracks[i + 1].rms);
    }
    for (int j = 0; j < 7; ++j) {
      ASSERT_EQ(t.amb_sum[j], 0.0);
      ASSERT_EQ(t.amb_sum2[j], 0.0);
      ASSERT_EQ(t.rms[j], 0.0f);
    }
  }
  EXPECT_EQ(tracks[0].amb_count + tracks[0].amb_count2 + tracks[0].rms_count, 0);
  // The other list's release keeps the arrays; the owner's frees them.
  free_track_list(*c, &List(*c, 0));
  // The arrays belong to the one list they were allocated for, so releasing a list that is not the
  // owner must leave them alone.
  EXPECT_EQ(c->fixed.track_arrays.owner, list);
  free_track_list(*c, list);
  EXPECT_EQ(c->fixed.track_arrays.size, 0);
  EXPECT_EQ(c->fixed.track_arrays.rms, nullptr);
  EXPECT_EQ(c->fixed.list_storage[1], nullptr);
  EXPECT_EQ(list->tracks, nullptr);
  EXPECT_EQ(list->capacity, 0);
}

class PrintTrackList : public ::testing::Test {
 protected:
  // One used track with three RMS values and one rejected track with twelve, so both status words
  // and the limit of ten values show up in the text.
  void SetUp() override {
    c_ = StaticContext();
    list_ = &List(*c_, 0);
    ASSERT_EQ(alloc_track_list(*c_, kTrackCapacity, list_), 0);
    track_rec& a = list_->tracks[0];
    a.prn = 5, a.base = 3, a.first_time = 1000.0, a.last_time = 1400.0, a.span = 400.0;
    // The best RMS and its index are printed as stored and not looked up in rms: the row shows
    // 0.125 with index 2, although 0.125 stands at rms_a_[1].
    a.best_rms = 0.125f, a.best_index = 2, a.rms_count = 3, a.epochs = 3, a.status = kTrackUsed;
    // Points into the fixture's own array instead of calling alloc_track_arrays, so the fixture
    // must outlive the printing.
    a.rms = rms_a_, a.intersections = 3;
    track_rec& b = list_->tracks[1];
    b.prn = 17, b.base = 3, b.first_time = 604700.0, b.last_time = 100.0, b.span = 200.0;
    b.best_rms = 0.25f, b.best_index = 0, b.rms_count = 12, b.epochs = 201;
    b.status = kTrackRejected;
    // Steps of an eighth are exact in binary and in three decimals, so rounding cannot change the
    // expected text. The tenth value is 0.25 + 9 x 0.125 = 1.375.
    for (int j = 0; j < 12; ++j) rms_b_[j] = 0.25f + 0.125f * static_cast<float>(j);
    b.rms = rms_b_, b.intersections = 12;
    list_->count = 2;
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
  }
  // Closes whatever file_ holds at the end, so a test that replaces the file has to close the old
  // one itself.
  void TearDown() override { std::fclose(file_); }

  std::unique_ptr<LegacyContext> c_;
  track_list* list_ = nullptr;
  std::FILE* file_ = nullptr;
  float rms_a_[3] = {0.5f, 0.125f, 0.75f};
  float rms_b_[12] = {};
};

// Ends without a newline, as do the rows, because the detailed form continues on the same line.
const char* const kHead = "\n\nSATELLITE TRACKING LIST:\nPRN  START    END DT(SEC) BASE";
const char* const kRowA = " 5    1000   1400   400.0    3";
const char* const kRowB = "17  604700    100   200.0    3";

TEST_F(PrintTrackList, WithoutDetail) {
  c_->settings.verbose = 1;  // no RMS block without detail
  print_track_list(*c_, list_, file_, 0);
  EXPECT_EQ(ReadBack(file_), std::string(kHead) + "\n" + kRowA + "\n" + kRowB + "\n");
}

TEST_F(PrintTrackList, WithDetail) {
  print_track_list(*c_, list_, file_, 1);
  const std::string detail = std::string(kHead) + " BESTRMS INDEX RMS@0  NUMRMS NEPOCH STATUS\n" +
                             kRowA + "   0.125    2   0.500      3      3 OK\n" + kRowB +
                             "   0.250    0   0.250     12    201 Rejected\n";
  EXPECT_EQ(ReadBack(file_), detail);
  // VERBOSE adds each track's first ten RMS values and an empty line.
  std::fclose(file_);
  // A new file, so that the text read back holds the second print alone.
  file_ = std::tmpfile();
  c_->settings.verbose = 1;
  print_track_list(*c_, list_, file_, 1);
  EXPECT_EQ(ReadBack(file_), detail +
                                 " 5   1000   1400 0.500 0.125 0.750\n"
                                 "17 604700    100 0.250 0.375 0.500 0.625 0.750 0.875 1.000 "
                                 "1.125 1.250 1.375\n"
                                 "\n");
}

TEST_F(PrintTrackList, NothingWithoutFileOrTracks) {
  print_track_list(*c_, list_, nullptr, 1);
  // A zeroed list has no tracks, and then not even the heading is written.
  track_list empty{};
  print_track_list(*c_, &empty, file_, 1);
  EXPECT_EQ(ReadBack(file_), "");
}

struct SeedCase {
  const char* name;
  std::int32_t dual_frequency, iono_model;
  double trace;  // m^2 of the position covariance
  bool valid;
};

TEST(FloatSeed, OnlyAGoodIonoFreePosition) {
  // The position's error is the square root of the trace and must stay below 0.025 m, the limit
  // itself excluded. The last two rows have 1e-6 m^2, or 1 mm, so only their model or frequency
  // setting can refuse them.
  const SeedCase cases[] = {
      {"iono-free, 0.0249 m", 1, 2, 0.0249 * 0.0249, true},
      {"iono-free, 0.025 m", 1, 2, 0.025 * 0.025, false},
      {"relative model", 1, 1, 1e-6, false},
      {"single frequency", 0, 2, 1e-6, false},
  };
  for (const SeedCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = StaticContext();
    c->settings.dual_frequency = k.dual_frequency;
    c->settings.iono_model = k.iono_model;
    for (int i = 0; i < 3; ++i) c->matrices.P[i][i] = k.trace / 3.0;
    c->remote.pos[0] = 1.0, c->remote.pos[1] = 2.0, c->remote.pos[2] = 3.0;
    track_list list{};
    // Set beforehand, so a refused seed must be actively marked invalid and not merely left alone.
    list.seed_valid = 1;
    export_float_seed(*c, &list);
    EXPECT_EQ(list.seed_valid, k.valid ? 1 : 0);
    if (k.valid) {
      EXPECT_EQ(list.seed[2], 3.0);
    }
  }
}

struct SeedCandidateCase {
  const char* name;
  std::int32_t dual, l2_noise, count, seed_valid;
  bool added;
};

TEST(FloatSeed, CandidateOnlyForDualIonoWithRoom) {
  // The table holds 1000 candidates: at 999 the seed takes the last place, index 999, and at 1000
  // it is left out. With none there is no first entry to copy the integers from.
  const SeedCandidateCase cases[] = {
      {"dual, IONO", 1, 3, 5, 1, true},
      {"999 candidates", 1, 3, 999, 1, true},
      {"table full", 1, 3, 1000, 1, false},
      {"single", 0, 3, 5, 1, false},
      {"normal model", 1, 0, 5, 1, false},
      {"seed invalid", 1, 3, 5, 0, false},
      {"no candidate to copy", 1, 3, 0, 1, false},
  };
  for (const SeedCandidateCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = StaticContext();
    c->settings.l2_noise = k.l2_noise;
    qs_intersection* t = c->tables.qs_table.get();
    // The first candidate is the pattern for the added one, so it gets values that can be
    // recognised in the copy.
    t[0].amb[0] = -7, t[0].amb_l2[0] = 4, t[0].rms = 0.01, t[0].pos[0] = 10.0;
    c->tables.qs_count = k.count;
    track_list list{};
    list.seed_valid = k.seed_valid;
    list.seed[0] = 11.0, list.seed[1] = 12.0, list.seed[2] = 13.0;
    // The dual-frequency choice comes in as an argument, while the L2 noise model is read from the
    // settings.
    add_seed_intersection(*c, k.dual, &list);
    ASSERT_EQ(c->tables.qs_count, k.count + (k.added ? 1 : 0));
    if (!k.added) continue;
    const qs_intersection& s = t[k.count];
    EXPECT_EQ(s.amb[0], -7);
    EXPECT_EQ(s.amb_l2[0], 4);
    EXPECT_EQ(s.rms, 0.01);
    EXPECT_EQ(s.used, 1);
    // The position is the seed's 11.0 and not the 10.0 of the copied candidate, whose integers and
    // RMS are kept. The first candidate itself must stay unchanged.
    EXPECT_EQ(s.pos[0], 11.0);
    EXPECT_EQ(s.pos[2], 13.0);
    EXPECT_EQ(t[0].pos[0], 10.0);
  }
}

}  // namespace

// Static sessions: the search for a session by span and by time.
#include "engine/settings/static_sess.h"

#include <gtest/gtest.h>

namespace {

StaticSessRec Session(double start, double end, std::int32_t kind) {
  StaticSessRec s{};
  s.valid = 1;
  s.start = start;
  s.end = end;
  s.timeKind = kind;
  return s;
}

TEST(FindStaticSessAt, SessionsAcrossTheWeekEnd) {
  const StaticSessRec sessions[] = {Session(600000, 3000, 0)};
  EXPECT_EQ(FindStaticSessAt(604000, 0, 1, sessions, 0.01), &sessions[0]);
  EXPECT_EQ(FindStaticSessAt(2000, 0, 1, sessions, 0.01), &sessions[0]);
  EXPECT_EQ(FindStaticSessAt(300000, 0, 1, sessions, 0.01), nullptr);
  // Full GPS seconds (week 2200) are reduced for a session in seconds of week.
  EXPECT_EQ(FindStaticSessAt(2200 * 604800.0 + 2000, 1, 1, sessions, 0.01), &sessions[0]);
  EXPECT_EQ(FindStaticSessAt(2000, 0, 1, nullptr, 0.01), nullptr);

  // Full times: a plain interval, with the tolerance at both ends.
  const double w = 2200 * 604800.0;
  const StaticSessRec full[] = {Session(w + 100, w + 200, 1)};
  EXPECT_EQ(FindStaticSessAt(w + 99.995, 1, 1, full, 0.01), &full[0]);
  EXPECT_EQ(FindStaticSessAt(w + 200.005, 1, 1, full, 0.01), &full[0]);
  EXPECT_EQ(FindStaticSessAt(w + 200.02, 1, 1, full, 0.01), nullptr);
  EXPECT_EQ(FindStaticSessAt(w + 604800 + 150, 1, 1, full, 0.01), nullptr);  // a week later
}

TEST(FindStaticSess, ExactThenLongestOverlapThenTheMiddle) {
  StaticSessRec sessions[] = {Session(1000, 1200, 0), Session(1150, 1500, 0),
                              Session(1400, 1400, 0), Session(100, 100, 0)};
  // Span 1100-1400: overlaps 100 s and 250 s; the second wins.
  EXPECT_EQ(FindStaticSess(1100, 1400, 0, 4, sessions, 0.01), &sessions[1]);
  // Within the tolerance of a session's own times: that one, before an
  // earlier session that holds the span as well (an equal overlap).
  const StaticSessRec nested[] = {Session(900, 1300, 0), Session(1000, 1200, 0)};
  EXPECT_EQ(FindStaticSess(1000.005, 1199.995, 0, 2, nested, 0.01), &nested[1]);
  EXPECT_EQ(FindStaticSess(1000.05, 1199.995, 0, 2, nested, 0.01), &nested[0]);
  // A span across the week end: its middle is (604000 + 1000 + 604800) / 2
  // - 604800 = 100 s; only the instant session at 100 s (no overlap) holds it.
  EXPECT_EQ(FindStaticSess(604000, 1000, 0, 4, sessions, 0.01), &sessions[3]);
  sessions[3].valid = 0;
  EXPECT_EQ(FindStaticSess(604000, 1000, 0, 4, sessions, 0.01), nullptr);
  EXPECT_EQ(FindStaticSess(1100, 1400, 0, 4, nullptr, 0.01), nullptr);
}

}  // namespace

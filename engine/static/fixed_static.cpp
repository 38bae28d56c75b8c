#include "engine/static/fixed_static.h"

#include "gnss/time/time_range.h"

CFixed::CFixed(FailureRecord& record)
    : failure(record), sessionCount(0), currentSession(-1), sessions(nullptr) {}

void CFixed::Reset() {
  sessionCount = 0;
  currentSession = -1;
  sessions = nullptr;
}

FixedStaticSession* CFixed::FindSession(double time, std::uint32_t noWrap,
                                        std::int32_t completedOnly) const {
  if (sessions == nullptr) return nullptr;
  for (std::int32_t i = 0; i < sessionCount; ++i) {
    FixedStaticSession& s = sessions[i];
    if (completedOnly != 0 &&
        (s.state != kFixedSessionCompleted || s.result.type != TALVO_RESULT_FIXED_STATIC ||
         s.result.failedTests != 0))
      continue;
    if (IsTimeInRange(time, s.start, s.end, 0, static_cast<std::int32_t>(noWrap)) != 0) return &s;
  }
  return nullptr;
}

FixedSessionCover CFixed::CoverAt(double time) const {
  const FixedStaticSession* session = FindSession(time, 0, 1);
  FixedSessionCover cover;
  cover.covered = session != nullptr;
  cover.mayReapply = session != nullptr && session->reapplied < kFixedMaxReapplications;
  return cover;
}

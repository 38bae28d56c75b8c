/*
 * Resolves each scenario event once to a station index and an inclusive range of epochs, then
 * answers queries about single epochs by scanning the whole list. Several queries also mark the
 * events they act on as applied, so a run over the epochs leaves a record of which events took
 * effect. A satellite that sets may start with PRN 0 and gets its real PRN during the run through
 * BaseDue and SetBase. Unapplied and Truth read the list afterwards, since both depend on what the
 * run has filled in.
 */
#include "tools/simulator/sim_events.h"

#include <cmath>

#include "tools/simulator/sim_scenario_text.h"
#include "tools/simulator/sim_text.h"

namespace sim {
namespace {

// Rounds to the nearest epoch, so 0.3 s at 100 ms gives epoch 3 even if the floating-point
// quotient falls just short of 3. The interval must not be zero.
std::int64_t EpochOf(double seconds, std::int32_t interval_ms) {
  return std::llround(seconds * 1000.0 / static_cast<double>(interval_ms));
}

}  // namespace

EventBook::EventBook(const SimScenario& scenario) : interval_ms_(scenario.interval_ms) {
  for (const SimEvent& e : scenario.events) {
    Entry entry;
    entry.event = e;
    for (std::size_t i = 0; i < scenario.stations.size(); ++i) {
      if (scenario.stations[i].name == e.station) entry.station = i;
    }
    entry.first = EpochOf(e.from, interval_ms_);
    // A satellite that has set never returns, so its range has no end and the k > e.last test in
    // Dropped cannot exclude it.
    entry.last = e.kind == EventKind::kSets ? INT64_MAX : EpochOf(e.to, interval_ms_);
    // A gap has reached the file as soon as it is made.
    entry.applied = e.kind == EventKind::kGap;
    entries_.push_back(entry);
  }
}

bool EventBook::InGap(std::size_t station, std::int64_t k) const {
  for (const Entry& e : entries_) {
    if (e.event.kind == EventKind::kGap && e.station == station && e.first <= k && k <= e.last)
      return true;
  }
  return false;
}

bool EventBook::Dropped(std::size_t station, int prn, std::int64_t k, bool candidate) {
  bool dropped = false;
  for (Entry& e : entries_) {
    const bool loss = e.event.kind == EventKind::kLoss && e.station == station;
    // A loss is tied to its station, while a setting satellite matches at every station; all other
    // kinds are skipped.
    if ((!loss && e.event.kind != EventKind::kSets) || e.event.prn != prn || k < e.first ||
        k > e.last) {
      continue;
    }
    // The scan goes on after a match, so overlapping events can each be marked as applied.
    dropped = true;
    // Removed where it would have been seen: at the loss's first epoch, or
    // (a satellite that sets) at any station.
    if (candidate && k == e.first) e.applied = true;
  }
  return dropped;
}

// Unlike Dropped, any epoch within the range marks the event, so a satellite that rises after the
// range has begun still counts.
bool EventBook::NoL2(std::size_t station, int prn, std::int64_t k) {
  bool missing = false;
  for (Entry& e : entries_) {
    if (e.event.kind != EventKind::kNoL2 || e.station != station || e.event.prn != prn ||
        k < e.first || k > e.last)
      continue;
    missing = true;
    e.applied = true;
  }
  return missing;
}

bool EventBook::BaseDue(std::int64_t k, std::size_t* index) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    // PRN 0 marks an event still waiting for its satellite. The epoch must match exactly, so the
    // query has to be made at that very epoch; *index is left untouched when nothing is due.
    if (e.event.kind == EventKind::kSets && e.event.prn == 0 && e.first == k) {
      *index = i;
      return true;
    }
  }
  return false;
}

// Takes an index from BaseDue. It must run before Dropped is asked about the same epoch, because
// Dropped marks the event only at its first epoch and only under its final PRN.
void EventBook::SetBase(std::size_t index, int prn) { entries_[index].event.prn = prn; }

EventBook::Slip EventBook::SlipAt(std::size_t station, int prn, std::int64_t k) {
  Slip slip;
  for (Entry& e : entries_) {
    if (e.event.kind != EventKind::kSlip || e.station != station || e.event.prn != prn ||
        e.first != k) {
      continue;
    }
    const EventSignal s = e.event.signal;
    // Carriers index the arrays directly, so element 0 stays unused.
    for (int f = 1; f <= 2; ++f) {
      if (s == EventSignal::kL1L2 || (f == 1 && s == EventSignal::kL1) ||
          (f == 2 && s == EventSignal::kL2)) {
        // Slips at the same epoch add up in whole cycles: sizes 5 and -5 leave 0 cycles, yet a
        // lock reset asked for by either one remains.
        slip.cycles[f] += std::llround(e.event.size);
        slip.reset[f] = slip.reset[f] || e.event.reset_lock;
      }
    }
    e.applied = true;
  }
  return slip;
}

// Acts at the event's first epoch alone. Sizes add up without rounding, so fractional values
// survive, unlike in SlipAt.
EventBook::Blunder EventBook::BlunderAt(std::size_t station, int prn, std::int64_t k) {
  Blunder b;
  for (Entry& e : entries_) {
    if (e.event.kind != EventKind::kBlunder || e.station != station || e.event.prn != prn ||
        e.first != k) {
      continue;
    }
    switch (e.event.signal) {
      case EventSignal::kCa:
        b.ca += e.event.size;
        break;
      case EventSignal::kP2:
        b.p2 += e.event.size;
        break;
      case EventSignal::kL1:
        b.l1 += e.event.size;
        break;
      case EventSignal::kL2:
      case EventSignal::kL1L2:
        b.l2 += e.event.size;
        break;
    }
    e.applied = true;
  }
  return b;
}

// Reports in scenario order and stops at the first event left unmarked. The scenario must be the
// one the book was built from, as station indices refer to its list.
std::string EventBook::Unapplied(const SimScenario& scenario) const {
  for (const Entry& e : entries_) {
    if (e.applied) continue;
    const std::string at = " at " + ExactText(e.event.from) + " s";
    if (e.event.kind == EventKind::kSets) {
      return LineMessage(e.event.line,
                         e.event.prn == 0
                             ? "no GPS satellite above the mask at the remote" + at
                             : "PRN " + IntText(e.event.prn) + " is tracked at no station" + at);
    }
    return LineMessage(e.event.line, "PRN " + IntText(e.event.prn) +
                                         " is not tracked (on an arc under way) at station '" +
                                         scenario.stations[e.station].name + "'" + at);
  }
  return "";
}

std::vector<TruthEvent> EventBook::Truth() const {
  std::vector<TruthEvent> out;
  for (const Entry& entry : entries_) {
    const SimEvent& e = entry.event;
    TruthEvent t;
    t.first = entry.first;
    t.last = entry.last;
    t.station = static_cast<int>(entry.station);
    t.prn = e.prn;
    t.size = e.size;
    t.reset = e.reset_lock;
    switch (e.kind) {
      case EventKind::kSlip:
        t.kind = TruthEventKind::kSlip;
        // A slip on both carriers passes both tests and becomes two records that differ only in
        // their signal.
        if (e.signal != EventSignal::kL2) {
          t.signal = TruthSignal::kL1;
          out.push_back(t);
        }
        if (e.signal != EventSignal::kL1) {
          t.signal = TruthSignal::kL2;
          out.push_back(t);
        }
        // The records are already stored, so this skips the shared push_back below.
        continue;
      case EventKind::kGap:
        t.kind = TruthEventKind::kGap;
        t.prn = 0;
        break;
      case EventKind::kLoss:
        t.kind = TruthEventKind::kLoss;
        break;
      case EventKind::kNoL2:
        t.kind = TruthEventKind::kNoL2;
        break;
      case EventKind::kBlunder:
        t.kind = TruthEventKind::kBlunder;
        t.signal = e.signal == EventSignal::kCa   ? TruthSignal::kCa
                   : e.signal == EventSignal::kP2 ? TruthSignal::kP2
                   : e.signal == EventSignal::kL1 ? TruthSignal::kL1
                                                  : TruthSignal::kL2;
        break;
      case EventKind::kSets:
        t.kind = TruthEventKind::kSets;
        // Setting concerns all stations, hence -1, and the open-ended range is reduced to its
        // first epoch.
        t.station = -1;
        t.last = t.first;
        break;
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace sim

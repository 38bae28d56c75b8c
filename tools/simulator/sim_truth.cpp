/*
 * Writes and reads the simulator's truth as lines of text, one record per line with a tag in
 * front, and answers questions about it. TruthText strings the record writers together in an order
 * ParseTruth can follow: stations before the records that index them, and the end record last.
 * Doubles go through ExactText, so finite ones come back unchanged. Several lookups hand out
 * pointers into the vectors of SimTruth, or nullptr, so such a pointer lasts only while its vector
 * stays unchanged. DdIntegers builds on one of these lookups, AmbiguityAt.
 */
#include "tools/simulator/sim_truth.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <tuple>

#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_text.h"

namespace sim {
namespace {

constexpr std::int64_t kL1MasterOffset = 1000;  // cycles per PRN added to a master's L1
constexpr std::int64_t kL2MasterOffset = -500;  // cycles per PRN added to a master's L2

// Splits on white space and yields no empty fields, so extra blanks do no harm, while a station
// name must be one word to keep its record at six fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

void Point(std::string* out, const char* tag, std::size_t index, const Vec3& ecef,
           const Geodetic& geo) {
  *out += std::string(tag) + " " + IntText(static_cast<std::int64_t>(index)) + " " +
          ExactText(ecef.x) + " " + ExactText(ecef.y) + " " + ExactText(ecef.z) + " " +
          ExactText(geo.lat) + " " + ExactText(geo.lon) + " " + ExactText(geo.height) + "\n";
}

// Indexed by the value of TruthSignal, in EventText from signal to name and in SignalFromText back
// again, so the order here must be that of the enumerators.
const char* const kSignalNames[] = {"CA", "P2", "L1", "L2"};

std::string Triple(const Vec3& v) {
  std::string text;
  for (double value : {v.x, v.y, v.z}) {
    text += ' ';
    text += ExactText(value);
  }
  return text;
}

bool SignalFromText(const std::string& text, TruthSignal* out) {
  for (int i = 0; i < 4; ++i) {
    if (text == kSignalNames[i]) {
      *out = static_cast<TruthSignal>(i);
      return true;
    }
  }
  return false;
}

// Slip and blunder put the epoch first, the others the station or satellite; the branches of
// ParseTruth expect just these orders, so change both together. A slip of one cycle on L1 at
// station 1, PRN 7, epoch 20 reads "slip 20 1 7 L1 1 KEEP".
std::string EventText(const TruthEvent& e) {
  const std::string st = IntText(e.station), prn = IntText(e.prn);
  const std::string signal = kSignalNames[static_cast<int>(e.signal)];
  switch (e.kind) {
    case TruthEventKind::kSlip:
      return "slip " + IntText(e.first) + " " + st + " " + prn + " " + signal + " " +
             ExactText(e.size) + (e.reset ? " RESET\n" : " KEEP\n");
    case TruthEventKind::kGap:
      return "gap " + st + " " + IntText(e.first) + " " + IntText(e.last) + "\n";
    case TruthEventKind::kLoss:
      return "loss " + st + " " + prn + " " + IntText(e.first) + " " + IntText(e.last) + "\n";
    case TruthEventKind::kNoL2:
      return "nol2 " + st + " " + prn + " " + IntText(e.first) + " " + IntText(e.last) + "\n";
    case TruthEventKind::kBlunder:
      return "blunder " + IntText(e.first) + " " + st + " " + prn + " " + signal + " " +
             ExactText(e.size) + "\n";
    case TruthEventKind::kSets:
      return "sets " + prn + " " + IntText(e.first) + "\n";
  }
  return "";
}

}  // namespace

// Binary search, so motion must be sorted by epoch and then station. When the pair has no entry,
// the bound points at the next larger one or at the end, which the test after it turns into
// nullptr.
const TruthMotion* SimTruth::MotionAt(std::int64_t epoch, int station) const {
  const auto it = std::lower_bound(motion.begin(), motion.end(), std::make_pair(epoch, station),
                                   [](const TruthMotion& m, const std::pair<std::int64_t, int>& k) {
                                     return std::make_pair(m.epoch, m.station) < k;
                                   });
  if (it == motion.end() || it->epoch != epoch || it->station != station) return nullptr;
  return &*it;
}

// Both ends count as inside: a gap from 10 to 12 covers three epochs.
bool SimTruth::InGap(int station, std::int64_t epoch) const {
  for (const TruthEvent& e : events) {
    if (e.kind == TruthEventKind::kGap && e.station == station && e.first <= epoch &&
        epoch <= e.last) {
      return true;
    }
  }
  return false;
}

bool SimTruth::NoL2(int station, int prn, std::int64_t epoch) const {
  for (const TruthEvent& e : events) {
    if (e.kind == TruthEventKind::kNoL2 && e.station == station && e.prn == prn &&
        e.first <= epoch && epoch <= e.last) {
      return true;
    }
  }
  return false;
}

// Counting in whole milliseconds avoids the drift of adding up a fractional interval and lets
// GpsTimeFromMs handle the week change: from second 604790, epoch 1 at 30000 ms lies at second 20
// of the next week.
GpsTime SimTruth::EpochTime(std::int64_t epoch) const {
  const std::int64_t first_ms = static_cast<std::int64_t>(first_epoch.week) * kMsPerWeek +
                                std::llround(first_epoch.sow * 1000.0);
  return GpsTimeFromMs(first_ms + epoch * interval_ms);
}

// Takes the first arc in storage order that covers the epoch, both ends included. An epoch outside
// the arcs has no integer, hence nullptr.
const TruthAmbiguity* SimTruth::AmbiguityAt(int station, int prn, int frequency,
                                            std::int64_t epoch) const {
  for (const TruthAmbiguity& a : ambiguities) {
    if (a.station == station && a.prn == prn && a.frequency == frequency &&
        a.first_epoch <= epoch && epoch <= a.last_epoch) {
      return &a;
    }
  }
  return nullptr;
}

bool SimTruth::GlonassChannel(int prn, int* channel) const {
  for (const TruthChannel& g : glonass) {
    if (g.prn == prn) {
      *channel = g.channel;
      return true;
    }
  }
  return false;
}

// Binary search by epoch, station and PRN, the same order ParseTruth enforces on delay records.
const TruthDelay* SimTruth::DelayAt(std::int64_t epoch, int station, int prn) const {
  const auto before = [](const TruthDelay& d, const TruthDelay& key) {
    if (d.epoch != key.epoch) return d.epoch < key.epoch;
    if (d.station != key.station) return d.station < key.station;
    return d.prn < key.prn;
  };
  const TruthDelay key{epoch, station, prn, 0.0, 0.0};
  const auto it = std::lower_bound(delays.begin(), delays.end(), key, before);
  if (it == delays.end() || it->epoch != epoch || it->station != station || it->prn != prn) {
    return nullptr;
  }
  return &*it;
}

std::string TruthHeadText(const SimTruth& truth) {
  std::string out = "$SIMTRUTH 1\n";
  out += "seed " + std::to_string(truth.seed) + "\n";
  out += "epochs " + IntText(truth.epoch_count) + " " + IntText(truth.interval_ms) + " " +
         IntText(truth.first_epoch.week) + " " + ExactText(truth.first_epoch.sow) + "\n";
  // A station's index is its place in the vector. Its station line has to precede its mark and arp
  // lines, since ParseTruth refuses an index it has not met.
  for (std::size_t i = 0; i < truth.stations.size(); ++i) {
    const TruthStation& st = truth.stations[i];
    out += "station " + IntText(static_cast<std::int64_t>(i)) + " " + st.name + " " +
           (st.master ? "MASTER" : "REMOTE") + " " + IntText(st.receiver_type) + " " +
           ExactText(st.antenna_height) + "\n";
    Point(&out, "mark", i, st.mark_ecef, st.mark);
    Point(&out, "arp", i, st.arp_ecef, st.arp);
  }
  return out;
}

std::string TruthClockLine(std::int64_t epoch, const std::vector<double>& clocks) {
  std::string out = "clock " + IntText(epoch);
  for (double c : clocks) out.append(" ").append(ExactText(c));
  out += "\n";
  return out;
}

std::string TruthDelayLine(const TruthDelay& d) {
  return "delay " + IntText(d.epoch) + " " + IntText(d.station) + " " + IntText(d.prn) + " " +
         ExactText(d.tropo) + " " + ExactText(d.iono) + "\n";
}

std::string TruthMotionLine(const TruthMotion& m) {
  return "pos " + IntText(m.epoch) + " " + IntText(m.station) + Triple(m.mark) + Triple(m.arp) +
         Triple(m.velocity) + "\n";
}

std::string TruthArcsText(const SimTruth& truth) {
  std::string out;
  for (const TruthAmbiguity& a : truth.ambiguities) {
    out += "amb " + IntText(a.station) + " " + IntText(a.prn) +
           (a.frequency == 1 ? " L1 " : " L2 ") + IntText(a.integer) + " " +
           IntText(a.first_epoch) + " " + IntText(a.last_epoch) + "\n";
  }
  for (const TruthChannel& g : truth.glonass) {
    out += "glonass " + IntText(g.prn) + " " + IntText(g.channel) + "\n";
  }
  return out;
}

std::string TruthTailText(const SimTruth& truth) {
  std::string out;
  for (const TruthSpan& sp : truth.spans) {
    out += "span " + IntText(sp.station) + (sp.kinematic ? " KINEMATIC " : " STATIC ") +
           IntText(sp.first) + " " + IntText(sp.last) + "\n";
  }
  for (const TruthEvent& e : truth.events) out += EventText(e);
  // ParseTruth reports a text without this record as an error, which is how a file cut short is
  // noticed.
  out += "end\n";
  return out;
}

std::string TruthText(const SimTruth& truth) {
  std::string out = TruthHeadText(truth);
  // Clock rows follow the head because their width is the number of stations. The position in
  // clocks is the epoch number.
  for (std::size_t k = 0; k < truth.clocks.size(); ++k) {
    out += TruthClockLine(static_cast<std::int64_t>(k), truth.clocks[k]);
  }
  out += TruthArcsText(truth);
  for (const TruthDelay& d : truth.delays) out += TruthDelayLine(d);
  for (const TruthMotion& m : truth.motion) out += TruthMotionLine(m);
  out += TruthTailText(truth);
  return out;
}

bool WriteTruth(const std::string& path, const SimTruth& truth) {
  // Binary mode keeps '\n' as the line end on Windows too, so the same truth gives the same bytes.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string text = TruthText(truth);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(file);
}

// Reads the text in one pass, testing station indexes of several records against the stations met
// so far. The first bad record ends the reading, and the truth returned then still holds what was
// read before it, so test error before using it.
TruthRead ParseTruth(const std::string& text) {
  TruthRead result;
  SimTruth& t = result.truth;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool ended = false;
  auto fail = [&](const std::string& why) {
    result.error = "line " + IntText(number) + ": " + why;
    return result;
  };
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string> f = Fields(line);
    // Blank lines are skipped but counted, so the number in a message is the real line of the
    // text.
    if (f.empty()) continue;
    if (number == 1) {
      if (f.size() != 2 || f[0] != "$SIMTRUTH" || f[1] != "1") return fail("not a truth file");
      continue;
    }
    const std::string& tag = f[0];
    std::int64_t i[6] = {0, 0, 0, 0, 0, 0};
    double d[6] = {0, 0, 0, 0, 0, 0};
    if (tag == "seed") {
      if (f.size() != 2 || !ParseUint64(f[1], &t.seed)) return fail("bad seed");
    } else if (tag == "epochs") {
      if (f.size() != 5 || !ParseInt64(f[1], &i[0]) || !ParseInt64(f[2], &i[1]) ||
          !ParseInt64(f[3], &i[2]) || !ParseDouble(f[4], &d[0]) || i[0] < 1 || i[1] < 1) {
        return fail("bad epochs record");
      }
      t.epoch_count = i[0];
      t.interval_ms = static_cast<std::int32_t>(i[1]);
      t.first_epoch = {static_cast<std::int32_t>(i[2]), d[0]};
    } else if (tag == "station") {
      // Indexes must run 0, 1, 2 without holes, which makes the index in the text equal to the
      // place in the vector.
      if (f.size() != 6 || !ParseInt64(f[1], &i[0]) ||
          i[0] != static_cast<std::int64_t>(t.stations.size()) ||
          (f[3] != "MASTER" && f[3] != "REMOTE") || !ParseInt64(f[4], &i[1]) ||
          !ParseDouble(f[5], &d[0])) {
        return fail("bad station record");
      }
      TruthStation st;
      st.name = f[2];
      st.master = f[3] == "MASTER";
      st.receiver_type = static_cast<std::int32_t>(i[1]);
      st.antenna_height = d[0];
      t.stations.push_back(st);
    } else if (tag == "mark" || tag == "arp") {
      if (f.size() != 8 || !ParseInt64(f[1], &i[0]) || i[0] < 0 ||
          i[0] >= static_cast<std::int64_t>(t.stations.size())) {
        return fail("bad " + tag + " record");
      }
      for (int k = 0; k < 6; ++k) {
        if (!ParseDouble(f[static_cast<std::size_t>(k) + 2], &d[k])) return fail("bad number");
      }
      TruthStation& st = t.stations[static_cast<std::size_t>(i[0])];
      (tag == "mark" ? st.mark_ecef : st.arp_ecef) = {d[0], d[1], d[2]};
      (tag == "mark" ? st.mark : st.arp) = {d[3], d[4], d[5]};
    } else if (tag == "clock") {
      // Tag and epoch make two fields, then comes one clock per station: with three stations a row
      // has five. Rows must come in epoch order from 0, and a station line after the first row
      // would change the width expected of the later ones.
      if (f.size() != t.stations.size() + 2 || !ParseInt64(f[1], &i[0]) ||
          i[0] != static_cast<std::int64_t>(t.clocks.size())) {
        return fail("bad clock record");
      }
      std::vector<double> row(t.stations.size());
      for (std::size_t k = 0; k < row.size(); ++k) {
        if (!ParseDouble(f[k + 2], &row[k])) return fail("bad number");
      }
      t.clocks.push_back(row);
    } else if (tag == "amb") {
      if (f.size() != 7 || !ParseInt64(f[1], &i[0]) || !ParseInt64(f[2], &i[1]) ||
          (f[3] != "L1" && f[3] != "L2") || !ParseInt64(f[4], &i[2]) || !ParseInt64(f[5], &i[3]) ||
          !ParseInt64(f[6], &i[4]) || i[0] < 0 ||
          i[0] >= static_cast<std::int64_t>(t.stations.size()) || i[3] > i[4]) {
        return fail("bad amb record");
      }
      t.ambiguities.push_back(
          {static_cast<int>(i[0]), static_cast<int>(i[1]), f[3] == "L1" ? 1 : 2, i[2], i[3], i[4]});
    } else if (tag == "glonass") {
      if (f.size() != 3 || !ParseInt64(f[1], &i[0]) || !ParseInt64(f[2], &i[1]) || i[0] < 33 ||
          i[0] > 71 || i[1] < -7 || i[1] > 6) {
        return fail("bad glonass record");
      }
      t.glonass.push_back({static_cast<int>(i[0]), static_cast<int>(i[1])});
    } else if (tag == "delay") {
      if (f.size() != 6 || !ParseInt64(f[1], &i[0]) || !ParseInt64(f[2], &i[1]) ||
          !ParseInt64(f[3], &i[2]) || !ParseDouble(f[4], &d[0]) || !ParseDouble(f[5], &d[1]) ||
          i[1] < 0 || i[1] >= static_cast<std::int64_t>(t.stations.size())) {
        return fail("bad delay record");
      }
      const TruthDelay delay{i[0], static_cast<int>(i[1]), static_cast<int>(i[2]), d[0], d[1]};
      if (!t.delays.empty()) {
        const TruthDelay& p = t.delays.back();
        // DelayAt needs sorted records, so the keys must strictly rise; >= also refuses a second
        // record for the same epoch, station and PRN.
        if (std::tie(p.epoch, p.station, p.prn) >= std::tie(delay.epoch, delay.station, delay.prn))
          return fail("delay records out of order");
      }
      t.delays.push_back(delay);
    } else if (tag == "pos") {
      double v[9];
      if (f.size() != 12 || !ParseInt64(f[1], &i[0]) || !ParseInt64(f[2], &i[1]) || i[1] < 0 ||
          i[1] >= static_cast<std::int64_t>(t.stations.size())) {
        return fail("bad pos record");
      }
      // Three vectors in the order TruthMotionLine writes them: mark, arp, velocity, from field 3
      // on.
      for (std::size_t k = 0; k < 9; ++k) {
        if (!ParseDouble(f[k + 3], &v[k])) return fail("bad number");
      }
      t.motion.push_back({i[0],
                          static_cast<int>(i[1]),
                          {v[0], v[1], v[2]},
                          {v[3], v[4], v[5]},
                          {v[6], v[7], v[8]}});
    } else if (tag == "span") {
      if (f.size() != 5 || !ParseInt64(f[1], &i[0]) || (f[2] != "STATIC" && f[2] != "KINEMATIC") ||
          !ParseInt64(f[3], &i[1]) || !ParseInt64(f[4], &i[2]) || i[1] > i[2]) {
        return fail("bad span record");
      }
      t.spans.push_back({static_cast<int>(i[0]), f[2] == "KINEMATIC", i[1], i[2]});
    } else if (tag == "slip" || tag == "blunder") {
      TruthEvent e;
      e.kind = tag == "slip" ? TruthEventKind::kSlip : TruthEventKind::kBlunder;
      const bool slip = tag == "slip";
      // A slip has a seventh field for the lock; a blunder ends with the size. f[6] is looked at
      // only after the count has been confirmed.
      if (f.size() != (slip ? 7u : 6u) || !ParseInt64(f[1], &e.first) || !ParseInt64(f[2], &i[0]) ||
          !ParseInt64(f[3], &i[1]) || !SignalFromText(f[4], &e.signal) ||
          !ParseDouble(f[5], &e.size) || (slip && f[6] != "RESET" && f[6] != "KEEP")) {
        return fail("bad " + tag + " record");
      }
      e.last = e.first;
      e.station = static_cast<int>(i[0]);
      e.prn = static_cast<int>(i[1]);
      e.reset = slip && f[6] == "RESET";
      t.events.push_back(e);
    } else if (tag == "gap" || tag == "loss" || tag == "nol2" || tag == "sets") {
      TruthEvent e;
      const std::size_t fields = tag == "gap" ? 4 : tag == "sets" ? 3 : 5;
      if (f.size() != fields) return fail("bad " + tag + " record");
      // The fields after the tag are integers in these four records, and field k goes to i[k - 1].
      // Their meaning depends on the tag: i[0] is the station for gap, loss and nol2, but the PRN
      // for sets.
      for (std::size_t k = 1; k < fields; ++k) {
        if (!ParseInt64(f[k], &i[k - 1])) return fail("bad " + tag + " record");
      }
      if (tag == "gap") {
        // PRN 0, the signal and the size are fillers, as a gap concerns the whole station.
        e = {TruthEventKind::kGap, i[1], i[2], static_cast<int>(i[0]), 0,
             TruthSignal::kL1,     0.0,  false};
      } else if (tag == "loss" || tag == "nol2") {
        e = {tag == "loss" ? TruthEventKind::kLoss : TruthEventKind::kNoL2,
             i[2],
             i[3],
             static_cast<int>(i[0]),
             static_cast<int>(i[1]),
             TruthSignal::kL1,
             0.0,
             false};
      } else {
        // Station -1 stands for no particular station; the one epoch of the record serves as first
        // and last.
        e = {TruthEventKind::kSets, i[1], i[1], -1, static_cast<int>(i[0]),
             TruthSignal::kL1,      0.0,  false};
      }
      t.events.push_back(e);
    } else if (tag == "end") {
      ended = true;
      break;
    } else {
      return fail("unknown record '" + tag + "'");
    }
  }
  if (number == 0) return fail("empty");
  if (!ended) return fail("missing end record");
  if (static_cast<std::int64_t>(t.clocks.size()) != t.epoch_count) {
    return fail("clock records do not match the epoch count");
  }
  return result;
}

TruthRead ReadTruth(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    TruthRead result;
    result.error = "cannot open truth file '" + path + "'";
    return result;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParseTruth(text.str());
}

// Forms double differences: remote minus master for a satellite, minus the same for base_prn.
// Covers GPS PRNs only and returns them in rising order, without the base itself. A satellite
// lacking an arc on either frequency at either station is left out; if the base lacks one, the
// result is empty.
std::vector<DdInteger> DdIntegers(const SimTruth& truth, int master, int remote, int base_prn,
                                  std::int64_t epoch) {
  auto single = [&](int prn, int frequency, std::int64_t* value) {
    const TruthAmbiguity* r = truth.AmbiguityAt(remote, prn, frequency, epoch);
    const TruthAmbiguity* m = truth.AmbiguityAt(master, prn, frequency, epoch);
    if (r == nullptr || m == nullptr) return false;
    *value = r->integer - m->integer;
    return true;
  };
  std::int64_t base1 = 0, base2 = 0;
  std::vector<DdInteger> out;
  if (!single(base_prn, 1, &base1) || !single(base_prn, 2, &base2)) return out;
  for (int prn = 1; prn <= kGpsPrnCount; ++prn) {
    std::int64_t s1 = 0, s2 = 0;
    if (prn == base_prn || !single(prn, 1, &s1) || !single(prn, 2, &s2)) continue;
    const std::int64_t offset = prn - base_prn;
    // Taking off the constant times the PRN difference equals adding it times the PRN to the
    // master's integers beforehand. PRN 12 against base 10 gets 2000 less on L1 and 1000 more on
    // L2.
    out.push_back(
        {prn, s1 - base1 - kL1MasterOffset * offset, s2 - base2 - kL2MasterOffset * offset});
  }
  return out;
}

}  // namespace sim

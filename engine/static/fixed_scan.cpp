// The scan of the remote's raw epoch index for its static sessions.
#include <cmath>
#include <cstdio>
#include <new>

#include "engine/dataset/data_set.h"
#include "engine/kar/kar_search.h"
#include "engine/settings/proc_settings.h"
#include "engine/settings/static_sess.h"
#include "engine/static/fixed_static.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/time/time_range.h"
#include "gnss/time/time_text.h"
#include "platform/path.h"

namespace {

// Texts of the scan.
constexpr const char* kScanning = "Scanning remote for fixed solution static sessions...";
constexpr const char* kNoData = "Data pointer not set";
constexpr const char* kMultipleRemotes = "Multiple remotes not supported in Class CFixed";
constexpr const char* kNotScanned = "RvxFile not opened or scanned in Scan()";
constexpr const char* kNoMemory = "Not enough memory for static sessions";
constexpr const char* kCountMismatch = "Internal error in Scan()--count mismatch";
constexpr const char* kSessionsDetected = "  %d sessions detected";
constexpr const char* kSessionsAfterBaselines = "  %d sessions after muliple baselines added";
constexpr const char* kListTitle = "List of static sessions detected";
constexpr const char* kListColumns =
    "  Name        AntHgt  Start    End TimeLength        DistKm Notes...";
constexpr const char* kListLine = "  %-12s %5.3lf %6.0lf %6.0lf %-16s %7s %s";
constexpr const char* kLengthText = "%8s        ";
constexpr const char* kLengthDaysText = "%8s +%d days";
constexpr const char* kScanName = "STATIC-%02d";
constexpr const char* kStaNameNumbered = "%s-%02d";
constexpr const char* kNoDistance = "N/A";
constexpr const char* kDistance = "%.2lf";
constexpr const char* kEnabled = "Enabled";
constexpr const char* kDisabledByUser = "Disabled, by user";
constexpr const char* kTooLittleTime = "Disabled, too little time";
constexpr const char* kNoDistanceWarning = "Enabled, WARNING distance could not be calculated";
constexpr const char* kTooFar = "Disabled, distance too long";
constexpr const char* kTimeAndDistanceOk = "Enabled, time and distance OK";
constexpr const char* kUnknownUse = "Enabled, unknown UseFixed flag";

// Seconds by which a session's start and end may differ from those of a STATICSESS line and still
// match it.
constexpr double kMatchTolerance = 0.01;  // s, a session's span against its STATICSESS line
constexpr double kMetresPerKm = 1000.0;
constexpr int kFileNameChars = 16;  // of the name taken from a file

// STATICSESS use modes.
constexpr std::int32_t kUseOff = 0;
constexpr std::int32_t kUseOn = 1;
constexpr std::int32_t kUseAuto = 2;

// The file part of `path` without its extension, at most 16 characters.
void FileStem(const char* path, char* out, std::size_t size) {
  // Only the last dot ends the stem, so "site.01.rvx" gives "site.01", and a longer stem keeps its
  // first 16 characters. The view carries no closing zero of its own, so the precision in the
  // format bounds the read.
  const std::string_view file = platform::FilePart(path);
  const std::size_t dot = file.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
  const std::size_t n = stem.size() < kFileNameChars ? stem.size() : kFileNameChars;
  std::snprintf(out, size, "%.*s", static_cast<int>(n), stem.data());
}

}  // namespace

// One pass over the remote's index: with `fill` null it only counts; else
// it writes at most `capacity` sessions into `fill` and counts the
// kinematic epochs in range. The sessions found, or -1 past the capacity.
std::int32_t CFixed::ScanPass(std::int32_t remote, FixedStaticSession* fill,
                              std::int32_t capacity) {
  // Both passes run the same session logic, so the count of the first can size the array for the
  // second. Any condition that opens a session must stay independent of `fill`.
  const ProcSettings& s = settings_;
  const StationData& station = data->remotes[remote];
  const RvxClass& rvx = station.rvx;
  std::int32_t kinematic = 1;  // kinematic entries since the last static one
  std::int32_t count = 0;
  bool open = false;  // a session is being filled
  double lastStatic = 0.0;
  if (fill != nullptr) kinematicEpochs = 0;
  for (std::int32_t i = 0; i < rvx.epoch_count; ++i) {
    const RvxIndexEntry& entry = rvx.index[static_cast<std::size_t>(i)];
    const double t = entry.rcv_time_ms / 1000.0;
    // With wholeData set the time range is ignored and every entry counts as in range.
    const bool inRange =
        s.wholeData != 0 ||
        IsTimeInRange(t, s.startTime, s.endTime, static_cast<std::int32_t>(s.direction), 0) != 0;
    if ((entry.flags & kRvxFlagKinematic) != 0) {
      // Kinematic entries outside the range count here too, so movement there still separates the
      // static epochs on either side. Only kinematicEpochs is limited to the range.
      ++kinematic;
      if (inRange && fill != nullptr) ++kinematicEpochs;
      continue;
    }
    // A static epoch out of range neither closes the open session nor moves lastStatic.
    if (!inRange) continue;
    // The gap is measured from the last static epoch in range, and only a strictly longer one
    // splits: with splitSsTime 60, epochs at 100 s and 160 s stay together, while 100 s and 161 s
    // become two sessions.
    const bool split =
        s.splitSs != 0 && open && std::fabs(GpsTimeDiff(t, lastStatic)) > s.splitSsTime;
    if (kinematic != 0 || split || !open) {
      ++count;
      open = true;
      kinematic = 0;
      if (fill != nullptr) {
        // Tested before the record is addressed, so the pass cannot write beyond the array even if
        // it finds more sessions than were counted.
        if (count > capacity) return -1;
        FixedStaticSession& n = fill[count - 1];
        // Clears the sums, the position count and the pointers before the first epoch is added.
        n = FixedStaticSession{};
        n.state = kFixedSessionFound;
        n.remote = remote;
        n.start = t;
        n.antennaHeight = station.antennaHeight;
        std::snprintf(n.name, sizeof n.name, kScanName, count);
      }
    }
    lastStatic = t;
    if (fill == nullptr) continue;
    FixedStaticSession& c = fill[count - 1];
    // Epochs without a valid position still extend the session but stay out of the average, so
    // positionCount may be smaller than the number of epochs.
    if ((entry.flags & kRvxFlagPositionValid) != 0) {
      c.latitudeSum += entry.latitude;
      c.longitudeSum += entry.longitude;
      c.heightSum += entry.height;
      ++c.positionCount;
    }
    // The end follows each static epoch taken, so a session of one epoch has start equal to end
    // and length 0.
    c.end = t;
  }
  return count;
}

// Counts, allocates, fills, matches the STATICSESS lines, copies per baseline and then names and
// lists. The order matters, because each later step reads what the earlier ones stored in the
// records.
std::int32_t CFixed::Scan(std::int32_t remote) {
  Log(kScanning);
  if (data == nullptr) {
    failure.SetText(kNoData);
    return -1;
  }
  if (remote > 0) {
    failure.SetText(kMultipleRemotes);
    return -1;
  }
  // The index is checked before remotes[remote] is read; the short-circuit order must be kept.
  if (remote < 0 || remote >= data->remoteCount || data->remotes[remote].rvx.scanned == 0 ||
      data->remotes[remote].rvx.index == nullptr) {
    failure.SetText(kNotScanned);
    return -1;
  }
  // Drops the list of an earlier scan, so session pointers obtained before this call are no longer
  // valid.
  FreeSessions();
  // This pass only counts. Without baselines the factor below is 1, so that the occupations are
  // still listed; 3 occupations and 2 baselines need 6 records.
  const std::int32_t occupations = ScanPass(remote, nullptr, 0);
  const std::int32_t baselines = data->baselineCount > 0 ? data->baselineCount : 1;
  const std::int32_t total = occupations * baselines;
  if (total > 0) {
    sessions = new (std::nothrow) FixedStaticSession[static_cast<std::size_t>(total)]();
    if (sessions == nullptr) {
      failure.SetText(kNoMemory);
      return -1;
    }
    // Fewer sessions than counted is as much an error as the -1 for too many, since the array
    // layout below relies on the exact number.
    if (ScanPass(remote, sessions, occupations) != occupations) {
      FreeSessions();
      failure.SetText(kCountMismatch);
      return -1;
    }
  }
  sessionCount = occupations;
  LogFormat(kSessionsDetected, occupations);

  // The STATICSESS line of each occupation, matched by its span.
  const ProcSettings& s = settings_;
  // Only the first block is filled so far. Matching it before the copying gives every baseline the
  // same line, name and antenna height.
  for (std::int32_t i = 0; i < occupations && s.staticSessCount > 0; ++i) {
    FixedStaticSession& f = sessions[i];
    f.line =
        FindStaticSess(f.start, f.end, 0, s.staticSessCount, s.staticSess.get(), kMatchTolerance);
    if (f.line == nullptr) continue;
    std::snprintf(f.name, sizeof f.name, "%s", f.line->name);
    f.antennaHeight = f.line->antennaHeight;
  }

  // Every occupation once per baseline, the baselines one after the other.
  for (std::int32_t k = 0; k < baselines; ++k) {
    // Baseline k owns the block starting at k * occupations: with 3 occupations, k = 1 and i = 2
    // is record 5, copied from record 2. The copy is a plain one, which is sound only while
    // cfgText is still null; otherwise two records would own the same text.
    for (std::int32_t i = 0; i < occupations; ++i) {
      FixedStaticSession& f = sessions[k * occupations + i];
      if (k > 0) f = sessions[i];
      f.baseline = k;
      f.master = k;
    }
  }
  // Must be set before the listing, which loops over sessionCount and treats a count of 1
  // specially.
  sessionCount = total;
  if (baselines > 1) LogFormat(kSessionsAfterBaselines, total);
  NameAndListSessions(occupations);
  return total;
}

// Settles the final name, length and useFixed of each session while printing its line, so it does
// more than list and cannot be left out when no log is wanted.
void CFixed::NameAndListSessions(std::int32_t occupations) {
  const ProcSettings& s = settings_;
  Log(kListTitle);
  Log(kListColumns);
  for (std::int32_t i = 0; i < sessionCount; ++i) {
    FixedStaticSession& f = sessions[i];
    // Numbers restart with each baseline, so copies of one occupation share a number: with 3
    // occupations, record 4 gets 4 % 3 + 1 = 2.
    const std::int32_t number = (occupations > 0 ? i % occupations : i) + 1;
    // A single session takes staName unnumbered, even over the name of its STATICSESS line.
    // Failing both, it is named after the output file when one is written, else after the raw
    // file.
    if (sessionCount == 1) {
      if (s.staName[0] != '\0') {
        std::snprintf(f.name, sizeof f.name, "%s", s.staName);
      } else if (f.line == nullptr) {
        const bool fromOutput = data->writeOutput != 0 && hostConfig.outputName[0] != '\0';
        char file[kFixedLibraryPathSize];
        std::snprintf(file, sizeof file, "%.*s", static_cast<int>(sizeof file - 1),
                      fromOutput ? hostConfig.outputName : data->remotes[f.remote].rawFile);
        FileStem(file, f.name, sizeof f.name);
      }
    } else if (f.line == nullptr) {
      if (s.staName[0] != '\0') {
        std::snprintf(f.name, sizeof f.name, kStaNameNumbered, s.staName, number);
      } else {
        std::snprintf(f.name, sizeof f.name, kScanName, number);
      }
    }

    // Distance of the averaged positions to the baseline's master.
    double distanceKm = -1.0;
    char distance[16];
    std::snprintf(distance, sizeof distance, "%s", kNoDistance);
    // The count guards the divisions, and the master test covers a session whose baseline index
    // has no master behind it.
    if (f.positionCount > 0 && s.datum != nullptr && f.master < data->masterCount) {
      GeodeticPoint mean{f.latitudeSum / f.positionCount, f.longitudeSum / f.positionCount,
                         f.heightSum / static_cast<float>(f.positionCount)};
      double x[3] = {0.0, 0.0, 0.0};
      DatumGeodeticToEcef(mean, &x[0], &x[1], &x[2], s.datum);
      const double* m = data->masters[f.master].pos->ecef;
      distanceKm = std::sqrt((x[0] - m[0]) * (x[0] - m[0]) + (x[1] - m[1]) * (x[1] - m[1]) +
                             (x[2] - m[2]) * (x[2] - m[2])) /
                   kMetresPerKm;
      std::snprintf(distance, sizeof distance, kDistance, distanceKm);
    }

    f.length = std::fabs(GpsTimeDiff(f.end, f.start));
    char clock[32];
    FormatGpsTime(f.length, 0, clock, sizeof clock, nullptr, 0);
    char length[48];
    // Whole days are cut, not rounded: 90000 s is shown with +1 days.
    if (f.length >= kSecondsPerDay) {
      std::snprintf(length, sizeof length, kLengthDaysText, clock,
                    static_cast<int>(f.length / kSecondsPerDay));
    } else {
      std::snprintf(length, sizeof length, kLengthText, clock);
    }

    // A session without a STATICSESS line is treated as switched on.
    const std::int32_t mode = f.line != nullptr ? f.line->useMode : kUseOn;
    const char* notes = kEnabled;
    f.useFixed = 1;
    if (mode == kUseOff) {
      notes = kDisabledByUser;
      f.useFixed = 0;
    } else if (mode == kUseAuto) {
      // Time is tested before distance. With fixAuto at 600 s and 20 km, a session of 500 s is
      // disabled at any distance, and one of 900 s is disabled at 25 km but kept at 20 km. A
      // missing distance leaves it enabled.
      if (f.length < s.fixAuto[0]) {
        notes = kTooLittleTime;
        f.useFixed = 0;
      } else if (distanceKm < 0.0) {
        notes = kNoDistanceWarning;
      } else if (distanceKm > s.fixAuto[1]) {
        notes = kTooFar;
        f.useFixed = 0;
      } else {
        notes = kTimeAndDistanceOk;
      }
    } else if (mode != kUseOn) {
      notes = kUnknownUse;
    }
    LogFormat(kListLine, f.name, f.antennaHeight, f.start, f.end, length, distance, notes);
  }
}

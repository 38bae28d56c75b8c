// The static-solution accumulator, the "Static {" record with its banner,
// and the messages of a static occupation (declared in summary_records.h).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/context/message_sink.h"
#include "engine/kar/record_fields.h"
#include "engine/output/output_tuning.h"
#include "engine/output/summary_lines.h"
#include "engine/output/summary_records.h"
#include "engine/settings/static_sess.h"
#include "gnss/core/constants.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/math/dms.h"
#include "gnss/math/geodesy.h"
#include "platform/number_text.h"

namespace {

// Messages.
constexpr const char* kCannotRegister = "Could not register static solution";
constexpr const char* kNoPhaseSd = "Internal error: Cannot extract phase standard deviation";
constexpr const char* kStaticModeSession = "%s STATIC%s mode on station '%s'";
constexpr const char* kStaticMode = "%s STATIC%s mode";
constexpr const char* kAntennaChanged = "  Antenna height changed from %.3lf m to %.3lf m";
constexpr const char* kStarting = "Starting";
constexpr const char* kEntering = "Entering";
constexpr const char* kOccupation = " OCCUPATION";

// Solution type names of a float static solution.
constexpr const char* kTypeCodeOnly = "CaOnly-Average";
constexpr const char* kTypeRelativeIono = "L1L2-RelativeIono";
constexpr const char* kTypeIonoFree = "L3-IonoFreeFloat";
constexpr const char* kTypeL2 = "L2-Float";
constexpr const char* kTypeL1 = "L1-Float";

// Banners.
constexpr const char* kBannerSession = "Final %s static position for Station '%s', AntHgt %.3lf m";
constexpr const char* kBannerStation = "Final %s static position for Station '%s'";
constexpr const char* kBannerPeriod = "Final %s static position for period %.1lf s to %.1lf s";
constexpr const char* kBannerKar = "KAR summary records for succeeded solutions";
constexpr const char* kFixedWord = "FIXED";
constexpr const char* kFloatWord = "FLOAT";

// The "Static {" record.
constexpr const char* kRecordStart = "\nStatic {\n";
constexpr const char* kRecordEnd = "}\n";
constexpr const char* kEmptyLine = "\n";
// The record's fields share one layout: a tab, the label padded to 12 characters on the left, a
// blank, then the value. A longer label would push its value out of the column.
constexpr const char* kTextField = "\t%-12s %s\n";
constexpr const char* kIntField = "\t%-12s %d\n";
constexpr const char* kDmsField = "\t%-12s %16s\n";
constexpr const char* kHeightField = "\t%-12s %.4lf\n";
constexpr const char* kRmsField = "\t%-12s %-6.4lf %-6s  ; m\n";
constexpr const char* kReliabilityField = "\t%-12s %-6.1lf %-6s  ; RMS ratio\n";
constexpr const char* kNoReliabilityField = "\t%-12s %-6s %-6s  ; RMS ratio\n";
constexpr const char* kStdDevField = "\t%-12s %.4lf %.4f %.4lf   ; m (e,n,h)\n";
constexpr const char* kVectorField = "\t%-12s %.4lf %.4lf %.4lf  ; m\n";
constexpr const char* kCov1Field = "\t%-12s %16.8le\n";
constexpr const char* kCov2Field = "\t%-12s %16.8le %16.8le\n";
constexpr const char* kCov3Field = "\t%-12s %16.8le %16.8le %16.8le\n";
constexpr const char* kDopField = "\t%-12s %.2lf\n";
constexpr const char* kSatsField = "\t%-12s %.1lf\n";
constexpr const char* kDistanceField = "\t%-12s %-10.3lf  ; m\n";
constexpr const char* kAzimuthField = "\t%-12s %15s\n";
constexpr const char* kDaysSpan = "%d days, %d hours, %d minutes";
constexpr const char* kHoursSpan = "%d hours, %d minutes";
constexpr const char* kMinutesSpan = "%d minutes, %d seconds";
constexpr const char* kYes = "Yes";
constexpr const char* kNo = "No";
constexpr const char* kPass = "PASS";
constexpr const char* kFail = "FAIL";
constexpr const char* kNotAvailable = "N/A";

// Titles and messages hold a few words, numbers and at most a session or
// station name.
constexpr std::size_t kLineSize = 256;
constexpr std::size_t kDmsSize = 32;
constexpr std::size_t kSpanSize = 64;
constexpr double kSessionTolerance = 0.01;   // s, a session holds an epoch this close to it
constexpr double kAntennaTolerance = 0.001;  // m, smaller height differences are the same
constexpr double kFullCircle = 360.0;        // degrees
constexpr double kHalfCircle = 180.0;        // degrees
constexpr std::int32_t kSecondsPerMinuteInt = 60;
constexpr std::int32_t kSecondsPerHourInt = 3600;
constexpr std::int32_t kSecondsPerDayInt = 86400;
constexpr std::int32_t kHoursPerDay = 24;
constexpr std::int32_t kMinutesPerHour = 60;

// Puts week and seconds on one time line, so that differences stay right across a week change:
// week 2000 at 604790 s to week 2001 at 10 s is 20 s, not -604780 s.
double FullSeconds(std::uint32_t week, double secondsOfWeek) {
  return week * kSecondsPerWeek + secondsOfWeek;
}

// A plain cast would turn a negative week into a huge unsigned one, so it is held at 0.
std::uint32_t WeekOf(std::int32_t week) { return week < 0 ? 0u : static_cast<std::uint32_t>(week); }

// The span's text: whole seconds, without sign; a span beyond the i32 range
// (nonsense times) is held at its limit.
void FormatSpan(double span, char* text, std::size_t size) {
  // The fraction is cut before the sign is dropped: -90.7 becomes 90, shown as "1 minutes, 30
  // seconds".
  double whole = std::fabs(std::trunc(span));
  // Written as a negated "less than" so that a NaN also lands on the limit; converting a NaN or a
  // too large double to an integer is undefined.
  if (!(whole < 2147483647.0)) whole = 2147483647.0;
  const auto s = static_cast<std::int32_t>(whole);
  // The largest unit picks the format, and smaller units are dropped without rounding. 93784 s
  // gives 1 day, 26 % 24 = 2 hours and 1563 % 60 = 3 minutes; its 4 seconds are not shown.
  const std::int32_t days = s / kSecondsPerDayInt;
  const std::int32_t hours = (s / kSecondsPerHourInt) % kHoursPerDay;
  const std::int32_t minutes = (s / kSecondsPerMinuteInt) % kMinutesPerHour;
  const std::int32_t seconds = s % kSecondsPerMinuteInt;
  if (s >= kSecondsPerDayInt) {
    platform::FormatText(text, size, kDaysSpan, days, hours, minutes);
  } else if (s >= kSecondsPerHourInt) {
    platform::FormatText(text, size, kHoursSpan, hours, minutes);
  } else {
    platform::FormatText(text, size, kMinutesSpan, minutes, seconds);
  }
}

// An azimuth (rad) in degrees within 0..360.
double AzimuthDegrees(double radians) {
  double degrees = radians * kRadiansToDegrees;
  // One turn is enough for inputs between -360 and 720 degrees: -90 becomes 270 and 380 becomes
  // 20. Exactly 360 stays 360.
  if (degrees < 0.0) degrees += kFullCircle;
  if (degrees > kFullCircle) degrees -= kFullCircle;
  return degrees;
}

// Degrees as degrees, minutes and seconds text.
struct DmsText {
  // The text lives inside the object. A temporary lasts until the end of the full expression, so
  // its `text` can be handed to a writer in the same statement, but the pointer must not be kept.
  explicit DmsText(double degrees) { FormatDms(degrees, text, sizeof text); }
  char text[kDmsSize];
};

// Null means that no session applies, which callers handle by using the remote's own height or a
// message without a station. A found pointer leads back to the settings' session data, so it must
// not be used after that data is gone.
const StaticSessRec* SessionAt(const ProcSettings& s, double fullSeconds) {
  if (s.staticSessCount <= 0 || s.staticSess == nullptr) return nullptr;
  return FindStaticSessAt(fullSeconds, 1, s.staticSessCount, s.staticSess.get(), kSessionTolerance);
}

// The order of the tests matters: code-only processing wins over any ionospheric model, and the L2
// setting counts only when the model is neither 1 nor 2.
const char* FloatTypeName(const ProcSettings& s) {
  if (s.codeOnly != 0) return kTypeCodeOnly;
  if (s.ionoModel == 1) return kTypeRelativeIono;
  if (s.ionoModel == 2) return kTypeIonoFree;
  return s.l2Main != 0 ? kTypeL2 : kTypeL1;
}

// The ppm share of the position covariance's scale (see AccumulateStatic).
double PpmFactor(const EngineContext& ctx) {
  // A single counted SP3 file is enough to choose the precise factor.
  const bool precise = CountAltFiles(&ctx.dataSet.altFiles, kAltFileSp3, 1) > 0;
  if (ctx.settings.dualFrequency != 0 && ctx.settings.ionoModel != 0) {
    return precise ? kStaticPpmIonoPrecise : kStaticPpmIono;
  }
  return precise ? kStaticPpmPrecise : kStaticPpmBroadcast;
}

// Writes what stands between the braces of the record, which the caller puts around it. The record
// is not const because pending sums are turned into averages on the way.
void WriteStaticBody(EngineContext& ctx, std::FILE* file, StaticSolutionRec& r) {
  WriteTimeField(file, "StartTime:", r.startTime, static_cast<std::int32_t>(r.startWeek));
  WriteTimeField(file, "EndTime:", r.endTime, static_cast<std::int32_t>(r.endWeek));
  char span[kSpanSize];
  FormatSpan(FullSeconds(r.endWeek, r.endTime) - FullSeconds(r.startWeek, r.startTime), span,
             sizeof span);
  WriteRecordLine(file, kTextField, "TimeLen:", span);
  // A negative count leaves the line out; zero is still written.
  if (r.epochCount >= 0)
    WriteRecordLine(file, kIntField, "NumEpochs:", static_cast<int>(r.epochCount));
  std::fputs(kEmptyLine, file);

  WriteRecordLine(file, kDmsField, "Latitude:", DmsText(r.remoteLatitude).text);
  WriteRecordLine(file, kDmsField, "Longitude:", DmsText(r.remoteLongitude).text);
  WriteRecordLine(file, kHeightField, "EllHeight:", static_cast<double>(r.remoteHeight));
  WriteRecordLine(file, kTextField, "SolType:", r.solutionType);
  WriteRecordLine(file, kTextField, "IsFixed:", r.fixed != 0 ? kYes : kNo);
  // The accumulator stores float solutions only, so these two lines appear for fixed records
  // handed in through WriteExternalStatic.
  if (r.fixed != 0) {
    WriteRecordLine(file, kRmsField, "RMS:", r.rms, r.rmsPassed != 0 ? kPass : kFail);
    const char* reliabilityTest = r.reliabilityPassed != 0 ? kPass : kFail;
    // A ratio that is not above 0 is shown as N/A, but the pass or fail word is still taken from
    // its own flag.
    if (r.reliability > 0.0) {
      WriteRecordLine(file, kReliabilityField, "Reliability:", r.reliability, reliabilityTest);
    } else {
      WriteRecordLine(file, kNoReliabilityField, "Reliability:", kNotAvailable, reliabilityTest);
    }
  }
  std::fputs(kEmptyLine, file);

  // Standard deviations along the local axes at the remote mark; a
  // negative variance (a broken covariance) shows as 0, not as a NaN.
  const double latitude = r.remoteLatitude * kDegreesToRadians;
  const double longitude = r.remoteLongitude * kDegreesToRadians;
  // Both 3x3 matrices are stored by rows, so the diagonal sits at 0, 4 and 8: the east, north and
  // height variances here.
  double local[9];
  CovarianceToLocal(r.covariance, local, latitude, longitude);
  WriteRecordLine(file, kStdDevField, "StdDev:", std::sqrt(std::max(local[0], 0.0)),
                  std::sqrt(std::max(local[4], 0.0)), std::sqrt(std::max(local[8], 0.0)));
  WriteRecordLine(file, kVectorField, "EcefVec:", r.baseline[0], r.baseline[1], r.baseline[2]);
  // The lower triangle is enough, as a covariance matrix is symmetric: one, two, then three values
  // per line.
  const double* c = r.covariance;
  WriteRecordLine(file, kCov1Field, "EcefCov1:", c[0]);
  WriteRecordLine(file, kCov2Field, "EcefCov2:", c[3], c[4]);
  WriteRecordLine(file, kCov3Field, "EcefCov3:", c[6], c[7], c[8]);
  // Turns sums into means exactly once. PDOPs of 2.0, 2.2 and 2.4 arrive as 6.6 with a count of 3
  // and leave as 2.2; clearing the flag keeps a second pass from dividing again. With no counted
  // epoch the division by zero is skipped, and a record whose flag is already 0 is printed as it
  // came.
  if (r.averagesPending != 0 && r.averageCount != 0) {
    r.ddDop /= r.averageCount;
    r.pdop /= r.averageCount;
    r.satellites /= r.averageCount;
    r.averagesPending = 0;
  }
  WriteRecordLine(file, kDopField, "AvgDDDop:", r.ddDop);
  WriteRecordLine(file, kDopField, "AvgPDop:", r.pdop);
  WriteRecordLine(file, kSatsField, "AvgNumSats:", r.satellites);
  WriteRecordLine(file, kIntField, "Quality:", static_cast<int>(r.quality));
  std::fputs(kEmptyLine, file);

  // Distances and azimuths of the geodesic from the master mark to the
  // remote mark on the processing datum's ellipse. The surface distance
  // carries the geodesic up to the marks' mean height.
  const double slope = std::sqrt(r.baseline[0] * r.baseline[0] + r.baseline[1] * r.baseline[1] +
                                 r.baseline[2] * r.baseline[2]);
  const EllipsoidParams& e = ctx.settings.ellipsoid;
  double azimuth12 = 0.0;
  double azimuth2 = 0.0;
  double horizontal = 0.0;
  // The marks are kept in degrees and the geodesic needs radians. `latitude` and `longitude` are
  // the remote's values already converted above for the local axes.
  GeodeticInverse(e.b, e.flattening, e.ep2, r.masterLatitude * kDegreesToRadians,
                  r.masterLongitude * kDegreesToRadians, latitude, longitude, &azimuth12, &azimuth2,
                  &horizontal);
  const double meanHeight =
      0.5 * (static_cast<double>(r.remoteHeight) + static_cast<double>(r.masterHeight));
  // Scales the arc by the ratio of the radii: with a radius of 6371000 m, 10000 m at a mean height
  // of 637.1 m becomes 10001 m.
  const double surface = horizontal * (kSummaryEarthRadius + meanHeight) / kSummaryEarthRadius;
  WriteRecordLine(file, kDistanceField, "SlopeDist:", slope);
  WriteRecordLine(file, kDistanceField, "HorizDist:", horizontal);
  WriteRecordLine(file, kDistanceField, "SurfaceDist:", surface);
  WriteRecordLine(file, kAzimuthField, "Azimuth12:", DmsText(AzimuthDegrees(azimuth12)).text);
  // The second azimuth still points onward along the line at the remote mark; half a turn makes it
  // point back to the master. 45 degrees gives 225, and 200 gives 380, which AzimuthDegrees brings
  // back to 20.
  WriteRecordLine(file, kAzimuthField, "Azimuth21:",
                  DmsText(AzimuthDegrees(azimuth2 + kHalfCircle * kDegreesToRadians)).text);
}

}  // namespace

// Runs once per solved epoch and works in stages. The checks up front refuse an epoch before
// anything is changed; times, count, session, marks and baseline follow; covariance, DOP sums,
// type and quality are taken only if the phase noise is usable. WriteStaticRecord later prints the
// result and empties it.
void AccumulateStatic(EngineContext& ctx, const talvo_solution_struct* solution) {
  if (solution == nullptr) return;
  CDataSet& data = ctx.dataSet;
  CKalmanFilter& filter = ctx.filter;
  // One remote against its first master, with this epoch's covariance.
  if (data.remoteCount != 1 || data.masterCount < 1 || (filter.Validity() & kCxPlusValid) == 0 ||
      filter.CxPlus().Rows() < 3 || filter.CxPlus().Cols() < 3) {
    LogText(ctx, kCannotRegister);
    return;
  }
  const ProcSettings& s = ctx.settings;
  StaticSolutionRec& r = ctx.staticRec;
  // Read before anything is stored, since `present` is set at the very end and both first-epoch
  // blocks below depend on the old value.
  const bool wasEmpty = r.present == 0;
  // Keeps start before end in time whichever way the run goes. Forward epochs at 100, 130 and 160
  // s fix the start at 100 and move the end to 160; in reverse, 160 fixes the end and the start
  // moves down to 100.
  const bool reverse = s.direction != 0;

  // The first epoch sets the end of the occupation it is at, each epoch
  // moves the other.
  const double t = solution->epochTime;
  const std::uint32_t w = WeekOf(solution->week);
  if (wasEmpty) {
    r.session = nullptr;
    (reverse ? r.endTime : r.startTime) = t;
    (reverse ? r.endWeek : r.startWeek) = w;
    r.epochCount = 0;
  }
  (reverse ? r.startTime : r.endTime) = t;
  (reverse ? r.startWeek : r.endWeek) = w;
  ++r.epochCount;

  // The session's antenna height, else the remote's.
  StationData& remote = data.remotes[0];
  StationData& master = data.masters[0];
  // The first session found is kept for the whole occupation. While none is found, each further
  // epoch searches again.
  if (r.session == nullptr) r.session = SessionAt(s, FullSeconds(w, t));
  const double antenna = r.session != nullptr ? r.session->antennaHeight : remote.antennaHeight;

  // The last epoch's ground marks and their baseline.
  const StationPosRecord& rp = *remote.pos;
  const StationPosRecord& mp = *master.pos;
  // The antenna height is taken off in double and the result narrowed once. Near 1000 m a float
  // steps by about 0.06 mm, below the four decimals the record prints.
  const GeodeticPoint remoteMark{rp.latitude, rp.longitude,
                                 static_cast<float>(static_cast<double>(rp.height) - antenna)};
  const GeodeticPoint masterMark{
      mp.latitude, mp.longitude,
      static_cast<float>(static_cast<double>(mp.height) - master.antennaHeight)};
  r.remoteLatitude = remoteMark.latitude;
  r.remoteLongitude = remoteMark.longitude;
  r.remoteHeight = remoteMark.height;
  r.masterLatitude = masterMark.latitude;
  r.masterLongitude = masterMark.longitude;
  r.masterHeight = masterMark.height;
  double re[3] = {0.0, 0.0, 0.0};
  double me[3] = {0.0, 0.0, 0.0};
  // Both marks are converted on the same datum, without which their difference would not be a pure
  // baseline.
  DatumGeodeticToEcef(remoteMark, &re[0], &re[1], &re[2], s.datum);
  DatumGeodeticToEcef(masterMark, &me[0], &me[1], &me[2], s.datum);
  // Remote minus master, so the vector points from the master to the remote.
  for (int i = 0; i < 3; ++i) r.baseline[i] = re[i] - me[i];

  // The filter's covariance widened by the ppm share of the baseline
  // length, measured against the phase noise.
  const double variance = filter.PhaseGroup().variance;
  // A zero, negative or NaN variance ends as 0 and is caught by the next test, because sigma is a
  // divisor further down.
  const double sigma = variance > 0.0 ? std::sqrt(variance) : 0.0;
  if (!(sigma > 0.0)) {
    LogText(ctx, kNoPhaseSd);
    // Times, count, marks and baseline have already moved on here. If this was the first epoch,
    // `present` is still 0 and the next epoch starts the occupation anew; otherwise the earlier
    // covariance, sums and quality stay.
    return;
  }
  const double length = std::sqrt(r.baseline[0] * r.baseline[0] + r.baseline[1] * r.baseline[1] +
                                  r.baseline[2] * r.baseline[2]);
  // With a factor of 1.5, a 10000 m baseline and a sigma of 0.01 m, the share is 0.015 m, or 1.5
  // sigma. The scale is then 2.5, and the variances grow by its square, 6.25.
  const double scale = 1.0 + PpmFactor(ctx) * length * kPartsPerMillion / sigma;
  for (int i = 0; i < 3; ++i) {
    // Takes the leading 3x3 block of the filter's matrix, stored by rows. It replaces the block of
    // the epoch before; nothing is summed here.
    for (int j = 0; j < 3; ++j) r.covariance[i * 3 + j] = filter.CxPlus()(i, j) * scale * scale;
  }

  // Sums of the averages, at epochs with a DOP block.
  if (wasEmpty) {
    // Marks the three fields below as sums, which WriteStaticBody must still divide.
    r.averagesPending = 1;
    r.averageCount = 0;
    r.ddDop = 0.0;
    r.pdop = 0.0;
    r.satellites = 0.0;
  }
  if (data.dopCount > 0) {
    r.ddDop += data.dops[0];
    r.pdop += data.dops[1];
    r.satellites += filter.GetMeanSatsAboveMask();
    // Counted apart from epochCount: epochs without a DOP block add nothing to the sums, so they
    // must not lower the means.
    ++r.averageCount;
  }

  // A float solution of this epoch's quality, present from now on.
  std::snprintf(r.solutionType, sizeof r.solutionType, "%s", FloatTypeName(s));
  r.fixed = 0;
  r.quality = solution->quality;
  // Set last, so that only an epoch that passed every check makes the record printable.
  r.present = 1;
}

void WriteStaticRecord(EngineContext& ctx) {
  StaticSolutionRec& r = ctx.staticRec;
  std::FILE* file = ctx.dataSet.summaryFile;
  if (r.present != 0 && file != nullptr) {
    // Every record gets its banner.
    ctx.lastBannerKind = -1;
    // Must come before the record is emptied, since the title uses its times, its fixed flag and
    // its session.
    WriteStaticBanner(ctx, kBannerStaticPosition, r.startTime, r.endTime, r.fixed, r.session);
    std::fputs(kRecordStart, file);
    WriteStaticBody(ctx, file, r);
    std::fputs(kRecordEnd, file);
  }
  // Done even without a file. It also drops the session pointer, and the next accumulated epoch
  // begins a new occupation.
  r = StaticSolutionRec{};
}

void WriteExternalStatic(EngineContext& ctx, const StaticSolutionRec* record) {
  if (record == nullptr) return;
  // Replaces whatever has been accumulated so far. The averaging during output works on this copy,
  // so the caller's record stays as it was.
  ctx.staticRec = *record;
  WriteStaticRecord(ctx);
}

void WriteStaticBanner(EngineContext& ctx, std::int32_t kind, double start, double end,
                       std::uint32_t fixed, const StaticSessRec* session) {
  std::FILE* file = ctx.dataSet.summaryFile;
  if (file == nullptr || kind == ctx.lastBannerKind) return;
  // Remembered before the title is chosen, so a kind that writes nothing still replaces the last
  // one, and a known kind after it gets its banner again.
  ctx.lastBannerKind = kind;
  char title[kLineSize];
  if (kind == kBannerStaticPosition) {
    const char* word = fixed != 0 ? kFixedWord : kFloatWord;
    // The most specific name wins: session, then station name, then the bare period. The period
    // shows seconds of the week without the week number.
    if (session != nullptr) {
      platform::FormatText(title, sizeof title, kBannerSession, word, session->name,
                           session->antennaHeight);
    } else if (ctx.settings.staName[0] != '\0') {
      platform::FormatText(title, sizeof title, kBannerStation, word, ctx.settings.staName);
    } else {
      platform::FormatText(title, sizeof title, kBannerPeriod, word, start, end);
    }
  } else if (kind == kBannerKarSummary) {
    platform::FormatText(title, sizeof title, "%s", kBannerKar);
  } else {
    return;
  }
  WriteBanner(file, title, BannerStart::kEmptyLine);
}

void ClearStaticRec(EngineContext& ctx) {
  ctx.staticRec = StaticSolutionRec{};
  // 0 matches neither banner kind, so the next banner of either kind is written.
  ctx.lastBannerKind = 0;
}

// Does more than log: it can change the remote's antenna height, which AccumulateStatic uses for
// epochs that no session covers.
void LogStaticMode(EngineContext& ctx, std::uint32_t occupation, std::uint32_t starting) {
  CDataSet& data = ctx.dataSet;
  const StaticSessRec* session =
      SessionAt(ctx.settings, FullSeconds(WeekOf(data.week), data.epochTime));
  const char* how = starting != 0 ? kStarting : kEntering;
  const char* what = occupation != 0 ? kOccupation : "";
  char text[kLineSize];
  if (session != nullptr) {
    platform::FormatText(text, sizeof text, kStaticModeSession, how, what, session->name);
  } else {
    platform::FormatText(text, sizeof text, kStaticMode, how, what);
  }
  LogText(ctx, text);
  // Without a remote there is no height to compare or replace; the mode message has been logged by
  // then.
  if (session == nullptr || data.remoteCount < 1) return;
  StationData& remote = data.remotes[0];
  // A session height of 1.5005 m against 1.5000 m changes nothing, while 1.5020 m is taken over.
  if (std::fabs(session->antennaHeight - remote.antennaHeight) > kAntennaTolerance) {
    platform::FormatText(text, sizeof text, kAntennaChanged, remote.antennaHeight,
                         session->antennaHeight);
    LogText(ctx, text);
    // Comes after the message, which shows the old height first. Once it is stored, another call
    // in the same session finds no difference and stays quiet.
    remote.antennaHeight = session->antennaHeight;
  }
}

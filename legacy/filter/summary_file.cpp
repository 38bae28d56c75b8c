/*
 * Writes the text summary of a run into one file: banner, stations, periodic float lines, final
 * coordinates, time ranges, KAR records and the return status. open_summary comes first, as it
 * reserves the position slots and opens the file; without an open file the later writers return at
 * once. sum_float collects static positions in the slots and turns them into a line or a final
 * block when one is due. The shared state is context.summary: blocks written in between clear
 * kar_heading_written so that the next KAR record repeats its heading, and static_written stops
 * the periodic float lines.
 */
#include "legacy/filter/summary_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/corr/alt_file_table.h"
#include "gnss/math/dms.h"
#include "gnss/math/geodesy.h"
#include "gnss/text/name_text.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/kar_readouts.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/time_coord_helpers.h"
#include "platform/wall_clock.h"

namespace {

// Texts of the file, in its order.
constexpr const char* kBannerTitle = "talvo32-605 version 700";
constexpr const char* kDateLine = "DATE(m/d/y): %s.  %2d/%02d/%02d   TIME: %2d:%02d:%02d\n\n\n";
// Indexed by tm_wday, which counts from Sunday as 0.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thur", "Fri", "Sat"};
constexpr const char* kMasterBlock =
    "MASTER STATION INFORMATION: (%s)\n  Latitude:    %s  (fixed)\n  Longitude:   %s\n  Height:    "
    "  %10.3lf m\n  Antenna ht:  %6.3f m (to phase L1 centre)\n\n";
constexpr const char* kRemoteBlock =
    "REMOTE STATION INFORMATION: (%s)\n  Latitude:    %s  (estimated)\n  Longitude:   %s\n  "
    "Height: "
    "     %10.3lf m\n  Antenna ht:  %6.3f m (to phase L1 centre)\n  Avg. Stdev.: %10.4lf m\n\n";
constexpr const char* kRangesTitle = "FIXED SOLUTION TIME RANGES";

constexpr const char* kFloatTitle = "FLOAT SOLUTIONS BELOW ARE GIVEN FOR 3 MINUTE INTERVALS";
// The ranges stand north, east, height here and in kFloatLine, while the local vectors of the
// blocks stand east, north, up.
constexpr const char* kFloatColumns =
    "GPSTIME -- LATITUDE -- -- LONGITUDE --    HEIGHT    RANGE (DN,DE,DH) [M]   STDEV NUM\n";
constexpr const char* kEnteringStatic = "Entering static mode";
constexpr const char* kReentering = "\n\nRE-ENTERING STATIC MODE -- SUMMARY AVAILABLE\n\n";
constexpr const char* kEnteringKinematic = "Entering kinematic mode";
constexpr const char* kNoSummary = "\nENTERING KINEMATIC MODE -- NO SUMMARY\n\n";
constexpr const char* kFinalSummary = "\nFINAL SUMMARY -- USER QUIT OF END OF DATA\n\n";
constexpr const char* kFloatLine = "%6.0lf %15s %16s %8.3lf %7.3lf %7.3lf %7.3lf %s %d\n";
constexpr const char* kFloatFinalTitle = "FINAL COORDINATES: FLOAT SOLUTION";
constexpr const char* kNoFloat = "Warning: Cannot compute float solution\n";
// Each of the first three rows holds a coordinate, its range over the summed epochs and its
// standard deviation, so the argument order is latitude with north, longitude with east, then
// height.
constexpr const char* kFloatBlock =
    "%8.1lf LAT:  %16s  %7.4lf  %s\n         LONG: %16s  %7.4lf  %s\n         HT:   "
    "%10.3f        %7.4f  %s\n         NUM:  %4d  DE/DN/DZ: %12.3lf %12.3lf %12.3lf\n         "
    "            VECTOR  : %12.3lf %12.3lf %12.3lf\n";

// The covariance block; the float block writes it without its first "\n".
constexpr const char* kCovariance =
    "\n         VAR/COVARIANCE:     %s (%s)\n          (ECEF FRAME)       %s %s "
    "(%s)\n                             %s %s %s (%s)\n\n";
// The fields of the scaled statistics: STDEV of a float line, the standard
// deviations of the float block, the covariances and their roots.
constexpr const char* kStdevField = "%7.3lf";
constexpr const char* kSdField = "%7.4lf";
constexpr const char* kCovarianceField = "%15.7le";
constexpr const char* kRootField = "%.4lf";
constexpr const char* kNotAvailable = "N/A";
constexpr const char* kSolutionType = "         SOLUTION TYPE:      %s\n\n";
constexpr const char* kHorizontal = "         Horiz   dist: %.3lf \n";
constexpr const char* kSurface = "         Surface dist: %.3lf \n";
constexpr const char* kSpatial = "         Spatial dist: %.3lf \n";
constexpr const char* kAzimuth12 = "\n         Azimuth1->2:  %s\n";
constexpr const char* kAzimuth21 = "         Azimuth2->1:  %s\n";

constexpr const char* kQuickTitle = "FINAL COORDINATES:  QUICK STATIC SOLUTION";
constexpr const char* kNoQuickIntersections =
    "\n\nWARNING: No quick static intersections found\n         You may want to change input "
    "parameters\n\n";
constexpr const char* kNoQuick = "Warning: Cannot compute quick static solution\n";
constexpr const char* kQuickBlock =
    "%8.1lf LAT:  %s\n         LONG: %s\n         HT:   %10.3lf\n         DE/DN/DZ: %12.3lf "
    "%12.3lf "
    "%12.3lf\n         VECTOR  : %12.3lf %12.3lf %12.3lf\n         RMS: %6.3f      %s\n         "
    "SUM: %6.3f      %s\n";
constexpr const char* kQuickReliability =
    "         RMS RELIABILITY: %5s   %s\n         SUM RELIABILITY: %5s   %s\n";

constexpr const char* kFixedTitle = "FINAL COORDINATES:  FIXED STATIC SOLUTION";
constexpr const char* kNoFixedIntersections =
    "\n\nWARNING: No fixed static intersections found\n         You may want to change input "
    "parameters\n\n";
constexpr const char* kNoFixed =
    "\n\nWARNING: No solution calculated for fixed static solution\n\n";
constexpr const char* kFixedBlock =
    "%8.1lf LAT:  %s\n         LONG: %s\n         HT:   %10.3f\n         DE/DN/DZ: %12.3lf %12.3lf "
    "%12.3lf\n         VECTOR  : %12.3lf %12.3lf %12.3lf\n         RMS: %6.3f      %s\n";
constexpr const char* kFixedReliability = "         RMS RELIABILITY: %5s   %s\n";

constexpr const char* kRangeLine = "%2d  %7.1lf  %8.1lf %8.1lf %2d  ";
constexpr const char* kBestLine = "%-2d  %7.1lf  %8.1lf %8.1lf %2d  ";
constexpr const char* kRangePrn = " %2d";
constexpr const char* kBest = "\nBEST:\n";
constexpr const char* kNoBest = "\nWarning: No best range\n";

constexpr const char* kKarTitle = "KINEMATIC MODE - KAR SUMMARY RECORDS";
constexpr const char* kKarColumns =
    "Restored  Engaged TimeUsed AvgSats  RMS Reliab. F/F/Sep Dist L2Noise Status\n   (sec)    "
    "(sec)    (sec)          (m)             (m) (km) \n";
constexpr const char* kKarNone = "%8.1lf %8.1lf %8.1lf No KAR solution after %d min, restarting\n";
// Has no line end: sum_kar_record finishes the row with kKarPassed or with the failure text.
constexpr const char* kKarRow = "%8.1lf %8.1lf %8.1lf %6.1lf %5.3lf %7s %7.3lf %4.0lf %-7s ";
constexpr const char* kKarPassed = "PASSED all tests\n";

constexpr const char* kStatusTitle = "RETURN STATUS";
constexpr const char* kStatusBlock = "STATUS:   %s\nMESSAGE:  %s\n\n";
// The index is the status, 0 to 3; sum_return_status checks that range before it reads the table.
constexpr const char* kStatusNames[] = {"SUCCESS", "NON FATAL ERROR", "FATAL ERROR", "USER QUIT"};
constexpr const char* kStatusUnknown = "UNKNOWN";
constexpr const char* kProgramSuccessful = "Program Successful";

constexpr const char* kNoMemory = "Error: Not enough memory for summing";
constexpr const char* kNoFile = "Error: Unable to open %s";
constexpr const char* kPassed = "PASSED";
constexpr const char* kFailed = "FAILED";

constexpr int kBoxWidth = 72;
constexpr double kSummaryPeriod = 180.0;    // s between two float lines
// Catches a week change between two epochs. Running forward with the next line at 604790 s and an
// epoch at 10 s, the line would lie 604780 s ahead and hold back the output for nearly the whole
// week.
constexpr double kSummaryClear = 500000.0;  // s: a next-line time further ahead is forgotten
// The test drops the fraction of the time, so 1230.0 and 1230.5 both count as the multiple 1230.
constexpr std::int64_t kLineSeconds = 10;   // lines fall on whole seconds that are multiples
constexpr std::int32_t kWriteAtOnce = 10;   // summed epochs beyond which the first line is due
// Turns an angle range into metres: 1e-8 rad of latitude is about 0.064 m.
constexpr double kSummaryEarthRadius = 6371000.0;  // m, the mean earth radius of the ranges
constexpr double kPpmSp3 = 1.0;  // covariance scale factors per ppm of the baseline
constexpr double kPpmBroadcast = 1.5;
constexpr double kPpmIonoShare = 0.5;  // dual frequency with an ionospheric model
constexpr std::size_t kDmsSize = 32;
// With the base in front a row shows at most 24 satellites.
constexpr int kMaxRangePrns = 23;  // PRNs printed after the base

// A line of 72 '*', the title centred, the line again.
void write_box(std::FILE* file, const char* title) {
  const char* stars = "************************************************************************";
  // "RETURN STATUS" has 13 characters and gets (72 - 13) / 2 = 29 blanks. A title wider than the
  // box gets none; a negative width would make printf pad on the other side.
  const int pad = std::max(0, (kBoxWidth - static_cast<int>(std::strlen(title))) / 2);
  std::fprintf(file, "%s\n%*s%s\n%s\n", stars, pad, "", title, stars);
}

void write_stars(std::FILE* file) {
  std::fputc('\n', file);
  for (int i = 0; i < kBoxWidth; ++i) std::fputc('*', file);
  std::fputc('\n', file);
}

// FormatDms of an angle in radians.
void dms_text(double radians, char (&text)[kDmsSize]) {
  // The array is taken by reference, so sizeof gives its 32 bytes and not the size of a pointer.
  FormatDms(radians * kRadiansToDegrees, text, sizeof text);
}

// A slightly negative variance counts as zero, so the standard deviations built from it stay
// numbers.
double root(double variance) { return std::sqrt(std::max(variance, 0.0)); }

// The fields of the scaled statistics.
enum class stat_kind { kStdev, kSd, kCovarianceTerm, kRoot };

// A statistic's field in the format of its kind, or "N/A" right-aligned in
// the width that format gives (7, 7, 15, none) when it has no value:
// PHASE_SD 0 leaves the covariance scale infinite, and a zero variance
// times it not a number.
struct field_text {
  // A very large value in a fixed-point format is cut at 31 characters.
  char text[32];
};
// The text is returned by value. Callers hand .text straight to fprintf, where the temporary lives
// to the end of that call; a pointer kept longer would dangle.
field_text stat_field(double value, stat_kind kind) {
  field_text f{};
  const bool valid = std::isfinite(value);
  int width = 0;
  switch (kind) {
    case stat_kind::kStdev:
      if (valid) std::snprintf(f.text, sizeof f.text, kStdevField, value);
      width = 7;
      break;
    case stat_kind::kSd:
      if (valid) std::snprintf(f.text, sizeof f.text, kSdField, value);
      width = 7;
      break;
    case stat_kind::kCovarianceTerm:
      if (valid) std::snprintf(f.text, sizeof f.text, kCovarianceField, value);
      width = 15;
      break;
    case stat_kind::kRoot:
      if (valid) std::snprintf(f.text, sizeof f.text, kRootField, value);
      break;
  }
  if (!valid) std::snprintf(f.text, sizeof f.text, "%*s", width, kNotAvailable);
  return f;
}

// Wrapped into the week.
double into_week(double t) {
  // One week is added or taken off at most, which is enough for a time in the week moved by one
  // summary period: 604700 + 180 gives 80, and 100 - 180 gives 604720.
  if (t >= kSecondsPerWeek) return t - kSecondsPerWeek;
  if (t < 0.0) return t + kSecondsPerWeek;
  return t;
}

// A remote mark, the baseline from the master's mark and its local form.
struct final_point {
  // The position is the ground mark's and not the antenna's, so that the vector runs from mark to
  // mark.
  double latitude, longitude;  // rad
  double height;               // m, of the mark
  double vector[3];            // m, earth-centred, mark - master mark
  double local[3];             // m, east, north, up at the master
};

// The height passed in is that of the antenna itself. The member of the same name is its height
// above the mark: 105.2 m with an antenna of 1.5 m gives a mark at 103.7 m.
final_point point_of(const LegacyContext& c, double latitude, double longitude,
                     double antenna_height) {
  final_point p{};
  p.latitude = latitude;
  p.longitude = longitude;
  p.height = antenna_height - static_cast<double>(c.remote.antenna_height);
  double mark[3];
  // The lowered height has to go in here. Subtracting the master's mark from the antenna's
  // coordinates would leave the remote's antenna height in the vector.
  geo_to_ecef(c, latitude, longitude, p.height, &mark[0], &mark[1], &mark[2]);
  for (int i = 0; i < 3; ++i) p.vector[i] = mark[i] - c.lists.master_mark[i];
  EcefToLocal(p.vector, p.local, c.lists.master_geo[0], c.lists.master_geo[1]);
  return p;
}

// The quick and fixed static blocks use the state's current position. The float block instead uses
// the last summed one.
final_point remote_point(const LegacyContext& c) {
  double latitude = 0.0, longitude = 0.0, height = 0.0;
  const pos_rec& r = c.remote;
  ecef_to_geo(c, r.pos[0], r.pos[1], r.pos[2], &latitude, &longitude, &height);
  return point_of(c, latitude, longitude, height);
}

// The 3 x 3 position block of a covariance, row by row.
void position_block(const row_matrix& m, double (&block)[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) block[3 * i + j] = m[i][j];
}

// Exact zeros in all three variances stand for a covariance without a solution; a single zero does
// not. The final blocks test this before they print coordinates.
bool position_diagonal_zero(const LegacyContext& c) {
  const row_matrix& p = c.matrices.P;
  return p[0][0] == 0.0 && p[1][1] == 0.0 && p[2][2] == 0.0;
}

// The lower triangle of the working covariance's position block times
// `scale`, each row ending with the root of its absolute diagonal; N/A for
// a value the scale left without one.
void write_covariance(std::FILE* file, const LegacyContext& c, double scale, bool leading_line) {
  double q[9];
  position_block(c.matrices.P, q);
  // The scale is applied before the roots are taken, so a printed standard deviation grows with
  // the root of the scale. The static blocks pass 1.0 and print the matrix as it is.
  for (double& v : q) v *= scale;
  const auto cov = [&q](int i) { return stat_field(q[i], stat_kind::kCovarianceTerm); };
  // The absolute value gives a negative diagonal term the root of its size instead of N/A; the
  // variance beside it still shows the sign.
  const auto sd = [&q](int i) { return stat_field(std::sqrt(std::fabs(q[i])), stat_kind::kRoot); };
  std::fprintf(file, leading_line ? kCovariance : kCovariance + 1, cov(0).text, sd(0).text,
               cov(3).text, cov(4).text, sd(4).text, cov(6).text, cov(7).text, cov(8).text,
               sd(8).text);
}

void write_distances(std::FILE* file, const LegacyContext& c, const final_point& p) {
  const epoch_lists& l = c.lists;
  // The master's height is brought down to its mark, the same level as p.height, since the surface
  // distance uses the mean of the two.
  const double master_height = l.master_geo[2] - static_cast<double>(c.master.antenna_height);
  double horizontal = 0.0, surface = 0.0, spatial = 0.0, az12 = 0.0, az21 = 0.0;
  baseline_distance_azimuth(c, p.vector, p.local, l.master_geo[0], l.master_geo[1], master_height,
                            p.latitude, p.longitude, p.height, &horizontal, &surface, &spatial,
                            &az12, &az21);
  char text12[kDmsSize], text21[kDmsSize];
  dms_text(az12, text12);
  dms_text(az21, text21);
  std::fprintf(file, kHorizontal, horizontal);
  std::fprintf(file, kSurface, surface);
  std::fprintf(file, kSpatial, spatial);
  std::fprintf(file, kAzimuth12, text12);
  std::fprintf(file, kAzimuth21, text21);
}

// The first match names the type, so an ionospheric model hides the L2 choice: L2 as main
// frequency with the ionosphere-free model reads "L3-IonoFreeFloat".
const char* float_solution_type(const proc_settings& s) {
  if (s.code_only != 0) return "CaOnly-Average";
  if (s.iono_model == kIonoRelative) return "L1L2-RelativeIono";
  if (s.iono_model == kIonoFree) return "L3-IonoFreeFloat";
  return s.l2_main != 0 ? "L2-Float" : "L1-Float";
}

// The covariance scale (k x baseline length x 1e-6 / PHASE_SD + 1)^2.
double covariance_scale(const LegacyContext& c, double length) {
  const proc_settings& s = c.settings;
  const bool sp3 = CountAltFiles(&c.names.alt_files, kAltFileSp3, 1) > 0;
  // With k 1.5, a baseline of 10000 m and a PHASE_SD of 0.02 the ppm part is 0.015, the factor
  // 0.015 / 0.02 + 1 = 1.75 and the scale 3.0625. A baseline of zero length leaves the covariance
  // as it is.
  double k = sp3 ? kPpmSp3 : kPpmBroadcast;
  // Halves whichever k was chosen: 1.5 becomes 0.75, and 1.0 with a precise orbit file becomes
  // 0.5.
  if (s.dual_frequency != 0 && s.iono_model != 0) k *= kPpmIonoShare;
  const double f = k * length * kPartsPerMillion / static_cast<double>(c.options.phase_sd) + 1.0;
  return f * f;
}

// The float summing's statistics over its slots.
struct float_stats {
  double range_north, range_east, range_height;  // m
  double variance[3];                            // m^2, east, north, up, scaled
  double stdev;                                  // m
  double scale;
};

// The ranges come from the slots and show how far the solution moved during the interval. The
// variances come from the filter's P_post, scaled for the baseline length and rotated to the
// master's local frame.
float_stats summed_stats(const LegacyContext& c, const final_point& p) {
  const summary_state& sum = c.summary;
  float_stats st{};
  double lat_min = 0.0, lat_max = 0.0, lon_min = 0.0, lon_max = 0.0, h_min = 0.0, h_max = 0.0;
  double lat_sum = 0.0;
  for (std::int32_t i = 0; i < sum.summed; ++i) {
    const sum_slot& slot = sum.slots.get()[i];
    const double h = static_cast<double>(slot.height);
    // The first slot seeds the extremes. Starting from the zeros above would stretch every range
    // down to or up to zero.
    if (i == 0) {
      lat_min = lat_max = slot.latitude;
      lon_min = lon_max = slot.longitude;
      h_min = h_max = h;
    }
    lat_min = std::min(lat_min, slot.latitude);
    lat_max = std::max(lat_max, slot.latitude);
    lon_min = std::min(lon_min, slot.longitude);
    lon_max = std::max(lon_max, slot.longitude);
    h_min = std::min(h_min, h);
    h_max = std::max(h_max, h);
    lat_sum += slot.latitude;
  }
  // Without slots the mean is set to zero, which avoids a division by zero and leaves the ranges
  // at zero.
  const double mean_latitude = sum.summed > 0 ? lat_sum / sum.summed : 0.0;
  st.range_north = (lat_max - lat_min) * kSummaryEarthRadius;
  // Meridians close up towards the poles, so a longitude range shrinks with the cosine of the
  // latitude: 1e-7 rad is 0.64 m at the equator and 0.32 m at 60 degrees.
  st.range_east = (lon_max - lon_min) * std::cos(mean_latitude) * kSummaryEarthRadius;
  st.range_height = h_max - h_min;
  st.scale = covariance_scale(c, std::sqrt(p.vector[0] * p.vector[0] + p.vector[1] * p.vector[1] +
                                           p.vector[2] * p.vector[2]));
  double q[9];
  position_block(c.matrices.P_post, q);
  for (double& v : q) v *= st.scale;
  double local[9];
  CovarianceToLocal(q, local, c.lists.master_geo[0], c.lists.master_geo[1]);
  st.variance[0] = local[0];
  st.variance[1] = local[4];
  st.variance[2] = local[8];
  // One figure for all three axes: variances of 0.04, 0.04 and 0.01 give the root of 0.09, which
  // is 0.3 m.
  st.stdev = root(local[0] + local[4] + local[8]);
  return st;
}

void write_float_final(std::FILE* file, const LegacyContext& c, const final_point& p,
                       const float_stats& st) {
  const summary_state& sum = c.summary;
  write_box(file, kFloatFinalTitle);
  // The title is already in the file at this point, so the warning takes the place of the
  // coordinates under it.
  if (position_diagonal_zero(c)) {
    std::fputs(kNoFloat, file);
    return;
  }
  char lat[kDmsSize], lon[kDmsSize];
  dms_text(p.latitude, lat);
  dms_text(p.longitude, lon);
  // The variances are stored east, north, up. The latitude row therefore takes index 1 and the
  // longitude row index 0.
  const auto sd = [&st](int i) { return stat_field(root(st.variance[i]), stat_kind::kSd); };
  std::fprintf(file, kFloatBlock, c.lists.epoch_time, lat, st.range_north, sd(1).text, lon,
               st.range_east, sd(0).text, p.height, st.range_height, sd(2).text, sum.summed,
               p.local[0], p.local[1], p.local[2], p.vector[0], p.vector[1], p.vector[2]);
  write_covariance(file, c, st.scale, false);
  std::fprintf(file, kSolutionType, float_solution_type(c.settings));
  write_distances(file, c, p);
}

// Float summary: true when a line is due at this epoch.
bool float_line_due(summary_state& sum, double t, bool reverse, bool forced) {
  // A reverse run counts down, so the next line lies at an earlier time and the comparisons below
  // are mirrored.
  const double step = reverse ? -kSummaryPeriod : kSummaryPeriod;
  const bool on_line_second = static_cast<std::int64_t>(t) % kLineSeconds == 0;
  // A negative next_time means that no line is planned. The first epoch on a line second plans one
  // a period away and asks for a line at once if more than ten epochs are summed: at 1200 s with
  // 11 epochs it returns true and plans 1380 s. A forced call returns true without planning.
  if (sum.next_time < 0.0) {
    if (forced) return true;
    if (!on_line_second) return false;
    sum.next_time = into_week(t + step);
    return sum.summed > kWriteAtOnce;
  }
  // The time still to go until the planned line, positive before it in both directions.
  const double ahead = reverse ? t - sum.next_time : sum.next_time - t;
  if (!forced && ahead > kSummaryClear) {
    // Back to unplanned; the next epoch on a line second plans afresh.
    sum.next_time = -1.0;
    return false;
  }
  const bool reached = reverse ? t <= sum.next_time : t >= sum.next_time;
  // A forced call passes whatever the time is. sum_float relies on that to empty full slots and to
  // close a static stretch.
  if (!forced && !(reached && on_line_second)) return false;
  // Counted from the planned time and not from t, so a late epoch does not shift the later lines:
  // a line planned for 1380 s and reached at 1400 s is followed by 1560 s. As each call can move
  // next_time, it must be called only once per epoch.
  sum.next_time = into_week(sum.next_time + step);
  return true;
}

}  // namespace

// Returns 0 when the file is open, but also when the ratio allows no slots and nothing is opened;
// 1 comes with the last error text set. If only the file fails to open, the slots stay reserved
// until free_summary.
std::int32_t open_summary(LegacyContext& context, const char* name, float a, float b) {
  summary_state& sum = context.summary;
  // Fifty slots are added to the ratio: 3600 over 1 gives 3650.
  const double slots = static_cast<double>(b) / static_cast<double>(a) + 50.0;
  // A ratio that is not a number or below one slot opens nothing.
  if (!(slots >= 1.0)) return 0;
  // Converting a double beyond the range of int32 is undefined, so a huge or infinite ratio is
  // capped first.
  const std::int32_t count = slots >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
                                 ? std::numeric_limits<std::int32_t>::max()
                                 : static_cast<std::int32_t>(slots);
  if (!take_table(context, sum.slots, count)) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  sum.slot_count = count;
  sum.summed = 0;
  sum.next_time = -1.0;
  sum.file.reset(std::fopen(name, "w"));
  if (sum.file == nullptr) {
    SetLastError(kNoFile, name);
    return 1;
  }
  CopyBounded(context.files.summary_name, name, sizeof context.files.summary_name - 1);
  std::FILE* file = sum.file.get();

  // Banner and the date of the run.
  write_box(file, kBannerTitle);
  const std::tm now = platform::WallClockLocal();
  // The double modulo keeps the day index within 0 to 6 even for a negative tm_wday: -1 becomes 6.
  // tm_year counts from 1900, so its remainder by 100 gives the two-digit year.
  std::fprintf(file, kDateLine, kDayNames[((now.tm_wday % 7) + 7) % 7], now.tm_mon + 1, now.tm_mday,
               now.tm_year % 100, now.tm_hour, now.tm_min, now.tm_sec);

  // The stations.
  for (const pos_rec* station : {&context.master, &context.remote}) {
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    ecef_to_geo(context, station->pos[0], station->pos[1], station->pos[2], &latitude, &longitude,
                &height);
    char lat[kDmsSize], lon[kDmsSize];
    dms_text(latitude, lat);
    dms_text(longitude, lon);
    const double antenna = static_cast<double>(station->antenna_height);
    if (station == &context.master) {
      std::fprintf(file, kMasterBlock, station->antenna_name, lat, lon, height - antenna, antenna);
    } else {
      const row_matrix& p = context.matrices.P_post;
      // The mean of the three standard deviations, not the root of a mean variance: 0.3, 0.3 and
      // 0.6 give 0.4.
      const double average = (root(p[0][0]) + root(p[1][1]) + root(p[2][2])) / 3.0;
      std::fprintf(file, kRemoteBlock, station->antenna_name, lat, lon, height - antenna, antenna,
                   average);
    }
  }

  // Fixed static runs also carry the table of ranges.
  if (context.settings.fixed_static != 0) write_box(file, kRangesTitle);
  return 0;
}

// Null while no summary is open. The context keeps ownership, so the caller must not close the
// file.
std::FILE* get_summary_file(LegacyContext& context) { return context.summary.file.get(); }

// A static epoch is stored in a slot and may bring a line. The first kinematic epoch closes the
// static stretch with a final block, and the kinematic ones after it are ignored until a static
// epoch reopens the summing. The final call closes whatever is summed.
void sum_float(LegacyContext& context, double latitude, double longitude, double height,
               std::int32_t final_call) {
  summary_state& sum = context.summary;
  std::FILE* file = sum.file.get();
  if (file == nullptr) return;
  const bool final = final_call != 0;
  // Once a static solution is in the file, ordinary epochs add nothing more; only the final call
  // still passes.
  if (sum.static_written && !final) return;
  if (!sum.heading_written) {
    write_box(file, kFloatTitle);
    std::fputs(kFloatColumns, file);
    sum.heading_written = true;
    sum.kar_heading_written = false;
  }

  // Static and kinematic state.
  bool closing = false;
  // The final call is treated as static. After a kinematic stretch it starts an empty summary, so
  // no float block is written and the closing text alone follows.
  if (context.lists.kinematic == 0 || final) {
    if (sum.kinematic) {
      log_message(context, kEnteringStatic);
      std::fputs(kReentering, file);
      sum.kinematic = false;
      sum.summed = 0;
      std::fputs(kFloatColumns, file);
      sum.kar_heading_written = false;
    }
  } else {
    if (sum.kinematic) return;
    sum.kinematic = true;
    closing = true;
  }

  // The epoch into the next slot.
  bool flush = closing;
  // A closing or final call stores no position; its block describes the one held in sum.last.
  if (!final && !closing) {
    // The index stays below slot_count because filling the last slot raises `flush`, which forces
    // a line and sets summed back to 0 before the next epoch.
    sum_slot& slot = sum.slots.get()[sum.summed];
    slot.latitude = latitude;
    slot.longitude = longitude;
    // The slots hold the height as a float and serve the ranges alone. The height that is printed
    // comes from sum.last in full precision.
    slot.height = static_cast<float>(height);
    ++sum.summed;
    sum.last[0] = latitude;
    sum.last[1] = longitude;
    sum.last[2] = height;
    if (sum.summed >= sum.slot_count) flush = true;
  }

  const double t = context.lists.epoch_time;
  if (!float_line_due(sum, t, context.settings.reverse != 0, flush || final)) return;

  // The statistics, the line or the final coordinates.
  if (sum.summed >= 2) {
    // A line shows the latest position and not a mean. Two epochs are the least that give a range;
    // with fewer nothing is written, yet the count still starts again.
    const final_point p = point_of(context, sum.last[0], sum.last[1], sum.last[2]);
    const float_stats st = summed_stats(context, p);
    if (!closing && !final) {
      // While KAR is active the float line is left out, but its epochs are dropped all the same
      // and do not enter the next line.
      if (get_kar_state(context) == 0) {
        char lat[kDmsSize], lon[kDmsSize];
        dms_text(p.latitude, lat);
        dms_text(p.longitude, lon);
        std::fprintf(file, kFloatLine, t, lat, lon, p.height, st.range_north, st.range_east,
                     st.range_height, stat_field(st.stdev, stat_kind::kStdev).text, sum.summed);
      }
    } else {
      write_float_final(file, context, p, st);
      sum.kar_heading_written = false;
      if (!final) write_stars(file);
    }
  }

  // Each due line begins a new set, so NUM and the ranges cover one interval: about 180 epochs at
  // one epoch per second.
  sum.summed = 0;
  if (closing) {
    log_message(context, kEnteringKinematic);
    std::fputs(kNoSummary, file);
  }
  if (final) std::fputs(kFinalSummary, file);
}

void sum_final_float(LegacyContext& context) {
  double latitude = 0.0, longitude = 0.0, height = 0.0;
  const pos_rec& r = context.remote;
  ecef_to_geo(context, r.pos[0], r.pos[1], r.pos[2], &latitude, &longitude, &height);
  sum_float(context, latitude, longitude, height, 1);
}

// Writes the quick static block from the current remote position and the stored test values. A
// flag of 1 leaves the covariance out.
void sum_quick_static(LegacyContext& context, std::int32_t flag) {
  summary_state& sum = context.summary;
  std::FILE* file = sum.file.get();
  if (file == nullptr) return;
  const proc_settings& s = context.settings;
  const char* type = s.use_l2 != 0    ? "L1L2-QuickStatic"
                     : s.l2_main != 0 ? "L2-QuickStatic"
                                      : "L1-QuickStatic";
  write_box(file, kQuickTitle);
  sum.kar_heading_written = false;
  if (context.tables.qs_count == 0) {
    std::fputs(kNoQuickIntersections, file);
    // Returns before the lines that set static_written and raise the count, so the periodic float
    // lines go on after a search without intersections.
    return;
  }
  if (position_diagonal_zero(context)) {
    std::fputs(kNoQuick, file);
  } else {
    const qs_test_values& q = context.qs_tests;
    const final_point p = remote_point(context);
    char lat[kDmsSize], lon[kDmsSize];
    dms_text(p.latitude, lat);
    dms_text(p.longitude, lon);
    std::fprintf(file, kQuickBlock, context.lists.epoch_time, lat, lon, p.height, p.local[0],
                 p.local[1], p.local[2], p.vector[0], p.vector[1], p.vector[2],
                 static_cast<double>(q.best_rms), pass_fail_text(q.rms_pass),
                 static_cast<double>(q.best_sum), pass_fail_text(q.sum_pass));
    char rms_rel[16] = "N/A", sum_rel[16] = "N/A";
    // A reliability of exactly zero means that there is none, and is shown as N/A rather than as
    // 0.00.
    if (q.rms_reliability != 0.0f) {
      std::snprintf(rms_rel, sizeof rms_rel, "%5.2f", static_cast<double>(q.rms_reliability));
    }
    if (q.sum_reliability != 0.0f) {
      std::snprintf(sum_rel, sizeof sum_rel, "%5.2f", static_cast<double>(q.sum_reliability));
    }
    std::fprintf(file, kQuickReliability, rms_rel, pass_fail_text(q.rms_rel_pass), sum_rel,
                 pass_fail_text(q.sum_rel_pass));
    if (flag != 1) write_covariance(file, context, 1.0, true);
    std::fprintf(file, kSolutionType, type);
    write_distances(file, context, p);
    std::fputc('\n', file);
  }
  ++sum.quick_static_count;
  // Also reached with an all-zero covariance: that attempt counts and ends the periodic float
  // lines too.
  sum.static_written = true;
}

// The type name follows from `dual`, the new_fixed flag and then the main frequency for one
// frequency or the noise setting for two. With `dual` non-zero, new_fixed 0 and the ionospheric
// noise setting it is "L1L2-IonoFixed".
void sum_fixed_static(LegacyContext& context, std::int32_t dual) {
  summary_state& sum = context.summary;
  std::FILE* file = sum.file.get();
  if (file == nullptr) return;
  const proc_settings& s = context.settings;
  const fixed_test_values& f = context.fixed_tests;
  const bool l2 = s.l2_main != 0;
  const bool iono = s.l2_noise == kL2NoiseIono;
  const char* type = nullptr;
  if (dual == 0) {
    if (f.new_fixed != 0) {
      type = l2 ? "L2-NewFixed" : "L1-NewFixed";
    } else {
      type = l2 ? "L2-Fixed" : "L1-Fixed";
    }
  } else if (f.new_fixed != 0) {
    type = iono ? "L1L2-IonoNewFixed" : "L1L2-NewFixed";
  } else {
    type = iono ? "L1L2-IonoFixed" : "L1L2-Fixed";
  }
  write_box(file, kFixedTitle);
  sum.kar_heading_written = false;
  // The same intersection count as for quick static decides whether there is anything to print.
  if (context.tables.qs_count == 0) {
    std::fputs(kNoFixedIntersections, file);
  } else if (position_diagonal_zero(context)) {
    std::fputs(kNoFixed, file);
  } else {
    const final_point p = remote_point(context);
    char lat[kDmsSize], lon[kDmsSize];
    dms_text(p.latitude, lat);
    dms_text(p.longitude, lon);
    std::fprintf(file, kFixedBlock, context.lists.epoch_time, lat, lon, p.height, p.local[0],
                 p.local[1], p.local[2], p.vector[0], p.vector[1], p.vector[2],
                 static_cast<double>(f.rms), pass_fail_text(f.rms_pass));
    char rel[16] = "N/A";
    if (f.reliability != 0.0f) {
      std::snprintf(rel, sizeof rel, "%5.2f", static_cast<double>(f.reliability));
    }
    std::fprintf(file, kFixedReliability, rel, pass_fail_text(f.rel_pass));
    write_covariance(file, context, 1.0, true);
    std::fprintf(file, kSolutionType, type);
    write_distances(file, context, p);
    write_stars(file);
    std::fputs("\n\n", file);
  }
  // Set in all three branches, unlike in sum_quick_static: here a search without intersections
  // ends the periodic float lines as well.
  sum.static_written = true;
}

namespace {

void write_range(std::FILE* file, bool best, const static_data_set& segment) {
  std::fprintf(file, best ? kBestLine : kRangeLine, segment.sat_count, segment.span, segment.start,
               segment.end, static_cast<int>(segment.prns[0]));
  // The bound is tested before the entry is read, and a zero PRN ends the list. The base has
  // already been written as the last field of the row.
  for (int i = 1; i <= kMaxRangePrns && segment.prns[i] != 0; ++i) {
    std::fprintf(file, kRangePrn, static_cast<int>(segment.prns[i]));
  }
  std::fputc('\n', file);
}

// The null test has to come first, as the others read the segment. A span of 399.9 s is refused,
// one of 400.0 s is listed.
bool listed_range(const static_data_set* segment) {
  constexpr double kShortestRange = 400.0;  // s
  return segment != nullptr && segment->has_data != 0 && segment->span >= kShortestRange;
}

}  // namespace

void sum_range_line(LegacyContext& context, const static_data_set* segment) {
  std::FILE* file = context.summary.file.get();
  if (file == nullptr || !listed_range(segment)) return;
  write_range(file, false, *segment);
}

// Unlike sum_range_line, which skips a short or empty segment silently, this one says in the file
// that there is no best range.
void sum_best_range(LegacyContext& context, const static_data_set* segment) {
  std::FILE* file = context.summary.file.get();
  if (file == nullptr) return;
  if (!listed_range(segment)) {
    std::fputs(kNoBest, file);
    return;
  }
  std::fputs(kBest, file);
  write_range(file, true, *segment);
}

// The engage time comes first in the arguments but second in the row, as the columns start with
// Restored. A result of 0 gives the short row without statistics, 1 a passed row, and other values
// the row with the failure text.
void sum_kar_record(LegacyContext& context, double engage_time, double restore_time,
                    double time_used, double average_sats, double rms, double reliability,
                    double separation, std::int32_t result, const char* failure_text) {
  summary_state& sum = context.summary;
  std::FILE* file = sum.file.get();
  if (file == nullptr) return;
  // The heading appears before the first record and again after each other block that cleared the
  // flag, so the rows always stand under their columns.
  if (!sum.kar_heading_written) {
    write_box(file, kKarTitle);
    std::fputs(kKarColumns, file);
    sum.kar_heading_written = true;
  }
  if (result == 0) {
    std::fprintf(file, kKarNone, restore_time, engage_time, time_used,
                 context.settings.kar_max_time);
    return;
  }
  char rel[32] = "N/A";
  // Zero and negative reliabilities keep the N/A.
  if (reliability > 0.0) std::snprintf(rel, sizeof rel, "%.2lf", reliability);
  std::fprintf(file, kKarRow, restore_time, engage_time, time_used, average_sats, rms, rel,
               separation, get_kar_distance(context), l2_noise_name(context));
  if (result == 1) {
    std::fputs(kKarPassed, file);
  } else {
    std::fprintf(file, "%s\n", failure_text != nullptr ? failure_text : "");
  }
}

void sum_return_status(LegacyContext& context, std::int32_t status, const char* message) {
  std::FILE* file = context.summary.file.get();
  if (file == nullptr) return;
  const char* name = status >= 0 && status <= 3 ? kStatusNames[status] : kStatusUnknown;
  // A status of 0 overrides the caller's message and also replaces the last error text. As the
  // file is tested first, that text stays untouched when no summary is open.
  if (status == 0) {
    SetLastErrorText(kProgramSuccessful);
    message = kProgramSuccessful;
  }
  write_box(file, kStatusTitle);
  std::fprintf(file, kStatusBlock, name, message != nullptr ? message : "");
}

// Only the value 1 passes; another non-zero flag reads FAILED as well.
const char* pass_fail_text(std::int32_t flag) { return flag == 1 ? kPassed : kFailed; }

// The horizontal distance runs along the ellipsoid. The surface distance scales it up to the mean
// height of the two marks: 10000 m at a mean height of 637.1 m becomes 10001 m. The spatial
// distance is the plain length of the vector.
void baseline_distance_azimuth(const LegacyContext& context, const double vector[3],
                               const double local[3], double master_latitude,
                               double master_longitude, double master_height,
                               double remote_latitude, double remote_longitude,
                               double remote_height, double* horizontal, double* surface,
                               double* spatial, double* azimuth12, double* azimuth21) {
  (void)local;
  const double a = context.lists.ellipsoid_a;
  const double b = context.lists.ellipsoid_b;
  double az12 = 0.0, az2 = 0.0, distance = 0.0;
  // The second and third arguments are the flattening and the square of the second eccentricity,
  // both derived from the two semi-axes.
  GeodeticInverse(b, (a - b) / a, (a * a - b * b) / (b * b), master_latitude, master_longitude,
                  remote_latitude, remote_longitude, &az12, &az2, &distance);
  // Half a turn makes the azimuth at the remote point back to the master: 200 degrees becomes 380
  // and is wrapped to 20 below.
  double az21 = az2 + kPi;
  const double turn = 2.0 * kPi;
  for (double* az : {&az12, &az21}) {
    *az = std::fmod(*az, turn);
    // fmod keeps the sign of its argument, so -10 degrees stays negative and needs one full turn
    // to become 350.
    if (*az < 0.0) *az += turn;
  }
  *horizontal = distance;
  *surface = distance * (kSummaryEarthRadius + 0.5 * (master_height + remote_height)) /
             kSummaryEarthRadius;
  *spatial = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
  *azimuth12 = az12;
  *azimuth21 = az21;
}

void sum_new_pass(LegacyContext& context) { (void)context; }

// Only the file goes. The slots and flags remain until free_summary, and the writers do nothing
// from here on because the file is null.
void close_summary(LegacyContext& context) { context.summary.file.reset(); }

// Puts the state back to that of a run not yet begun, including the flags open_summary leaves
// alone. It does not close the file: with one still open, sum_float must not be called until
// open_summary has reserved new slots.
void free_summary(LegacyContext& context) {
  summary_state& sum = context.summary;
  sum.slots.reset();
  sum.slot_count = 0;
  sum.summed = 0;
  sum.next_time = -1.0;
  sum.heading_written = false;
  sum.kinematic = false;
  sum.static_written = false;
  sum.kar_heading_written = false;
  sum.quick_static_count = 0;
}

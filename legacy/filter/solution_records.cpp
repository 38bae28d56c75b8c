// The listing and the "Out {" record of the solution file (declared in
// solution_records.h).
#include "legacy/filter/solution_records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/dms.h"
#include "legacy/filter/message_log.h"
#include "legacy/filter/remote_clock.h"
#include "platform/number_format.h"

namespace {

// The listing (OUTPUT_MODE 0).
constexpr const char* kListPosition = "%9.2lf %s  %s  %8.3lf\n";
constexpr const char* kListBaseline =
    "    %9.3lf %9.3lf %9.3lf  RMS(L1/CA/P/D1): %7.4lf %7.3lf %7.3lf %7.3lf\n";
// The line stays open after "PRN: ": the listing appends the PRNs one by one, and kListPrnEnd
// closes the line and indents the ambiguities that follow.
constexpr const char* kListVelocity = "    ve: %6.3lf  vn: %6.3lf  vz: %6.3lf    PRN: ";
constexpr const char* kListPrn = "%2d ";
constexpr const char* kListPrnEnd = "\n    ";
constexpr const char* kListAmbiguity = " %9.1lf";
constexpr const char* kListAmbiguityEnd = "\n";
constexpr const char* kListQuality =
    "    QUALITY: %d DD_DOP: %5.2lf AMB_DRIFT: %.5lf Cx: %.6lf Cy: %.6lf Cz: %.6lf CT: %.6lf\n\n";

// The Out record.
constexpr const char* kShortRecord =
    "Out {\tTim: %.1lf %.3lf %d\n\tGeo: %s %s %.4lf\n\tSta: %d %.6lf %.2lf %.2lf %.2lf %.2lf\n"
    "\tRms: %.4lf %.3lf %.3lf %.3lf\n\tVar: %.5le %.5le %.5le 1 1 1 %.5le\n";
constexpr const char* kLongRecord =
    "Out {\tTim: %.3lf %.9lf %d\n\tGeo: %s %s %.4lf\n\tLoc: %.3lf %.3lf %.3lf %.3lf %.3lf %.3lf\n"
    "\tPrn: %s\n\tSta: %d %.6lf %.2lf %.2lf %.2lf %.2lf\n\tRms: %.4lf %.3lf %.3lf %.3lf\n"
    "\tVar: %.5le %.5le %.5le %.5le %.5le %.5le %.5le\n";
// Kinematic or static, float or fixed, the two satellite counts and the letter of SolutionKind. A
// kinematic epoch with l.not_fixed 0, seven GPS and two GLONASS satellites and the ionosphere-free
// model reads "Flg: K F 7 2 I".
constexpr const char* kFlgLine = "\tFlg: %c %c %d %d %c\n";
constexpr const char* kExtendedLines =
    "\tCov: %.5le %.5le %.5le %.5le %.5le %.5le\n\tAmb: %s\n\tEcf: %.3lf %.3lf %.3lf\n";
// The velocity covariances are written as three literal zeros, so the Cov line has six values in
// this mode too, like the one of kExtendedLines.
constexpr const char* kMiravelLines = "\tCov: %.5le %.5le %.5le 0 0 0\n\tEcf: %.3lf %.3lf %.3lf\n";
constexpr const char* kClkLine = "\tClk: %.2lf %.3lf %.3lf\n";
constexpr const char* kGlnLine = "\tGln: %.3lf %.4lf 0 0\n";
constexpr const char* kRecordEnd = "}\n";
constexpr const char* kFirstAmbiguity = "%.1lf";
constexpr const char* kNextAmbiguity = " %.1lf";

// The two modes write_out_record tests for. A mode that is neither gets the long record without
// Cov, Amb and Ecf lines.
constexpr std::int32_t kExtended = 2;
constexpr std::int32_t kMiravel = 3;

// A block of lines holds every number in its widest form (a %.9lf of the
// largest double is some 320 characters; the long record has 18 fixed-point
// numbers), so nothing is cut. The ambiguity text has its own 512 bytes.
constexpr std::size_t kBlockSize = 8192;
constexpr std::size_t kListTextSize = 512;
constexpr std::size_t kDmsSize = 32;

// The entries both writers go through. The clamp keeps their loops inside the structure's
// satellite array when the state list is longer, and turns a negative count into no entries.
std::int32_t Entries(const LegacyContext& c) {
  return std::clamp(c.lists.state_count, 0, static_cast<std::int32_t>(TALVO_MAX_SOLUTION_SATS));
}

// A list into `text` (kListTextSize bytes), entry i written by
// format(out, room, i) with snprintf's count; cut at the end of the text.
template <typename Format>
void ListText(std::int32_t first, std::int32_t count, char* text, Format format) {
  // `used` adds the wanted counts, so after a cut entry it can pass the size of the text. The loop
  // test then ends the list before text + used is formed outside the buffer.
  std::size_t used = 0;
  text[0] = '\0';
  for (std::int32_t i = first; i < count && used < kListTextSize; ++i) {
    const int w = format(text + used, kListTextSize - used, i);
    // A negative count cast to size_t would become a huge offset, so a failed entry ends the list.
    if (w < 0) break;
    used += static_cast<std::size_t>(w);
  }
}

// Returned by value, so both texts live in the caller's frame for as long as its format calls need
// them.
struct DmsTexts {
  char latitude[kDmsSize];
  char longitude[kDmsSize];
};

DmsTexts Dms(const talvo_solution_struct& sol) {
  DmsTexts t{};
  FormatDms(sol.latitude, t.latitude, sizeof t.latitude);
  FormatDms(sol.longitude, t.longitude, sizeof t.longitude);
  return t;
}

// The order of the tests decides: code-only wins over an ionospheric model, and a model over plain
// L2 use. With use_l2 set and the ionosphere-free model the letter is I, not D.
char SolutionKind(const proc_settings& s) {
  if (s.code_only != 0) return 'C';
  if (s.iono_model == kIonoFree) return 'I';
  if (s.iono_model == kIonoRelative) return 'R';
  if (s.use_l2 != 0) return 'D';
  return 'S';
}

// A variance that rounding has pushed below zero gives 0 instead of a NaN in the listing.
double Root(double variance) { return std::sqrt(std::max(variance, 0.0)); }

}  // namespace

// Each line is formatted into `block` and then put to the file, so the order of the calls is the
// order of the lines. The time comes from the context's remote_time, while write_out_record takes
// the structure's epochTime.
bool write_solution_listing(const LegacyContext& context, const talvo_solution_struct& sol,
                            std::FILE* file) {
  const LegacyContext& c = context;
  const DmsTexts dms = Dms(sol);
  char block[kBlockSize];
  auto put = [&](const char* text) { std::fputs(text, file); };
  platform::FormatNumbers(block, sizeof block, kListPosition, c.lists.remote_time, dms.latitude,
                          dms.longitude, sol.height);
  put(block);
  platform::FormatNumbers(block, sizeof block, kListBaseline, sol.baselineEnu[0],
                          sol.baselineEnu[1], sol.baselineEnu[2], sol.phaseRms, sol.caRms,
                          sol.pcodeRms, sol.dopplerRms);
  put(block);
  platform::FormatNumbers(block, sizeof block, kListVelocity, sol.velocityEnu[0],
                          sol.velocityEnu[1], sol.velocityEnu[2]);
  put(block);
  const std::int32_t count = Entries(c);
  for (std::int32_t i = 0; i < count; ++i) {
    platform::FormatNumbers(block, sizeof block, kListPrn,
                            static_cast<std::int32_t>(c.lists.dd_prn_list[i]));
    put(block);
  }
  put(kListPrnEnd);
  // Entry 0 is passed over: its PRN is listed above but it has no ambiguity here. With six entries
  // the line holds five values, the first belonging to the second PRN.
  for (std::int32_t i = 1; i < count; ++i) {
    platform::FormatNumbers(block, sizeof block, kListAmbiguity, sol.sats[i].ambiguity);
    put(block);
  }
  put(kListAmbiguityEnd);
  // Cx, Cy and Cz are roots of the diagonal of the working matrix P itself, not of the structure's
  // positionCov that the Out record prints.
  double** P = c.matrices.P.get();
  platform::FormatNumbers(block, sizeof block, kListQuality, sol.quality, sol.ddDop,
                          sol.ambiguityDrift, Root(P[0][0]), Root(P[1][1]), Root(P[2][2]),
                          sol.correctedTime);
  put(block);
  // A buffered stream reports a failed flush of earlier bytes only through
  // its error state.
  return std::ferror(file) == 0;
}

// The PRN text, the clock and the satellite counts are prepared before the first write, so a
// refused clock only drops its own line. The record then goes out in a fixed order: the main
// block, Flg, the lines of the mode, Clk, Gln and the closing brace.
bool write_out_record(LegacyContext& context, const talvo_solution_struct& sol, double ppm_factor,
                      std::FILE* file) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  const epoch_lists& l = c.lists;
  const std::int32_t count = Entries(c);
  // a.
  // "%d" of the first PRN, " %d" of each further one (24 PRNs of at most
  // ten digits fit the text).
  char prns[kListTextSize];
  char* end = prns;
  for (std::int32_t i = 0; i < count; ++i) {
    if (i > 0) *end++ = ' ';
    // The limit keeps the last byte for the terminator. The longest case, 24 numbers of ten digits
    // and 23 blanks, takes 263 of the 511 characters.
    end = std::to_chars(end, prns + kListTextSize - 1, l.dd_prn_list[i]).ptr;
  }
  *end = '\0';
  // b.
  double clock = 0.0, clock_rms = 0.0, clock_sd = 0.0;
  // Stays false both when COMPUTE_CLOCK is off and when the clock is refused. It alone decides the
  // Clk line further down, so zeros are not written as if they were a clock.
  bool have_clock = false;
  if (s.compute_clock != 0) {
    have_clock = remote_clock_correction(c, s.compute_clock_carrier, ppm_factor, &clock, &clock_rms,
                                         &clock_sd) == 0;
    if (!have_clock) log_message(c, GetLastErrorText());
  }
  std::int32_t gps = 0;
  std::int32_t glonass = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // The conditional yields one of the two counters itself, which is then raised. The first entry
    // is counted too, so the two sums add up to `count`.
    ++(l.dd_prn_list[i] <= static_cast<std::uint32_t>(kMaxGpsPrn) ? gps : glonass);
  }

  // c.-e.
  const DmsTexts dms = Dms(sol);
  // Copies: the structure is packed to 4, so its doubles may be unaligned.
  double pc[9];
  // Both blocks are 3 x 3 row by row: indices 0, 4 and 8 are the variances of the Var line, 3, 6
  // and 7 the lower triangle of the Cov line.
  double vc[9];
  std::memcpy(pc, sol.positionCov, sizeof pc);
  std::memcpy(vc, sol.velocityCov, sizeof vc);
  char block[kBlockSize];
  if (s.output_mode == kMiravel) {
    // This form has no Loc and Prn lines, and its format carries the literal "1 1 1" where the
    // long record has the three velocity variances.
    platform::FormatNumbers(block, sizeof block, kShortRecord, sol.epochTime, sol.correctedTime,
                            sol.week, dms.latitude, dms.longitude, sol.height, sol.quality,
                            sol.ambiguityDrift, sol.ddDop, sol.pdop, sol.hdop, sol.vdop,
                            sol.phaseRms, sol.caRms, sol.pcodeRms, sol.dopplerRms, pc[0], pc[4],
                            pc[8], sol.cpos);
  } else {
    platform::FormatNumbers(
        block, sizeof block, kLongRecord, sol.epochTime, sol.correctedTime, sol.week, dms.latitude,
        dms.longitude, sol.height, sol.baselineEnu[0], sol.baselineEnu[1], sol.baselineEnu[2],
        sol.velocityEnu[0], sol.velocityEnu[1], sol.velocityEnu[2], prns, sol.quality,
        sol.ambiguityDrift, sol.ddDop, sol.pdop, sol.hdop, sol.vdop, sol.phaseRms, sol.caRms,
        sol.pcodeRms, sol.dopplerRms, pc[0], pc[4], pc[8], vc[0], vc[4], vc[8], sol.cpos);
  }
  std::fputs(block, file);
  // f.
  platform::FormatNumbers(block, sizeof block, kFlgLine,
                          c.remote_rvx.IsKinematic() != 0 ? 'K' : 'S', l.not_fixed != 0 ? 'L' : 'F',
                          gps, glonass, SolutionKind(s));
  std::fputs(block, file);
  // g. Covariances north-east, up-east, up-north.
  if (s.output_mode == kExtended) {
    char ambiguities[kListTextSize];
    // Starts at entry 1, as the listing does. With one entry or none the text is empty and the Amb
    // line is still written, which keeps the number of lines fixed for this mode.
    ListText(1, count, ambiguities, [&](char* out, std::size_t room, std::int32_t i) {
      return platform::FormatNumbers(out, room, i == 1 ? kFirstAmbiguity : kNextAmbiguity,
                                     sol.sats[i].ambiguity);
    });
    platform::FormatNumbers(block, sizeof block, kExtendedLines, pc[3], pc[6], pc[7], vc[3], vc[6],
                            vc[7], ambiguities, sol.baselineEcef[0], sol.baselineEcef[1],
                            sol.baselineEcef[2]);
    std::fputs(block, file);
  } else if (s.output_mode == kMiravel) {
    platform::FormatNumbers(block, sizeof block, kMiravelLines, pc[3], pc[6], pc[7],
                            sol.baselineEcef[0], sol.baselineEcef[1], sol.baselineEcef[2]);
    std::fputs(block, file);
  }
  // h.
  if (have_clock) {
    platform::FormatNumbers(block, sizeof block, kClkLine, clock, clock_rms, clock_sd);
    std::fputs(block, file);
  }
  if (c.filter.gln_time_state != 0) {
    platform::FormatNumbers(block, sizeof block, kGlnLine, sol.glonassOffset,
                            sol.glonassOffsetSpread);
    std::fputs(block, file);
  }
  std::fputs(kRecordEnd, file);
  // The error state of a stream sticks until it is cleared, so false can also stem from an earlier
  // epoch's write.
  return std::ferror(file) == 0;
}

// The readers of the keywords for measurements, the filter, cycle slips,
// KAR and fixed static that have rules of their own.
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/text/name_text.h"
#include "legacy/config/cfg_readers.h"

namespace {

// The text carries no %s, so read_fix_amb passes it alone, whereas kPrnRange needs the key as its
// argument.
constexpr char kTooManyAmbs[] = "Error: Too many ambiguties fixed";
constexpr char kPrnRange[] = "Error: PRN out of range on %s";

// The codes are what read_user_kar puts in the request, so the numbers matter and the order of the
// words does not.
constexpr CfgWord kDirections[] = {{"FORWARD", 0}, {"REVERSE", 1}, {"BOTH", 2}};
constexpr CfgWordSet kDirectionSet = {kDirections, 3, CfgOther::kError, 0};
constexpr CfgWord kCubeModes[] = {{"NORMAL", 0}, {"AUTOREDUCE", 1}, {"USER", 2}};
constexpr CfgWordSet kCubeModeSet = {kCubeModes, 3, CfgOther::kError, 0};
// Must stay equal to the code of USER in kCubeModes, since read_fix_cube compares the matched mode
// with it to decide whether two numbers have to follow.
constexpr std::int32_t kUserCube = 2;

// DUAL_FREQUENCY value 3: 1 relative, 2 ionosphere-free, 0 none.
constexpr CfgWord kIonoModels[] = {{"ON", 1}, {"RELATIVE", 1}, {"FREE", 2}};
constexpr CfgWordSet kIonoModelSet = {kIonoModels, 3, CfgOther::kCode, 0};
// DUAL_FREQUENCY value 4: 1 raw corrections, 2 smoothed, 0 none.
constexpr CfgWord kCaCorrections[] = {{"ON", 1}, {"SMOOTHED", 2}};
constexpr CfgWordSet kCaCorrectionSet = {kCaCorrections, 2, CfgOther::kCode, 0};

// The code of a word of a set whose other words store a code.
std::int32_t code_of(const CfgWordSet& set, const char* word) {
  // The match result is dropped, so this suits only sets that give other words a code. With a
  // kError set the refusal would be lost and the caller would carry on.
  std::int32_t code = 0;
  MatchCfgWord(set, word, &code);
  return code;
}

}  // namespace

int read_base_sat(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  if (StoreCfgValue(k, l, o.base_sat, CfgInt) != 0) return -1;
  // A 0 on the line is replaced by the marker for no base satellite, so an accepted line does not
  // leave 0 in the option. The replacement must follow the store, which writes the value as read.
  if (o.base_sat == 0) o.base_sat = kLegacyNoBaseSat;
  return 0;
}

int read_remote_sd(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  if (StoreCfgValue(k, l, o.remote_sd, CfgFloat) != 0) return -1;
  // Only a value equal to zero is replaced; a small nonzero deviation stays as written.
  if (o.remote_sd == 0.0f) o.remote_sd = kLegacyRemoteSdOfZero;
  return 0;
}

int read_omit_sats(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  // Value i to slot i; the slots behind the last value keep theirs, values
  // beyond the twelfth are not read.
  return StoreCfgList(l.values, l.count, o.omit_sats, CfgInt) ? 0 : RefuseLine(k, l);
}

int read_rms_tol(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  // A line of five values therefore reads three, just like a line of three. The reader makes no
  // count check of its own and relies on the minimum of 3 in the keyword table.
  const int n = l.count == 4 ? 4 : 3;  // the fourth only when the line has exactly four
  return StoreCfgList(l.values, n, o.rms_tol, CfgFloat) ? 0 : RefuseLine(k, l);
}

// Appends one ambiguity for each accepted line. The count is also the index of the next free slot,
// and a PRN given twice takes two slots because earlier entries are not searched.
int read_fix_amb(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  if (o.fixed_amb_count >= kLegacyMaxFixedAmbs) {  // before the values are looked at
    SetLastError(kTooManyAmbs);
    return -1;
  }
  // The table entry of FIX_AMB asks for one value only, so the second has to be checked here
  // before values[1] is touched.
  if (l.count < 2) return RefuseLine(k, l);
  fixed_ambiguity amb{};
  // Both ends of the range, 0 and kMaxPrn, are accepted. A PRN that cannot be read as an integer
  // gets the same message as one outside the range.
  if (!CfgInt(l.values[0], &amb.prn) || amb.prn < 0 || amb.prn > kMaxPrn) {
    SetLastError(kPrnRange, l.key);
    return -1;
  }
  if (!CfgReal(l.values[1], &amb.ambiguity)) return RefuseLine(k, l);
  // The entry is stored only after both values were read, so a refused line leaves the list and
  // its count as they were.
  o.fixed_ambs[o.fixed_amb_count++] = amb;
  return 0;
}

int read_omit_sats_ex(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  if (o.omit_period_count >= kLegacyMaxOmitPeriods) return RefuseLine(k, l);
  omit_period period{};
  std::int32_t from = 0;
  std::int32_t to = 0;
  if (!CfgInt(l.values[0], &period.prn) || !CfgInt(l.values[2], &from) || !CfgInt(l.values[3], &to))
    return RefuseLine(k, l);
  // Any word other than ALL gives scope 1; an unknown word is not refused.
  period.scope = EqualNoCase(l.values[1], "ALL") != 0 ? 0 : 1;
  period.from = from;
  period.to = to;
  o.omit_periods[o.omit_period_count++] = period;
  return 0;
}

int read_dual_frequency(const cfg_keyword&, const cfg_line& l, cfg_options& o) {
  o.use_pcode = CfgSwitch(l.values[0]);
  o.use_l2 = CfgSwitch(l.values[1]);
  // Words outside the set turn the model off instead of failing the line: FREE gives 2, RELATIVE
  // gives 1 and an unlisted word gives 0.
  o.iono_model = code_of(kIonoModelSet, l.values[2]);
  // With only three values the correction setting of an earlier line stays.
  if (l.count >= 4) o.ca_iono_corr = code_of(kCaCorrectionSet, l.values[3]);
  return 0;
}

int read_gln_toff(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  // The three numbers go into a local first, so one bad number leaves the whole earlier offset in
  // place. They must be readable even when the switch is not ON.
  glonass_offset offset{};
  if (!CfgReal(l.values[1], &offset.value) || !CfgReal(l.values[2], &offset.sd) ||
      !CfgReal(l.values[3], &offset.noise))
    return RefuseLine(k, l);
  offset.on = CfgSwitch(l.values[0]);
  o.gln_toff = offset;
  return 0;
}

int read_multipath(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  // Values that the line does not give keep theirs.
  multipath_model model = o.multipath;
  // Value i + 1 goes to slot i because value 0 is the switch. A line of three values fills slots 0
  // and 1, and values after the fifth are not read.
  for (int i = 0; i < 4 && i + 1 < l.count; ++i)
    if (!CfgReal(l.values[i + 1], &model.values[i])) return RefuseLine(k, l);
  model.on = CfgSwitch(l.values[0]);
  o.multipath = model;
  return 0;
}

int read_compute_clock(const cfg_keyword&, const cfg_line& l, cfg_options& o) {
  o.compute_clock = CfgSwitch(l.values[0]);
  // Without a second value the carrier flag is cleared, so it does not survive from an earlier
  // line.
  o.compute_clock_carrier = (l.count >= 2 && EqualNoCase(l.values[1], "CARRIER") != 0) ? 1 : 0;
  return 0;
}

int read_kar_use_dist(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  kar_use_distance use{};
  if (!CfgReal(l.values[1], &use.distance[0]) || !CfgReal(l.values[2], &use.distance[1]))
    return RefuseLine(k, l);
  use.on = CfgSwitch(l.values[0]);
  o.kar_use_dist = use;
  // Reached only by accepted lines, so refused ones are not counted. The count lives in the parse
  // memory and not in the options.
  ++l.memory->kar_use_dist_lines;
  return 0;
}

int read_user_kar(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  if (o.user_kar_count >= kLegacyMaxUserKar) return RefuseLine(k, l);
  user_kar_request request{};
  // Only kStore passes, so a direction outside the set refuses the line and takes no slot.
  if (!CfgReal(l.values[0], &request.time) ||
      MatchCfgWord(kDirectionSet, l.values[1], &request.direction) != CfgMatch::kStore)
    return RefuseLine(k, l);
  o.user_kar[o.user_kar_count++] = request;
  return 0;
}

int read_kar_cov_l2(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  // Starts from the present settings, so a line with the switch alone changes the switch and keeps
  // scale and offset.
  kar_cov_search search = o.kar_cov_l2;
  if ((l.count >= 2 && !CfgReal(l.values[1], &search.scale)) ||
      (l.count >= 3 && !CfgReal(l.values[2], &search.offset)))
    return RefuseLine(k, l);
  search.on = CfgSwitch(l.values[0]);
  o.kar_cov_l2 = search;
  return 0;
}

int read_fix_cube(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  std::int32_t mode = 0;
  if (MatchCfgWord(kCubeModeSet, l.values[0], &mode) != CfgMatch::kStore) return RefuseLine(k, l);
  // The mode is stored first: a USER line that then fails leaves mode 2.
  o.fix_cube.mode = mode;
  // NORMAL and AUTOREDUCE end here; further values on the line are not read and the stored cube
  // values stay.
  if (mode != kUserCube) return 0;
  double values[2] = {};
  // The count is checked here because the table asks for one value, which is enough for the other
  // modes. USER with a single number has a count of 2 and is refused.
  if (l.count < 3 || !CfgReal(l.values[1], &values[0]) || !CfgReal(l.values[2], &values[1]))
    return RefuseLine(k, l);
  o.fix_cube.values[0] = values[0];
  o.fix_cube.values[1] = values[1];
  return 0;
}

int read_fix_rel_tol(const cfg_keyword& k, const cfg_line& l, cfg_options& o) {
  fix_rel_tolerances tolerances{};
  if (!CfgReal(l.values[0], &tolerances.single_frequency) ||
      !CfgReal(l.values[1], &tolerances.dual_frequency))
    return RefuseLine(k, l);
  // The line has no switch value: giving two readable tolerances is what turns the check on.
  tolerances.on = 1;
  o.fix_rel_tol = tolerances;
  return 0;
}

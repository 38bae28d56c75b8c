#include "legacy/filter/rel_iono.h"

#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/message_log.h"

namespace {

// Messages of the relative ionosphere.
constexpr const char* kEngaging = "Engaging relative ionospheric correction at %.1lf km";
constexpr const char* kBaseChanged = "Base changed, relative ionospheric correction fixed";
constexpr const char* kLargeCorrection = "Warning: Large ionospheric correction (%.2lf) on PRN %d";
constexpr const char* kResetCorrection = "Resetting ionospheric correction on PRN %d";
constexpr const char* kKeepCorrection = "Resetting phase but keeping iono. correction on PRN %d";

constexpr double kMaxReferenceAge = 30.0;  // s
constexpr double kMaxCorrection = 50.0;    // m
constexpr double kWeekFold = 300000.0;     // s
constexpr double kF2Squared = kGpsL2Freq * kGpsL2Freq;
// L1 delay per metre of (L1 - L2) change: L1 carries -I and L2 -I f1^2/f2^2,
// so their difference moves by I (f1^2 - f2^2) / f2^2.
constexpr double kIonoFactor = kF2Squared / (kGpsL1Freq * kGpsL1Freq - kF2Squared);

double Fold(double dt) {
  if (dt < -kWeekFold) return dt + kSecondsPerWeek;
  if (dt >= kWeekFold) return dt - kSecondsPerWeek;
  return dt;
}

void NewReference(channel_rec& ch) {
  ch.dd_phase_ref = ch.dd_phase;
  ch.dd_l2_phase_ref = ch.dd_l2_phase;
  ch.sd_iono_ref = 0.0;
  ch.rel_iono_active = 1;
}

void ResetOne(LegacyContext& c, std::uint32_t prn) {
  for (channel_rec* ch : {&c.tables.channels[prn], &c.tables.saved_channels[prn]}) {
    ch->corrected_ok = 0;
    ch->rel_iono_active = 0;
    ch->dd_time = 0.0;
  }
}

}  // namespace

void update_rel_iono(LegacyContext& context) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  if (s.iono_model != kIonoRelative || s.l2_main != 0) return;
  const double* m = c.master.pos;
  const double* r = c.remote.pos;
  const double d = EcefHypotDistance(r, m);
  if (c.run.rel_iono_engaged == 0) {
    if (d < s.iono_dist) return;
    c.run.rel_iono_engaged = 1;
    log_format(c, kEngaging, d / 1000.0);
  }
  const std::uint32_t* list = c.lists.dd_prn_list;
  for (std::int32_t i = 1; i < kListEntries && list[i] != 0; ++i) {
    const std::uint32_t prn = list[i];
    if (prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    channel_rec& cur = c.tables.channels[prn];
    const channel_rec& saved = c.tables.saved_channels[prn];
    if (cur.dd_time != c.lists.epoch_time) {
      // The epoch's carriers are not formed yet (no slip test ran before,
      // as at the first epoch): a reference taken now would hold empty or
      // stale carriers and the whole geometry-free term would come back as
      // a correction. The next epoch references the formed ones.
      cur.rel_iono_active = 0;
      cur.rel_iono_corr = 0.0;
      continue;
    }
    const double dt = Fold(cur.dd_time - saved.dd_time);
    bool reset = false, base_change = false;
    if (saved.rel_iono_active == 0 || std::fabs(dt) > kMaxReferenceAge) {
      NewReference(cur);
      reset = true;
    } else if (cur.base_prn != saved.base_prn) {
      log_message(c, kBaseChanged);
      base_change = true;
    } else if (cur.slip_count == saved.slip_count && cur.l2_slip_count == saved.l2_slip_count) {
      cur.dd_phase_ref = saved.dd_phase_ref;
      cur.dd_l2_phase_ref = saved.dd_l2_phase_ref;
      cur.sd_iono_ref = saved.sd_iono_ref;
      cur.rel_iono_active = 1;
    } else {
      // The carriers slipped: a new reference, the correction reached so
      // far carried on.
      NewReference(cur);
      cur.sd_iono_ref = saved.rel_iono_corr;
    }
    const double now = kDdL1Wavelength * cur.dd_phase - kDdL2Wavelength * cur.dd_l2_phase;
    const double ref = kDdL1Wavelength * cur.dd_phase_ref - kDdL2Wavelength * cur.dd_l2_phase_ref;
    double corr = kIonoFactor * (now - ref) + cur.sd_iono_ref;
    if (std::fabs(corr) > kMaxCorrection) {
      log_format(c, kLargeCorrection, corr, static_cast<int>(prn));
      NewReference(cur);
      corr = 0.0;
    }
    cur.rel_iono_corr = corr;
    if (reset) log_format(c, kResetCorrection, static_cast<int>(prn));
    if (base_change) log_format(c, kKeepCorrection, static_cast<int>(prn));
    cur.corrected_ok = 1;
    cur.corrected_phase = corr / kDdL1Wavelength + cur.dd_phase;
  }
}

void reset_rel_iono(LegacyContext& context) {
  for (std::uint32_t prn = 1; prn < static_cast<std::uint32_t>(kSatSlots); ++prn) {
    ResetOne(context, prn);
  }
}

void reset_rel_iono_prn(LegacyContext& context, std::uint32_t prn) {
  if (prn >= 1 && prn < static_cast<std::uint32_t>(kSatSlots)) ResetOne(context, prn);
}

std::int32_t iono_model_delay(double a, double b, double c, double d, std::int32_t e,
                              double* delay) {
  (void)a;
  (void)b;
  (void)c;
  (void)d;
  (void)e;
  if (delay != nullptr) *delay = 0.0;
  return kIonoModelNoValue;
}

#include "legacy/session/session_start.h"

#include <algorithm>
#include <cstdio>

#include "gnss/core/last_error.h"
#include "legacy/session/legacy_log.h"

namespace {

// Texts of the start-up steps.
constexpr const char* kBadProcessingMode = "This is an invalid/unsupported processing mode";
constexpr const char* kBadStaticMode = "Error: invalid/unsupported static processing mode";
// Capabilities that this build of the legacy engine does not have yet.
constexpr const char* kNoSessionFiles =
    "Opening the session's files is not available yet in this build of the legacy engine";

constexpr std::int32_t kDopplerPrediction = 2;  // slip test: predict the phase from both Dopplers
constexpr int kHostTextChars = 255;             // host name fields need not hold their zero

template <typename T>
void ZeroTable(owned_table<T>& table) {
  if (table != nullptr) std::fill(table.get(), table.get() + kSatSlots, T{});
}

// The processing-mode row of the settings; false for a mode without one.
bool SetProcessingMode(proc_settings& s, std::uint32_t mode) {
  switch (mode) {
    case TALVO_MODE_CODE_ONLY:
      s.dual_frequency = 0;
      s.use_pcode = 0;
      s.code_only = 1;
      s.code_only_kinematic = 0;
      return true;
    case TALVO_MODE_SF_CARRIER:
      s.dual_frequency = 0;
      s.use_pcode = 0;
      s.use_l2 = 0;
      s.code_only_kinematic = 0;
      return true;
    case TALVO_MODE_DF_CARRIER:
      s.dual_frequency = 1;
      s.use_pcode = 1;
      s.use_l2 = 1;
      s.code_only_kinematic = 0;
      return true;
    case TALVO_MODE_OCCUPATION:
      s.use_pcode = 0;
      s.occupation = 1;
      s.code_only_kinematic = 0;
      s.dual_frequency = 0;
      s.code_only = 0;
      return true;
    case TALVO_MODE_DGPS:
      s.use_pcode = 0;
      s.code_only_kinematic = 1;
      s.code_only = 1;
      s.dual_frequency = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

void reset_engine_state(LegacyContext& context) {
  context.settings = proc_settings{};
  context.names = session_names{};
  context.lists = epoch_lists{};
  sat_tables& t = context.tables;
  ZeroTable(t.master_meas);
  ZeroTable(t.remote_meas);
  ZeroTable(t.master_sats);
  ZeroTable(t.remote_sats);
  ZeroTable(t.channels);
  ZeroTable(t.saved_channels);
  context.master = pos_rec{};
  context.remote = pos_rec{};
  std::fill(std::begin(context.filter.proc_noise), std::end(context.filter.proc_noise), 0.0);
  std::fill(std::begin(context.filter.state_corr), std::end(context.filter.state_corr), 0.0);
  matrix_zero(context.matrices.P.get(), kMaxStates, kMaxStates);
  matrix_zero(context.matrices.P_post.get(), kMaxStates, kMaxStates);
  context.lists.prev_epoch_time = 0.0;
  context.lists.epoch_time = 0.0;
  context.repair.residual_check_state = 0;
}

std::int32_t apply_config(LegacyContext& context, const talvo_config_struct* config) {
  // 1-2. The datum files of the program directory.
  char directory[kHostTextChars + 1];
  std::snprintf(directory, sizeof directory, "%.*s", kHostTextChars, config->programDir);
  context.datums.SetDirectory(directory);
  context.datums.SetMessageFunc(message_adapter);
  if (context.datums.Load() != 0) {
    SetLastErrorText(context.datums.ErrorText());
    return 1;
  }

  // 3. The modes.
  proc_settings& s = context.settings;
  if (!SetProcessingMode(s, config->processingMode)) {
    SetLastErrorText(kBadProcessingMode);
    return 1;
  }
  switch (config->staticMode) {
    case TALVO_STATIC_NONE:
      s.fixed_static = 0;
      s.quick_static = 0;
      break;
    case TALVO_STATIC_FIXED:
      s.fixed_static = s.code_only_kinematic != 0 ? 0 : 1;
      s.quick_static = 0;
      break;
    case TALVO_STATIC_QUICK:
      s.fixed_static = 0;
      s.quick_static = 1;
      break;
    default:
      SetLastErrorText(kBadStaticMode);
      return 1;
  }
  switch (config->karMode) {
    case 1:
      s.kar_mode = 2;
      break;
    case 2:
      s.kar_mode = 3;
      break;
    default:
      s.kar_mode = 0;
      break;
  }
  if (s.code_only != 0) s.kar_mode = 0;
  s.glonass = static_cast<std::int32_t>(config->glonassMode);
  s.doppler_predict = kDopplerPrediction;
  return 0;
}

std::int32_t open_session(LegacyContext& context, std::int32_t write_files, const char* base_name) {
  (void)context;
  (void)write_files;
  (void)base_name;
  SetLastErrorText(kNoSessionFiles);
  return 1;
}

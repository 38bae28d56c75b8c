/*
 * Turns the host's mode words into run settings in a fixed order: processing, static, KAR,
 * GLONASS. The first step decides codeOnly, which the static check and the KAR step then read. A
 * refusal sets the last-error text and returns at once, with the words already written left in
 * place.
 */
#include "engine/settings/proc_settings.h"

#include "gnss/core/last_error.h"

namespace {

// Refusals of the mode words.
constexpr const char* kDgpsRefused = "DGPS not longer supported--use Code-Only";
constexpr const char* kModeRefused = "This is an invalid/unsupported processing mode";
constexpr const char* kFixedCodeOnly =
    "Fixed static solution cannnot be used with code-only processing (no carrier phase available)";
constexpr const char* kQuickStaticRefused = "This DLL does not support the quick static processing";
constexpr const char* kStaticModeRefused = "Error: invalid/unsupported static processing mode";

}  // namespace

// The processing switch sets words but clears none, so settings must arrive zeroed; a leftover
// codeOnly of 1 would refuse fixed static and force KAR off.
int SetProcessingMode(const talvo_config_struct& config, ProcSettings& settings) {
  switch (config.processingMode) {
    case TALVO_MODE_CODE_ONLY:
      settings.codeOnly = 1;
      break;
    case TALVO_MODE_SF_CARRIER:
      break;
    case TALVO_MODE_DF_CARRIER:
      settings.dualFrequency = 1;
      settings.usePCode = 1;
      settings.l2Ambiguity = 1;
      break;
    case TALVO_MODE_OCCUPATION:
      settings.occupationMode = 1;
      break;
    case TALVO_MODE_DGPS:
      SetLastErrorText(kDgpsRefused);
      return 1;
    default:
      SetLastErrorText(kModeRefused);
      return 1;
  }

  switch (config.staticMode) {
    case TALVO_STATIC_NONE:
      settings.fixedStatic = 0;
      break;
    case TALVO_STATIC_FIXED:
      settings.fixedStatic = 1;
      if (settings.codeOnly != 0) {
        SetLastErrorText(kFixedCodeOnly);
        return 1;
      }
      break;
    case TALVO_STATIC_QUICK:
      SetLastErrorText(kQuickStaticRefused);
      return 1;
    default:
      SetLastErrorText(kStaticModeRefused);
      return 1;
  }

  switch (config.karMode) {
    case 1:
      settings.karMode = 2;
      break;
    case 2:
      settings.karMode = 3;
      break;
    default:
      settings.karMode = 0;
      break;
  }
  // Runs after the switch so that it overrides the host's word: code-only with KAR word 2 gets 3
  // above, then 0 here.
  if (settings.codeOnly != 0) settings.karMode = 0;

  settings.useGlonass = config.glonassMode;
  return 0;
}

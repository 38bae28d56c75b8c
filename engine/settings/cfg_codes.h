// Codes of the .cfg words as the options and the settings hold them (the
// keyword tables, engine/config/cfg_keywords.cpp): the output mode, the
// troposphere model, the C/A-code ionosphere correction, the start-up's
// single-frequency ionosphere and the settings' KAR mode, below every folder
// that compares the settings against them.
#pragma once

#include <cstdint>

constexpr std::int32_t kCfgOutputNormal = 1;      // OUTPUT_MODE NORMAL
constexpr std::int32_t kCfgOutputExtended = 2;    // OUTPUT_MODE EXTENDED
constexpr std::int32_t kCfgOutputMiravel = 3;     // OUTPUT_MODE MIRAVEL (the short record)
constexpr std::int32_t kCfgTropoBlack = 0;        // TROPO_MODEL BLACK
constexpr std::int32_t kCfgTropoSaas = 1;         // TROPO_MODEL SAAS
constexpr std::int32_t kCfgTropoOff = 3;          // TROPO_MODEL OFF
constexpr std::int32_t kCfgCodeIonoRaw = 1;       // DUAL_FREQUENCY C/A-code correction ON
constexpr std::int32_t kCfgCodeIonoSmoothed = 2;  // DUAL_FREQUENCY C/A-code correction SMOOTHED
constexpr std::int32_t kSfIonoModeBroadcast = 1;  // start-up's single-frequency model: broadcast
constexpr std::int32_t kSfIonoModeIonex = 2;      // start-up's single-frequency ionosphere: IONEX
constexpr std::uint32_t kKarManualOnly = 3;       // settings' KAR mode of the host's KAR word 2

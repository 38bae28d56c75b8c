// The readers of the keyword table. Besides the kit's readers by type
// (gnss/text/cfg_keyword_kit.h), the readers of this dialect's own fields
// (cfg_readers.cpp) convert values by type into the descriptor's field; the
// command readers (cfg_command_readers.cpp) serve the keywords whose values
// form a command of their own (stations, lists, time ranges, sessions).
#pragma once

#include <cstdint>

#include "engine/config/cfg_keywords.h"

// Readers by type of this dialect's own fields (the common ones are the
// kit's); the CfgField member each one uses is named after it.
int ReadIntPartReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);  // f64, integer part
int ReadSwitchReal(const CfgKeyword& k, const CfgArgs& a,
                   CfgOptions& o);  // own.switchReal, value only when given
int ReadFixReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);    // own.fixF64
int ReadFixSwitch(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);  // own.fixU32
int ReadFixWord(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);    // own.fixU32 word

// Command readers.
int ReadMasterIndex(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadRemoteIndex(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadStationFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadStationPos(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadStationAnt(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadEphFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadPreciseEphFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadAltFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadDatum(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadBaseSat(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadEndTime(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadRemoteSd(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadOmitSats(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadProcessDir(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadRmsTol(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadDualFrequency(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadTropoModel(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadNowriteHigh(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadKarUseDist(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadOmitSatsEx(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadUserKar(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadInitex(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadGlnToff(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadKarCovL2(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadKarFast(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadSkipEpoch(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadDynamics(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadTimeRange(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadFixCube(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadFixStrict(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadStaticSess(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadStaName(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadAtmosFile(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);
int ReadSfIonoMode(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);

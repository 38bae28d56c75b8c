// The readers of the keyword table. The shared readers (cfg_readers.cpp)
// convert values by type into the descriptor's field; the command readers
// (cfg_command_readers.cpp) serve the keywords whose values form a command
// of their own (stations, lists, time ranges, sessions).
#pragma once

#include <cstdint>

#include "engine/config/cfg_keywords.h"

// Shared readers; the CfgField member each one uses is named after it.
int ReadNoEffect(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);     // accepted, not stored
int ReadRefused(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);      // the keyword's error
int ReadReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);         // f64
int ReadKilometres(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);   // f64, km stored in m
int ReadIntPartReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);  // f64, integer part
int ReadFloat(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);        // f32
int ReadInt(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);          // i32
int ReadSwitch(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);       // i32: ON any case 1
int ReadSwitchExact(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);  // i32: only "ON" 1
int ReadOnOnly(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);  // i32: ON 1, else unchanged
int ReadWord(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);    // i32 from the word set
int ReadFloatPairFilled(const CfgKeyword& k, const CfgArgs& a,
                        CfgOptions& o);  // f32x2, second := first when absent
int ReadFloatPair(const CfgKeyword& k, const CfgArgs& a,
                  CfgOptions& o);  // f32x2, second only when given
int ReadIntPartPair(const CfgKeyword& k, const CfgArgs& a,
                    CfgOptions& o);  // i32x2 integer parts, second only when given
int ReadRealPair(const CfgKeyword& k, const CfgArgs& a,
                 CfgOptions& o);  // f64x2, second only when given
int ReadSwitchPair(const CfgKeyword& k, const CfgArgs& a,
                   CfgOptions& o);  // i32x2 switches, second only when given
int ReadSwitchReal(const CfgKeyword& k, const CfgArgs& a,
                   CfgOptions& o);  // SwitchReal, value only when given
int ReadFixReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);    // FixOptions f64
int ReadFixSwitch(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);  // FixOptions u32
int ReadFixWord(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o);    // FixOptions u32 word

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

// Helpers of both reader files.
// The keyword's error text with the key; -1.
int RefuseLine(const CfgKeyword& k, const CfgArgs& a);
// The value as a number into *out (read from its start, so "10abc" is 10);
// false when it does not begin with a number or lies beyond the type.
bool CfgReal(const char* value, double* out);
bool CfgFloat(const char* value, float* out);
bool CfgInt(const char* value, std::int32_t* out);
bool CfgIntPart(const char* value, std::int32_t* out);
// 1 for ON in any case, else 0.
std::int32_t CfgSwitch(const char* value);
enum class CfgMatch { kStore, kKeep, kRefuse };
// The code of `word` in the set (or its other-word rule).
CfgMatch MatchCfgWord(const CfgWordSet& set, const char* word, std::int32_t* code);

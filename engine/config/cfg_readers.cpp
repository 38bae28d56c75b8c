/*
 * Converts values for the field kinds particular to this dialect and stores them through the
 * member pointer in the keyword's descriptor.
 */
#include "engine/config/cfg_readers.h"

int ReadIntPartReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  std::int32_t v = 0;
  if (!CfgIntPart(a.values[0], &v)) return RefuseLine(k, a);
  // The detour through a 32-bit integer drops the fraction, though the field is a double.
  o.*k.field.f64 = static_cast<double>(v);
  return 0;
}

int ReadSwitchReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  double v = 0.0;
  // Converted before anything is stored, so a bad second value leaves both the switch and its
  // number unchanged.
  if (a.count >= 2 && !CfgReal(a.values[1], &v)) return RefuseLine(k, a);
  SwitchReal& field = o.*k.field.own.switchReal;
  field.on = CfgSwitch(a.values[0]);
  if (a.count >= 2) field.value = v;
  return 0;
}

int ReadFixReal(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  return StoreCfgValue(k, a, o.fixOptions.*k.field.own.fixF64, CfgReal);
}

int ReadFixSwitch(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  o.fixOptions.*k.field.own.fixU32 = static_cast<std::uint32_t>(CfgSwitch(a.values[0]));
  return 0;
}

int ReadFixWord(const CfgKeyword& k, const CfgArgs& a, CfgOptions& o) {
  return StoreCfgWord(k, a, o.fixOptions.*k.field.own.fixU32);
}

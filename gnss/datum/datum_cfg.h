// The datum lines of the configuration text handed to the legacy engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gnss/datum/datum_records.h"

// The datum lines of a .cfg text:
//   "DATUM = <datum> <AUTO|conversion>         ;  Processing Datum\n"
//   "INPDATUM = ON <datum> AUTO   ;  Input Datum (ON=Use processing datum)\n" or
//   "INPDATUM = OFF <input datum> <AUTO|conversion>    ;  Input Datum (OFF=Use input datum)\n"
// with blanks of conversion names and of the DATUM line's datum name written
// as '*', into text (size bytes).
// Returns 0, or 1 when the lines do not fit (text then empty).
std::int32_t WriteDatumCfg(char* text, std::size_t size, const DatumCfgRecord& record);

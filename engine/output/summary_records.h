// The summary file's records (static solutions, satellite usage of a
// fixed-static result, the closing "Finish {" block), the static-solution
// accumulator and the return-code lookup (return_codes.h).
//
// static_records.cpp holds the accumulator, the "Static {" record, its
// banner and the static-mode messages; summary_records.cpp the usage table
// and the "Finish {" record. Every writer does nothing while the summary
// file is not open; the accumulator works without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/context/engine_context.h"
#include "engine/output/return_codes.h"

// Kinds of the summary's banners (EngineContext::lastBannerKind; -1 or 0
// means that none is written yet).
constexpr std::int32_t kBannerStaticPosition = 1;
constexpr std::int32_t kBannerKarSummary = 2;

// Adds the epoch just solved (`solution` filled by the epoch road) to the
// accumulator: times and epoch count (the start in forward processing, the
// end in reverse, taken from the first epoch), the session holding the
// epoch, the last epoch's ground marks of the remote and the first master,
// their earth-centred baseline on the processing datum, the a-posteriori
// position covariance (m^2) scaled by s^2 with
//   s = 1 + factor x L x 1e-6 / sigma,
// L the baseline length (m), sigma the phase group's a-priori SD (m), factor
// 0.5 / 0.75 (dual frequency with an ionospheric model, with / without an
// enabled SP3 file) or 1.0 / 1.5 (otherwise); sums of DD_DOP, PDOP and the
// mean satellites above the mask at epochs with a DOP block; type name,
// quality, present 1.
// Refused with "Could not register static solution" (nothing taken) for a
// run without exactly one remote or without a master, or without a valid
// a-posteriori covariance; a phase SD that is not above 0 logs "Internal
// error: Cannot extract phase standard deviation" after the times and count
// are taken.
void AccumulateStatic(EngineContext& ctx, const talvo_solution_struct* solution);
// Writes the accumulator, when it holds a solution, as a banner of kind 1
// (always, the last banner kind set to -1 first) and a "Static {" record;
// then empties it, with or without a summary file.
void WriteStaticRecord(EngineContext& ctx);
// Copies the record into the accumulator and writes it (WriteStaticRecord).
// Nothing for a null record.
void WriteExternalStatic(EngineContext& ctx, const StaticSolutionRec* record);
// The banner of `kind` (1 final static position, 2 KAR summary records)
// unless the last banner was of that kind; the kind is remembered. Kind 1
// names the session (its name and antenna height), else STANAME, else the
// period from `start` to `end` (s of week); `fixed` gives FIXED or FLOAT.
// Other kinds write nothing.
void WriteStaticBanner(EngineContext& ctx, std::int32_t kind, double start, double end,
                       std::uint32_t fixed, const StaticSessRec* session);
// The satellite usage table of a fixed-static result: its banner, an empty
// line, the column line and one line per satellite entry. Nothing without
// entries (count not above 0 or no entry pointer) or with a count above
// kMaxResultSatEntries.
constexpr std::int32_t kMaxResultSatEntries = 768;
void WriteSatUsageTable(EngineContext& ctx, const talvo_result_struct* result);
// The closing block: the banner "Program finished, return status" and the
// "Finish {" record with the code's kind and text (return-code table), the
// library's last-error text, the epochs processed and the elapsed time
// (ms, written in s); the last banner kind becomes -1.
void WriteFinishRecord(EngineContext& ctx, std::int32_t code, std::int32_t elapsedMs);
// Empties the accumulator and sets the last banner kind to 0.
void ClearStaticRec(EngineContext& ctx);
// Logs "<Starting|Entering> STATIC[ OCCUPATION] mode[ on station '<name>']"
// (`starting` non-zero: the run starts static; `occupation` non-zero:
// occupation mode) with the session holding the current epoch; a session
// whose antenna height differs from the remote's by more than 1 mm gives
// its height to the remote, with a message.
void LogStaticMode(EngineContext& ctx, std::uint32_t occupation, std::uint32_t starting);

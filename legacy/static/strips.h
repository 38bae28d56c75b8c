// Strip processing: carrier-phase positions of the remote through the named
// time intervals of a strip file (the flight lines of an aerial survey). At
// a strip's first epoch a scan reads ahead for the longest stretch in which
// one set of satellites is tracked without slips against one base; a
// double-difference code solution starts it, every satellite gets a phase
// bias (metres, not an integer) from that position, and every epoch of the
// stretch is solved from the double-difference carriers with the biases held.
// The strip's positions are phase-connected and share the code solution's
// error. Forward processing and GPS only.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Close: the .STR file closed, the strip table, the scan's covariance copy
// and the phase weight freed, the state cleared.
void free_strips(LegacyContext& context);

// Start-up: reads the strip file (lines "name start end", blanks, commas or
// tabs between; names cut to 11 characters; the first line without three
// fields ends the list), refuses overlapping strips (bounds included; strips
// across the week's end, start and end more than 300000 s apart, are not
// checked), takes the scan's storage and opens the output base name with
// the extension ".STR", its file name upper-cased, for writing. 0, or 1
// with the reason in the last-error text.
std::int32_t read_strip_file(LegacyContext& context, const char* path, const char* base_name);

// 1 when the epoch time t lies in a strip: start <= t <= end, or for a
// strip across the week's end t <= end or t >= start. Otherwise 0, after
// clearing the base PRN and the flags of every channel record 1-71.
std::int32_t in_strip(LegacyContext& context);

constexpr std::int32_t kStripSolved = 0;
constexpr std::int32_t kStripFailed = 1;  // fatal: the run ends
constexpr std::int32_t kStripNoSolution = 2;

// The strip solution of the epoch: a strip's first epoch forms it (scan,
// code solution, phase biases); a continuing epoch must keep the strip's base
// and at least the chosen count of its satellites without a new slip, then
// the phase solution moves the remote. A range that ends more than 10 s
// before the strip's end forms a sub-strip at its last epoch.
// kStripSolved, kStripFailed (the reason in the last-error text) or
// kStripNoSolution (outside every strip, before the range, or a failed
// solution).
std::int32_t process_strip(LegacyContext& context);

// The steps of a strip, for process_strip and its tests.

// The last-error text formatted printf-style (512 characters at most).
void strip_error_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The range scan from the current epoch and the strip's first epoch after
// it: the chosen range, the state list and channel records set for it, the
// reading position, static time and processed epochs put back. 0; 1 with the
// reason in the last-error text and the current epoch put back as the scan
// found it (the raw files after it, the covariance, the lists with the
// static time and the processed epochs, the station records and the
// satellite tables), so that the next epoch is read and checked after it.
std::int32_t init_strip(LegacyContext& context, const strip_rec* strip);

// Results of scan_strip_epoch besides a PRN (the scan restarts with it).
constexpr std::int32_t kScanStripUsed = 0;
constexpr std::int32_t kScanStripEnd = -1;
constexpr std::int32_t kScanStripError = -2;
constexpr std::int32_t kScanStripSkip = -3;  // epoch not usable, read on

// One epoch of the range scan with base b (0 none yet).
std::int32_t scan_strip_epoch(LegacyContext& context, std::int32_t base, const strip_rec* strip);

// Up to seven code steps (lsq_position), the code solution written, then
// the phase biases of the state list. 0, or 1 with the reason logged.
std::int32_t strip_code_solution(LegacyContext& context);

// Results of strip_phase_solution.
constexpr std::int32_t kPhaseStep = 0;       // mode 0: not converged yet
constexpr std::int32_t kPhaseConverged = 1;  // mode 0 converged; mode 1 biases set
constexpr std::int32_t kPhaseInversion = 2;  // a weight or normal matrix that does not invert
constexpr std::int32_t kPhaseError = -1;     // the reason in the last-error text
constexpr std::int32_t kPhaseSolve = 0;      // modes
constexpr std::int32_t kPhaseBiases = 1;

// For each satellite s after the base b of the list (24 entries, zero PRNs
// skipped), with master M and remote R: phi = the L1 cycles (Mb - Rb) - Ms
// + Rs of the epoch (kept in the channel once per epoch). Mode 1: the bias
// B = -(lambda1 phi + rho_Mb - rho_Rb - rho_Ms + rho_Rs) (m) and the slip
// counter raised. Mode 0: v = lambda1 phi + rho_Mb - rho_Rb - rho_Ms + B +
// rho_Rs, row (R - S)/P_s - (R - B)/P_b (P the remote's pseudoranges),
// weight W = inverse of the double-difference pattern of the n rows
// (sigma^2 diagonal, sigma^2/2 elsewhere), dx = (At W A)^-1 At W v, R -= dx;
// converged when every component is below 0.0001 m, and then with
// set_covariance the filter's P = (At W A)^-1 in the position block, 1.0 on
// the velocities and 0.0001 on the ambiguity diagonals.
std::int32_t strip_phase_solution(LegacyContext& context, std::int32_t set_covariance,
                                  const std::uint32_t* list, std::int32_t mode);

// The state list and the previous epoch's state list become the 24 entries
// of `list`; the state count its entries before the first zero.
void set_strip_lists(LegacyContext& context, const std::uint32_t* list);

// Range lines in the solution file (when open): "%2d  %7.1lf  %8.1lf %8.1lf
// %2d  " (required count, span, start, end, base) and " %2d" per further PRN;
// print_strip_range only for a valid range of at least 60 s; print_best_range
// under "\nBEST:\n", or "\nWarning: No best range\n" for an invalid one.
void print_strip_range(LegacyContext& context, const static_data_set* range);
void print_best_range(LegacyContext& context, const static_data_set* range);

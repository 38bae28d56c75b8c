// The free functions of the KAR ambiguity search (kar_search.cpp): rounding,
// DD geometry and counts shared with the driver, the conversion, the
// restore and the fixes; sorting and cleaning the intersections; look-ups
// in a buffered epoch's channels; and small texts.
#pragma once

#include <cstdint>

#include "engine/kar/kar_baseline.h"
#include "engine/kar/otf_epoch.h"
#include "gnss/core/failure_record.h"

// x rounded half away from zero: the sign of x times floor(|x| + 0.5)
// (2.5 -> 3, -2.5 -> -3). Values beyond the 32-bit range give its end and
// not a number gives 0, never an undefined conversion. Shared by the
// search, the conversion and the fixes.
std::int32_t KarRoundHalfAway(double x);

// g_k at P (m): the DD geometric range of channel k against the epoch's
// base channel (its first), the remote at P. Shared by the search, the
// driver, the restore and the fixes.
double KarDdRange(const OtfEpoch& epoch, const OtfChannel& k, const double p[3]);
// A satellite or channel count held to 0 .. kMaxChannels (the lists' size).
std::int32_t KarChannelCount(std::int32_t count);

// Keys of SortIntersections and CleanIntersections.
constexpr std::int32_t kKarSortRms = 0;      // RMS ascending
constexpr std::int32_t kKarSortRmsDown = 1;  // RMS descending
constexpr std::int32_t kKarSortIonoRms = 2;  // ionospheric RMS ascending

// Comb sort of the block's intersections by `key` (equal keys are never
// exchanged); fewer than 2 records or another key: nothing.
void SortIntersections(KarBaseline& block, std::int32_t key);
// Every intersection's RMS := sqrt(weighted sum / weighted dof); nothing
// while the weighted dof is not positive.
void ComputeIntersectionSigmas(KarBaseline& block);
// The channel of `prn` among all the epoch's channels (base included), its
// index into *index when given; null when absent.
OtfChannel* FindOtfChannel(OtfEpoch& epoch, std::int32_t prn, std::int32_t* index);
// The channels (and indices; either output may be null) of the n PRNs among
// the channels after the base. 0, or 1 with "Error: Prn %d not found in OTF
// channel data at %.1lf s" in `failure` (may be null).
std::int32_t FindOtfChannels(OtfEpoch& epoch, std::int32_t n, const std::int32_t* prns,
                             std::int32_t* indices, OtfChannel** channels, FailureRecord* failure);
// The GPS PRNs after the base (without L2-missing channels when
// `skipL2Missing`) and their channel indices (either output may be null);
// their count, 0 with fewer than 2 channels.
std::int32_t GetOtfPrns(const OtfEpoch& epoch, std::int32_t* prns, std::int32_t skipL2Missing,
                        std::int32_t* indices);
// The PRNs of list1 also in list2, in list1's order, with their indices in
// both lists (the index outputs may be null). Returns their count.
std::int32_t MatchPrnLists(std::int32_t count1, const std::int32_t* list1, std::int32_t count2,
                           const std::int32_t* list2, std::int32_t* out, std::int32_t* index1,
                           std::int32_t* index2);
// Makes `newBase` the epoch's base: its channel exchanged with the first and
// every other channel's double differences formed again from the single
// differences (the new base's become 0). 0, also when it is the base
// already; 1 with fewer than 2 channels or without the PRN.
std::int32_t ChangeOtfBase(std::int32_t newBase, OtfEpoch& epoch);
// "LOW", "MEDIUM", "HIGH", "IONO", else "UNKNOWN": constant texts, valid for
// the whole run.
const char* GetNoiseModelName(std::int32_t code);
// "PASS" for a non-zero flag, "FAIL" for 0.
const char* PassFailText(std::int32_t flag);
// t1 - t2 (s) folded by one week, as TimeDiffWeekWrap.
double GpsTimeDiff(double t1, double t2);

// cIonex: the single-frequency ionospheric correction from global
// ionosphere maps, a set of up to 24 IONEX files (cIonexFile).
//
// The slant delay on L1 is the vertical TEC at the pierce point of the line
// of sight through a thin shell (base radius + HGT1), interpolated
// bilinearly in each of the two maps around the time, after turning the
// point's longitude with the sun-fixed maps, linearly in time between them,
// and mapped to the line of sight with 1 / cos z' (z' the zenith angle at the
// pierce point):  delay = 40.3 x 10^16 TEC / (f_L1^2 cos z')  metres.
#pragma once

#include <cstdint>

#include "gnss/core/last_error.h"
#include "gnss/ionex/ionex_file.h"

constexpr std::int32_t kMaxIonexFiles = 24;
// Slant-delay failures sent to a message function after an engine start.
constexpr std::int32_t kMaxSlantDelayReports = 20;

// The receiver's part of a pierce point (IonoPiercePoint): the receiver
// (earth-centred, m), its distance from the earth's centre and the rotation
// to its local frame at its geocentric latitude and longitude.
struct IonexPierceOrigin {
  double receiver[3];
  double radius;  // m
  double rotation[3][3];
};

class cIonex {
 public:
  cIonex();
  ~cIonex();
  cIonex(const cIonex&) = delete;
  cIonex& operator=(const cIonex&) = delete;

  // Opens the file into the next free reader. 0; -1 with the model's text:
  // "Error maximum number of IONEX Files is %i" (24), or the reader's open
  // failure, after which the reader is returned to its fresh state for the
  // next file.
  std::int32_t iAddFile(const char* name);

  // Slant ionospheric delay on L1 (m) at t (full GPS s) from the receiver to
  // the satellite (earth-centred, m), taken from the first file, in the order
  // added, whose map epochs span t. The zenith argument is not used (the
  // angle comes from the positions). 0.0 on every failure: no file spans t
  // ("Time not covered in any Ionex Files"), positions that are not finite,
  // zero or equal, a line of sight that misses the shell, a cell or corner
  // outside the grid ("Not able to locate value in IONEX map."), a corner
  // without a value, or the file's map-request failure. The first 20
  // failures since the engine started (ResetSlantDelayFailures) set the
  // model's text and go to its message function with the seconds of week.
  // On a global grid (LON2 - LON1 = 360) each turned longitude is reduced
  // into [LON1, LON1 + 360), so that the date line is no edge.
  double GetSlantDelay(double time, double zenith, const double receiver[3],
                       const double satellite[3]);

  void SetMessageFunc(MessageHookType function) { message_func_ = function; }
  const char* MessageText() const { return message_text_; }
  std::int32_t FileCount() const { return file_count_; }
  // Reader i of the 24 (null outside 0..23).
  cIonexFile* Reader(std::int32_t i);

 private:
  // A slant-delay failure: the text and the message under the report limit.
  double Fail(double seconds_of_week, const char* text);

  char message_text_[kIonexTextSize];
  double semi_major_axis_;  // m
  double semi_minor_axis_;  // m
  MessageHookType message_func_;
  cIonexFile readers_[kMaxIonexFiles];
  std::int32_t file_count_;
  // The receiver of the last slant delay: the satellites of one station and
  // epoch share it, so its frame is formed once for them.
  IonexPierceOrigin origin_;
  bool origin_set_;
};

// Bilinear interpolation in a grid cell: p = (lon - west) / (east - west),
// q = (lat - south) / (north - south);
// value = ((1 - p) sw + p se) (1 - q) + ((1 - p) nw + p ne) q.
double IonexBilinear(double latitude, double longitude, double south_west, double south_east,
                     double north_west, double north_east, const IonexGridCell& cell);

// The pierce point of the line of sight from the receiver to the satellite
// (earth-centred, m) through a shell of radius S = base radius + shell height
// (m): the zenith angle z at the receiver from its local frame (geocentric
// latitude and longitude), z' = asin(r sin z / S) with r = |receiver|,
// psi = z - z', the distance s = sqrt(S^2 + r^2 - 2 r S cos psi) along the
// line of sight; pierce point = receiver + (s / |d|) d, d = satellite -
// receiver. 0 with the pierce point and z' (rad); -1 (outputs untouched)
// for positions that are not finite or the zero vector, equal positions, a
// shell that is not above the earth's centre, or r sin z / S beyond 1.
std::int32_t IonoPiercePoint(const double receiver[3], const double satellite[3],
                             double shell_height, double base_radius, double pierce[3],
                             double* pierce_zenith);

// The failure count of GetSlantDelay back to 0; each engine's start calls it.
void ResetSlantDelayFailures();
// Failures of GetSlantDelay counted since the last reset.
std::int32_t SlantDelayFailures();

// NADCON grid pairs: the input is the .las file, a marker "#LOS#" and the
// .los file. An accepted pair is interpolated both ways at points inside,
// on the edges of and outside its region.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_files.h"
#include "gnss/datum/nadcon_grid.h"

namespace {

void Convert(const NadconGrid& grid, double latitude, double longitude) {
  char error[256];
  double lat_out, lon_out, lon_shift, lat_shift;
  CheckGridRegion(grid.lat, latitude, longitude, error, sizeof error);
  NadconGridForward(grid, latitude, longitude, &lat_out, &lon_out, &lon_shift, &lat_shift, error,
                    sizeof error);
  NadconGridInverse(grid, latitude, longitude, &lat_out, &lon_out, &lon_shift, &lat_shift, error,
                    sizeof error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::SplitInput(data, size, "#LOS#", 2);
  if (parts.size() < 2) return 0;
  NadconGrid grid{};
  const std::string lat = fuzz::WriteScratchFile("grid.las", parts[0]);
  const std::string lon = fuzz::WriteScratchFile("grid.los", parts[1]);
  std::snprintf(grid.lat_name, sizeof grid.lat_name, "%s", lat.c_str());
  std::snprintf(grid.lon_name, sizeof grid.lon_name, "%s", lon.c_str());
  char error[256];
  if (OpenNadconGridFiles(&grid, error, sizeof error) != 0) {
    if (grid.lat_file != nullptr || grid.lon_file != nullptr) __builtin_trap();
    return 0;
  }
  const NadconGridHeader& h = grid.lat;
  const double fractions[] = {-0.25, 0.0, 1e-7, 0.3, 0.5, 0.999999, 1.0, 1.5};
  for (double u : fractions) {
    for (double v : fractions) {
      Convert(grid, h.min_lat + u * (static_cast<double>(h.max_lat) - h.min_lat),
              h.min_lon + v * (static_cast<double>(h.max_lon) - h.min_lon));
    }
  }
  CloseNadconGridFiles(&grid, error, sizeof error);
  return 0;
}

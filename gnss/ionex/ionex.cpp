#include "gnss/ionex/ionex.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/core/error_text.h"
#include "gnss/math/geodesy.h"
#include "gnss/math/vec3.h"

namespace {

constexpr char kTooManyFiles[] = "Error maximum number of IONEX Files is %i";
constexpr char kTimeNotCovered[] = "Time not covered in any Ionex Files";
constexpr char kNoValue[] = "Not able to locate value in IONEX map.";

// A grid that closes around the earth: LON2 - LON1 = 360 degrees.
constexpr double kGlobalGridTolerance = 1e-6;  // degrees
constexpr double kFullTurn = 360.0;            // degrees

// One count for every model of the library (the engine's and the
// single-point object's).
std::atomic<std::int32_t> g_slant_delay_failures{0};

bool IsFiniteVector(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The longitude (rad) that EcefToGeodetic gives for a point on the semi-axes
// a and b: atan2(y, x) whatever the ellipsoid, and 0 where that function
// gives 0 (a point or axes not finite, axes not positive, the polar axis).
// Its latitude iteration, of no use here, is left out.
double GeodeticLongitude(const double p[3], double a, double b) {
  if (!IsFiniteVector(p) || !std::isfinite(a) || !std::isfinite(b) || !(a > 0.0) || !(b > 0.0))
    return 0.0;
  if (p[0] == 0.0 && p[1] == 0.0) return 0.0;
  return std::atan2(p[1], p[0]);
}

// The receiver's part of its pierce points; the receiver must be finite.
void SetPierceOrigin(const double receiver[3], IonexPierceOrigin* origin) {
  for (int i = 0; i < 3; ++i) origin->receiver[i] = receiver[i];
  origin->radius = std::sqrt(Dot3(receiver, receiver));
  const double latitude = std::atan(receiver[2] / std::hypot(receiver[0], receiver[1]));
  const double longitude = std::atan2(receiver[1], receiver[0]);
  LocalRotation(latitude, longitude, origin->rotation);
}

// IonoPiercePoint from the receiver's part.
std::int32_t PierceFromOrigin(const IonexPierceOrigin& origin, const double satellite[3],
                              double shell_height, double base_radius, double pierce[3],
                              double* pierce_zenith) {
  if (!IsFiniteVector(satellite)) return -1;
  const double* receiver = origin.receiver;
  const double r = origin.radius;
  double d[3];
  Difference3(satellite, receiver, d);
  const double distance = std::sqrt(Dot3(d, d));
  if (r == 0.0 || std::sqrt(Dot3(satellite, satellite)) == 0.0 || distance == 0.0) return -1;
  const double shell = base_radius + shell_height;
  if (!(shell > 0.0)) return -1;
  double local[3];
  RotateToLocal(origin.rotation, d, local);
  const double zenith = kPi / 2.0 - std::atan(local[2] / std::hypot(local[0], local[1]));
  const double ratio = r * std::sin(zenith) / shell;
  // A receiver above the shell looking sideways never crosses it.
  if (!(ratio <= 1.0)) return -1;
  const double zenith_shell = std::asin(ratio);
  const double psi = zenith - zenith_shell;
  const double s = std::sqrt(shell * shell + r * r - 2.0 * r * shell * std::cos(psi));
  for (int i = 0; i < 3; ++i) pierce[i] = receiver[i] + s / distance * d[i];
  *pierce_zenith = zenith_shell;
  return 0;
}

// The longitude reduced into [from, from + 360).
double ReduceLongitude(double longitude, double from) {
  double d = std::fmod(longitude - from, kFullTurn);
  if (d < 0.0) d += kFullTurn;
  // fmod of a value a hair below a multiple of 360 can come back as 360
  // after the addition.
  if (d >= kFullTurn) d = 0.0;
  return from + d;
}

}  // namespace

void ResetSlantDelayFailures() { g_slant_delay_failures = 0; }
std::int32_t SlantDelayFailures() { return g_slant_delay_failures; }

double IonexBilinear(double latitude, double longitude, double south_west, double south_east,
                     double north_west, double north_east, const IonexGridCell& cell) {
  const double p = (longitude - cell.west) / (cell.east - cell.west);
  const double q = (latitude - cell.south) / (cell.north - cell.south);
  return ((1.0 - p) * south_west + p * south_east) * (1.0 - q) +
         ((1.0 - p) * north_west + p * north_east) * q;
}

std::int32_t IonoPiercePoint(const double receiver[3], const double satellite[3],
                             double shell_height, double base_radius, double pierce[3],
                             double* pierce_zenith) {
  if (!IsFiniteVector(receiver)) return -1;
  IonexPierceOrigin origin;
  SetPierceOrigin(receiver, &origin);
  return PierceFromOrigin(origin, satellite, shell_height, base_radius, pierce, pierce_zenith);
}

cIonex::cIonex()
    : semi_major_axis_(kWgs84A),
      semi_minor_axis_(kIonexSemiMinorAxis),
      message_func_(nullptr),
      file_count_(0),
      origin_{},
      origin_set_(false) {
  message_text_[0] = '\0';
}

cIonex::~cIonex() = default;

cIonexFile* cIonex::Reader(std::int32_t i) {
  if (i < 0 || i >= kMaxIonexFiles) return nullptr;
  return &readers_[i];
}

std::int32_t cIonex::iAddFile(const char* name) {
  if (file_count_ >= kMaxIonexFiles) {
    FormatErrorText(message_text_, kTooManyFiles, kMaxIonexFiles);
    return -1;
  }
  cIonexFile& reader = readers_[file_count_];
  if (reader.SetFileName(name) == 0 && reader.iOpen() == 0) {
    ++file_count_;
    return 0;
  }
  FormatErrorText(message_text_, "%s", reader.MessageText());
  reader.Reset();
  return -1;
}

double cIonex::Fail(double seconds_of_week, const char* text) {
  if (g_slant_delay_failures.fetch_add(1) < kMaxSlantDelayReports) {
    FormatErrorText(message_text_, "%s", text);
    if (message_func_ != nullptr) message_func_(seconds_of_week, message_text_);
  } else {
    // Past the limit nothing is counted any more, so the count cannot wrap.
    g_slant_delay_failures = kMaxSlantDelayReports;
  }
  return 0.0;
}

double cIonex::GetSlantDelay(double time, double /*zenith*/, const double receiver[3],
                             const double satellite[3]) {
  const double sow = time - std::trunc(time / kSecondsPerWeek) * kSecondsPerWeek;
  cIonexFile* file = nullptr;
  for (std::int32_t i = 0; i < file_count_ && file == nullptr; ++i)
    if (readers_[i].FirstMapTime() <= time && time <= readers_[i].LastMapTime())
      file = &readers_[i];
  if (file == nullptr) return Fail(sow, kTimeNotCovered);

  // The same receiver bit for bit has the same frame.
  if (!IsFiniteVector(receiver)) return Fail(sow, kNoValue);
  if (!origin_set_ || std::memcmp(origin_.receiver, receiver, sizeof origin_.receiver) != 0) {
    SetPierceOrigin(receiver, &origin_);
    origin_set_ = true;
  }
  double pierce[3];
  double pierce_zenith = 0.0;
  if (PierceFromOrigin(origin_, satellite, file->Hgt1(), file->BaseRadius(), pierce,
                       &pierce_zenith) != 0)
    return Fail(sow, kNoValue);
  const double latitude =
      std::atan(pierce[2] / std::hypot(pierce[0], pierce[1])) * kRadiansToDegrees;
  const double longitude =
      GeodeticLongitude(pierce, semi_major_axis_, semi_minor_axis_) * kRadiansToDegrees;

  IonexMapEntry map1{};
  IonexMapEntry map2{};
  if (file->iGetMaps(time, &map1, &map2) != 0) return Fail(sow, file->MessageText());
  const double t1 = map1.seconds + map1.week * kSecondsPerWeek;
  const double t2 = map2.seconds + map2.week * kSecondsPerWeek;

  // The maps are sun-fixed: the point turns with the earth between the map
  // epoch and t, one turn a day.
  double lon1 = longitude + kFullTurn * (time - t1) * kPerSecondOfDay;
  double lon2 = longitude + kFullTurn * (time - t2) * kPerSecondOfDay;
  if (std::fabs(file->Lon2() - file->Lon1() - kFullTurn) < kGlobalGridTolerance) {
    lon1 = ReduceLongitude(lon1, file->Lon1());
    lon2 = ReduceLongitude(lon2, file->Lon1());
  }

  double tec[2] = {0.0, 0.0};
  const IonexMapEntry* maps[2] = {&map1, &map2};
  const double lons[2] = {lon1, lon2};
  for (int m = 0; m < 2; ++m) {
    IonexGridCell cell{};
    file->GetGridCell(latitude, lons[m], &cell);
    // A point beyond the first grid line gets a cell whose bounds coincide.
    if (cell.north == cell.south || cell.east == cell.west) return Fail(sow, kNoValue);
    const double sw = file->GetGridValue(*maps[m], cell.south, cell.west);
    const double se = file->GetGridValue(*maps[m], cell.south, cell.east);
    const double nw = file->GetGridValue(*maps[m], cell.north, cell.west);
    const double ne = file->GetGridValue(*maps[m], cell.north, cell.east);
    if (sw < 0.0 || se < 0.0 || nw < 0.0 || ne < 0.0) return Fail(sow, file->MessageText());
    tec[m] = IonexBilinear(latitude, lons[m], sw, se, nw, ne, cell);
  }
  // Maps of the same epoch: the first one.
  const double vertical =
      t2 == t1 ? tec[0] : ((t2 - time) * tec[0] + (time - t1) * tec[1]) / (t2 - t1);
  return kIonoDelayFactor * kElectronsPerTecu * vertical /
         (kGpsL1Freq * kGpsL1Freq * std::cos(pierce_zenith));
}

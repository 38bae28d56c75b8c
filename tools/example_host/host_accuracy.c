#include "tools/example_host/host_accuracy.h"

#include <math.h>
#include <string.h>

/* The host links none of the engines' code, so it carries the two WGS84
 * numbers it needs itself. */
static const double kWgs84A = 6378137.0;           /* m, semi-major axis (NIMA TR8350.2) */
static const double kWgs84F = 1.0 / 298.257223563; /* flattening (NIMA TR8350.2) */

/* Geodetic latitude of an earth-centred point, rad: the fixed-point
 * iteration on tan(lat) = z / (p (1 - e^2 N / (N + h))), which converges to
 * far below a nanoradian in five steps near the earth's surface. */
static double GeodeticLatitude(const double x[3]) {
  const double e2 = kWgs84F * (2.0 - kWgs84F);
  const double p = hypot(x[0], x[1]);
  double lat = atan2(x[2], p * (1.0 - e2));
  for (int i = 0; i < 5; ++i) {
    const double s = sin(lat);
    const double n = kWgs84A / sqrt(1.0 - e2 * s * s);
    /* p / cos(lat) - N would divide by zero at a pole; N + h is written
     * with both projections so that it never does. */
    const double nh = p * cos(lat) + x[2] * s + n * e2 * s * s;
    lat = atan2(x[2], p * (1.0 - e2 * n / nh));
  }
  return lat;
}

void HostEcefToEnu(const double at[3], const double delta[3], double enu[3]) {
  const double lat = GeodeticLatitude(at), lon = atan2(at[1], at[0]);
  const double sl = sin(lat), cl = cos(lat), so = sin(lon), co = cos(lon);
  enu[0] = -so * delta[0] + co * delta[1];
  enu[1] = -sl * co * delta[0] - sl * so * delta[1] + cl * delta[2];
  enu[2] = cl * co * delta[0] + cl * so * delta[1] + sl * delta[2];
}

/* Sums of squares until Finish turns them into RMS values. */
static void Add(HostAccuracy* a, const HostEpoch* e, const double enu[3]) {
  const double h2 = enu[0] * enu[0] + enu[1] * enu[1];
  const double whole = sqrt(h2 + enu[2] * enu[2]);
  a->horizontalRms += h2;
  a->verticalRms += enu[2] * enu[2];
  if (a->count == 0 || whole > a->largest) {
    a->largest = whole;
    a->largestWeek = e->week;
    a->largestTime = e->time;
  }
  a->count += 1;
}

static void Finish(HostAccuracy* a) {
  if (a->count == 0) return;
  a->horizontalRms = sqrt(a->horizontalRms / (double)a->count);
  a->verticalRms = sqrt(a->verticalRms / (double)a->count);
}

HostTruthComparison CompareWithTruth(const HostEpochTable* table, const HostTruth* truth) {
  HostTruthComparison c;
  memset(&c, 0, sizeof c);
  for (size_t i = 0; i < table->count; ++i) {
    const HostEpoch* e = &table->epochs[i];
    double mark[3];
    if (!HostTruthMarkAt(truth, e->key, mark)) {
      c.unmatched += 1;
      continue;
    }
    const double delta[3] = {e->remoteEcef[0] - mark[0], e->remoteEcef[1] - mark[1],
                             e->remoteEcef[2] - mark[2]};
    double enu[3];
    HostEcefToEnu(mark, delta, enu);
    Add(&c.solved, e, enu);
    if (e->fixed) Add(&c.fixed, e, enu);
  }
  Finish(&c.solved);
  Finish(&c.fixed);
  return c;
}

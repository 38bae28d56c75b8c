// The broadcast navigation records of the ephemeris store: GPS and GLONASS
// ephemerides, the broadcast ionosphere and UTC terms, and the list node that
// holds one record in the store.
//
// Angles are in radians and rates in radians per second, as IS-GPS-200
// broadcasts them; GLONASS positions, velocities
// and accelerations are PZ-90 values in km, km/s and km/s^2.
#pragma once

#include <cstdint>

struct GpsEphRecord {
  std::int32_t prn;   // 1-32
  std::int32_t week;  // GPS week of the record as read (a week below 500 counts 1024 more)
  // Three further values of the first record line, carried with the record
  // and not used by the computations.
  std::int32_t el1_int1;
  double el1_real;
  std::int32_t el1_int2;
  std::int32_t toc;  // clock reference time, s of week
  double af2;        // clock drift rate, s/s^2
  double af1;        // clock drift, s/s
  double af0;        // clock bias, s
  std::int32_t iode;
  double crs;        // m
  double delta_n;    // rad/s
  double m0;         // rad
  double cuc;        // rad
  double e;          // eccentricity
  double cus;        // rad
  double sqrt_a;     // square root of the semi-major axis, m^(1/2)
  std::int32_t toe;  // reference time of ephemeris, s of week
  double cic;        // rad
  double omega0;     // rad
  double cis;        // rad
  double i0;         // rad
  double crc;        // m
  double omega;      // argument of perigee, rad
  double omega_dot;  // rad/s
  double idot;       // rad/s
};

struct GlnEphRecord {
  std::int32_t slot;      // 33-71
  std::int32_t prn_int;   // second value of the Prn line, carried
  std::int32_t tkb_int;   // first value of the Tkb line, carried
  std::int32_t tod;       // reference time of day, Moscow time, s
  double drift;           // clock drift term (first Lte value)
  double bias;            // clock bias term (second Lte value), s
  std::int32_t lte_int;   // third Lte value, carried
  double pos[3];          // km
  double vel[3];          // km/s
  double acc[3];          // luni-solar acceleration, km/s^2
  std::int32_t flg_int;   // first Flg value, carried
  std::int32_t health;    // 0 healthy
  std::int32_t ash_int1;  // first Ash value, carried
  double clock_offset;    // further clock offset term (second Ash value), s
  std::int32_t channel;   // frequency channel number k
  std::int32_t ash_int2;  // fourth Ash value, carried
  double l1_freq;         // Hz, 1602 MHz + k x 562.5 kHz
  double l2_freq;         // Hz, 1246 MHz + k x 437.5 kHz
  double gps_ref_time;    // reference time, GPS seconds of week
};

// Flag bits of GpsIonTerms.
constexpr std::uint32_t kIonHasUtc = 0x1;    // utc_offset present
constexpr std::uint32_t kIonHasAlpha = 0x2;  // alpha present
constexpr std::uint32_t kIonHasBeta = 0x4;   // beta present

struct GpsIonTerms {
  std::uint32_t flags;      // kIonHasUtc, kIonHasAlpha, kIonHasBeta
  std::int32_t utc_offset;  // GPS-UTC, s
  double alpha[4];          // Klobuchar amplitude coefficients, s, s/sc, s/sc^2, s/sc^3
  double beta[4];           // Klobuchar period coefficients, s, s/sc, s/sc^2, s/sc^3
};

// The terms of a GPS record that do not depend on the time asked for,
// formed once when the record is stored, each exactly as the orbit and clock
// formulas would form it on every call (so the results are the same bits).
struct GpsOrbitTerms {
  double a;                  // semi-major axis sqrt(A)^2, m
  double n;                  // corrected mean motion sqrt(mu / A^3) + delta-n, rad/s
  double one_minus_e2;       // 1 - e^2
  double sqrt_1me2;          // sqrt(1 - e^2)
  double v_rate_denom;       // (1 - e^2)^1.5 as (1 - e^2) sqrt(1 - e^2), of the true-anomaly rate
  double radius_rate_scale;  // A e n, m rad/s, of the radius rate
  double relativity_scale;   // F e sqrt(A), s, of the relativistic clock term
  double node_rate;          // OMEGADOT - earth rotation rate, rad/s
};

// A GLONASS record's velocity derivative at its own state (km/s^2): the
// first Runge-Kutta stage of every integration of the record starts there.
struct GlnStartTerms {
  double acc[3];
};

// The terms a list node keeps beside its record.
template <typename Record>
struct RecordTerms;
template <>
struct RecordTerms<GpsEphRecord> {
  using Type = GpsOrbitTerms;
};
template <>
struct RecordTerms<GlnEphRecord> {
  using Type = GlnStartTerms;
};

// One record in a store list. The store allocates every node on its own so
// that a record keeps its address while the store holds it: the per-PRN
// caches and the callers keep pointers to records.
template <typename Record>
struct EphListNode {
  std::int32_t prn;       // GPS 1-32, GLONASS 33-71
  std::int32_t ref_time;  // reference time, s of week
  std::int64_t key;       // time key, full GPS seconds
  // The key as formed when the record was stored. Week repair forms the key
  // again; a later copy of the record as read is still a duplicate.
  std::int64_t read_key;
  EphListNode* next;
  Record record;
  typename RecordTerms<Record>::Type terms;  // formed with the record, never changed apart
};

using GpsEphNode = EphListNode<GpsEphRecord>;
using GlnEphNode = EphListNode<GlnEphRecord>;

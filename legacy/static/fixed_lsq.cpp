#include "legacy/static/fixed_lsq.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/last_error.h"
#include "gnss/math/row_matrix.h"
#include "gnss/math/vec3.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/legacy_matrix.h"
#include "legacy/filter/message_log.h"
#include "legacy/kar/otf_search.h"

namespace {

constexpr double kPatternOff = 0.5;  // off-diagonal share of the DD variance: the base is common

constexpr const char* kNoMemory = "Error: not enough memory";
constexpr const char* kBadPattern = "Error: Bad cl matrix ";
constexpr const char* kNotFound = "Error: Satellite not found in seq update";
constexpr const char* kRowMismatch = "Error: row mis-match in fixed seq update";

// One double difference of the epoch: the satellite against the base.
struct dd_term {
  std::uint32_t prn;
  std::int32_t place;  // in the searched PRN list (the candidates' integers)
  double master;       // m: lambda phi + rho_m(base) - rho_m(sat), free of the remote position
  double dd_l1;        // cycles, the channel's DD phases
  double dd_l2;
};

bool InDataSet(const static_data_set& set, std::uint32_t prn) {
  for (std::uint32_t p : set.prns) {
    if (p == 0) return false;
    if (p == prn) return true;
  }
  return false;
}

// The double differences of every satellite of the current list after the
// base that the static data set holds, in list order. Their count.
std::int32_t FormTerms(const LegacyContext& c, dd_term* terms) {
  const epoch_lists& l = c.lists;
  const sat_tables& t = c.tables;
  const std::uint32_t base = l.dd_prn_list[0];
  if (base == 0 || base >= static_cast<std::uint32_t>(kSatSlots)) return 0;
  const double lambda = otf_primary_wavelength(c);
  const double rho_mb = EcefHypotDistance(c.master.pos, t.master_sats[base].pos);
  const std::int32_t count = std::min(l.state_count, static_cast<std::int32_t>(kListEntries));
  std::int32_t n = 0;
  for (std::int32_t k = 1; k < count; ++k) {
    const std::uint32_t prn = l.dd_prn_list[k];
    if (prn == 0 || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    if (!InDataSet(c.fixed.data_set, prn)) continue;
    const channel_rec& ch = t.channels[prn];
    dd_term& d = terms[n++];
    d.prn = prn;
    d.place = -1;
    d.master =
        lambda * ch.dd_phase + rho_mb - EcefHypotDistance(c.master.pos, t.master_sats[prn].pos);
    d.dd_l1 = ch.dd_phase;
    d.dd_l2 = ch.dd_l2_phase;
  }
  return n;
}

// Finds every term's satellite in the searched list; false with the
// message logged and kept as the reason.
bool FindPlaces(LegacyContext& c, dd_term* terms, std::int32_t n) {
  const otf_search_state& o = c.otf;
  const std::int32_t searched = std::min(o.searched_count, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t i = 0; i < n; ++i) {
    const auto* at = std::find(o.searched, o.searched + searched, static_cast<int>(terms[i].prn));
    if (at == o.searched + searched) {
      log_message(c, kNotFound);
      SetLastErrorText(kNotFound);
      return false;
    }
    terms[i].place = static_cast<std::int32_t>(at - o.searched);
  }
  return true;
}

// The candidate's integer part of a double difference (m), less the
// ionospheric delay its L1 and L2 integers imply under the IONO model.
double IntegerPart(const LegacyContext& c, const dd_term& d, const qs_intersection& q,
                   std::int32_t model, double lambda) {
  const std::int32_t n1 = q.amb[d.place];
  double part = n1 * lambda;
  if (model == kL2NoiseIono) {
    part -=
        iono_from_amb(c, static_cast<std::int32_t>(d.prn), d.dd_l1, d.dd_l2, n1, q.amb_l2[d.place]);
  }
  return part;
}

// The top-left n x n of the pattern made (v on the diagonal, v/2
// elsewhere) and inverted in place. False when it cannot be inverted.

void ResetMatrices(fixed_solution_rec& r) {
  for (row_matrix* m : {&r.work, &r.pattern, &r.design, &r.design_t_w, &r.normal}) m->reset();
}

void ClearRecord(fixed_solution_rec& r) {
  ResetMatrices(r);
  r.has_solution = r.allocated = r.rows = r.unknowns = r.active_rows = 0;
  r.phase_var = 0.0;
  r.candidates = 0;
  r.best = qs_intersection{};
  r.second = qs_intersection{};
  r.multi = 0;
  r.reliability = r.rms = 0.0;
  r.rel_pass = r.rms_pass = 0;
  r.span = r.first_time = r.last_time = 0.0;
}

}  // namespace

std::int32_t init_fixed_lsq(LegacyContext& context, fixed_solution_rec* record, std::int32_t rows,
                            std::int32_t unknowns, double v) {
  fixed_solution_rec& r = *record;
  free_fixed_lsq(record);
  ClearRecord(r);
  r.rows = rows;
  r.unknowns = unknowns;
  if (!take_matrix(context, r.normal, unknowns, unknowns) ||
      !take_matrix(context, r.work, unknowns, unknowns) ||
      !take_matrix(context, r.design_t_w, unknowns, rows) ||
      !take_matrix(context, r.design, rows, unknowns) ||
      !take_matrix(context, r.pattern, rows, rows)) {
    ResetMatrices(r);
    SetLastErrorText(kNoMemory);
    return 1;
  }
  r.phase_var = v;
  if (!invert_dd_pattern(&r, rows)) {
    SetLastErrorText(kBadPattern);
    return 1;
  }
  if (context.tables.qs_table != nullptr) {
    qs_intersection* table = context.tables.qs_table.get();
    for (std::int32_t i = 0; i < kQsCandidates; ++i) std::fill_n(table[i].normal, 3, 0.0);
  }
  matrix_zero(r.normal.get(), unknowns, unknowns);
  r.allocated = 1;
  r.active_rows = rows;
  return 0;
}

bool invert_dd_pattern(fixed_solution_rec* record, std::int32_t k) {
  fixed_solution_rec& r = *record;
  matrix_zero(r.pattern.get(), r.rows, r.rows);
  for (std::int32_t i = 0; i < k; ++i) {
    for (std::int32_t j = 0; j < k; ++j) {
      r.pattern[i][j] = i == j ? r.phase_var : kPatternOff * r.phase_var;
    }
  }
  return matrix_cholesky_invert(r.pattern.get(), k) == 0;
}

void free_fixed_lsq(fixed_solution_rec* record) {
  ResetMatrices(*record);
  if (record->allocated != 0) ClearRecord(*record);
}

std::int32_t fixed_seq_update(LegacyContext& context, std::int32_t model) {
  fixed_solution_rec& r = context.fixed.continuous;
  if (r.allocated == 0 || r.unknowns != kFixedUnknowns) {
    SetLastErrorText(kNoMemory);
    return 1;
  }
  const sat_tables& t = context.tables;
  const std::uint32_t base = context.lists.dd_prn_list[0];
  dd_term terms[kListEntries];
  const std::int32_t n = FormTerms(context, terms);
  if (n == 0) return 0;
  const double* x = context.remote.pos;
  const double* sb = t.remote_sats[base].pos;
  const double rho_b = EcefHypotDistance(x, sb);
  const double lambda = otf_primary_wavelength(context);
  // The rows: d(omega)/dx, the unit vectors from the satellites to the
  // remote; no more than the record holds.
  const std::int32_t k = std::min(n, r.rows);
  double omega[kListEntries];
  for (std::int32_t i = 0; i < n; ++i) {
    const double* ss = t.remote_sats[terms[i].prn].pos;
    const double rho_s = EcefHypotDistance(x, ss);
    omega[i] = terms[i].master + rho_s - rho_b;
    if (i >= k) continue;
    for (int a = 0; a < 3; ++a) r.design[i][a] = (x[a] - ss[a]) / rho_s - (x[a] - sb[a]) / rho_b;
  }
  // The weight is the inverse of the pattern of the k rows formed (not a
  // block of the larger inverse, which would weigh what the double
  // differences share too much); kept while the row count stays.
  if (r.active_rows != k) {
    r.active_rows = 0;
    if (!invert_dd_pattern(&r, k)) {
      SetLastErrorText(kBadPattern);
      return 1;
    }
    r.active_rows = k;
  }
  double** T = r.design_t_w.get();
  mat_mult(r.design.get(), k, 3, r.pattern.get(), k, k, T, 1);
  mat_mult(T, 3, k, r.design.get(), k, 3, r.work.get(), 0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.normal[i][j] += r.work[i][j];
  }

  const std::int32_t count = t.qs_count;
  if (count < 1) return 0;
  if (!FindPlaces(context, terms, n)) return 1;
  if (n != k) {
    SetLastErrorText(kRowMismatch);
    return 1;
  }
  qs_intersection* table = t.qs_table.get();
  for (std::int32_t e = 0; e < count; ++e) {
    qs_intersection& q = table[e];
    double ell[kListEntries];
    for (std::int32_t i = 0; i < k; ++i) {
      ell[i] = IntegerPart(context, terms[i], q, model, lambda) + omega[i];
    }
    for (int a = 0; a < 3; ++a) {
      double sum = 0.0;
      for (std::int32_t i = 0; i < k; ++i) sum += T[a][i] * ell[i];
      q.normal[a] += sum;
    }
  }
  return 0;
}

std::int32_t fixed_rms_update(LegacyContext& context, std::int32_t model) {
  const sat_tables& t = context.tables;
  const std::int32_t count = t.qs_count;
  if (count < 1) return 0;
  dd_term terms[kListEntries];
  const std::int32_t n = FormTerms(context, terms);
  if (n == 0) return 0;
  if (!FindPlaces(context, terms, n)) return 1;
  const double* sb = t.remote_sats[context.lists.dd_prn_list[0]].pos;
  const double lambda = otf_primary_wavelength(context);
  qs_intersection* table = t.qs_table.get();
  for (std::int32_t e = 0; e < count; ++e) {
    qs_intersection& q = table[e];
    const double rho_b = EcefHypotDistance(q.pos, sb);
    for (std::int32_t i = 0; i < n; ++i) {
      const double rho_s = EcefHypotDistance(q.pos, t.remote_sats[terms[i].prn].pos);
      const double r =
          terms[i].master + rho_s - rho_b + IntegerPart(context, terms[i], q, model, lambda);
      q.rms_sum += r * r;
      ++q.normal_count;
    }
  }
  return 0;
}

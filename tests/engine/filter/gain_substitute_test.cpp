// The gain step's blocked substitutions and mirror against plain loops that
// spell out each element's order of operations, bit for bit, over sizes on
// both sides of the four-row blocks and the mirror's tiles.
#include "engine/filter/gain_substitute.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Size 0 checks empty input; 33 leaves one row after eight blocks of four, and 391 leaves three
// after 97.
constexpr std::int32_t kSizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 391};

// Rows allocated one by one, each exactly its width.
struct Rows {
  Rows(std::int32_t rows, std::int32_t cols, std::mt19937_64& rng, double lo, double hi)
      : data(static_cast<std::size_t>(rows)) {
    std::uniform_real_distribution<double> d(lo, hi);
    for (auto& r : data) {
      r.resize(static_cast<std::size_t>(cols));
      for (double& x : r) x = d(rng);
    }
    Point();
  }
  // The copy takes pointers to its own rows. The default copy would keep the source's, so writing
  // the expected result would overwrite the kernel's input.
  Rows(const Rows& o) : data(o.data) { Point(); }
  Rows& operator=(const Rows&) = delete;
  // Appends without clearing, so it runs once per object, after the rows have their final size.
  void Point() {
    for (auto& r : data) ptr.push_back(r.data());
  }
  // Bytes are compared, so 0.0 and -0.0 differ. Shapes are not checked: o must have the same rows
  // and widths, as a copy does.
  bool SameBits(const Rows& o) const {
    for (std::size_t r = 0; r < data.size(); ++r)
      if (std::memcmp(data[r].data(), o.data[r].data(), data[r].size() * sizeof(double)) != 0)
        return false;
    return true;
  }
  double* R(std::int32_t i) const { return ptr[static_cast<std::size_t>(i)]; }
  std::vector<std::vector<double>> data;
  std::vector<double*> ptr;
};

// The reference reads l only below its diagonal and divides through invDiag; the rest of l holds
// unrelated random numbers, so a kernel that used them would give other bits.
template <std::int32_t P>
void CheckNarrow(std::int32_t t, std::mt19937_64& rng) {
  Rows l(t, t, rng, -0.9, 0.9);
  std::vector<double> invDiag(static_cast<std::size_t>(t));
  for (double& x : invDiag) x = std::uniform_real_distribution<double>(0.3, 3.0)(rng);
  // Wider than P: the columns right of P must stay untouched.
  Rows y(t, P + 2, rng, -5.0, 5.0);
  Rows want(y);
  for (std::int32_t i = 0; i < t; ++i)
    for (std::int32_t q = 0; q < P; ++q) {
      double a = want.R(i)[q];
      // Products are subtracted one at a time with k rising, since another grouping could round
      // differently. Row 2 is (y2 - l20 y0 - l21 y1) times invDiag[2], with y0 and y1 already
      // solved.
      for (std::int32_t k = 0; k < i; ++k) a -= l.R(i)[k] * want.R(k)[q];
      want.R(i)[q] = a * invDiag[static_cast<std::size_t>(i)];
    }
  gain_substitute::NarrowRows<P>(y.ptr.data(), l.ptr.data(), invDiag.data(), t);
  EXPECT_TRUE(y.SameBits(want)) << "P " << P << " t " << t;
}

TEST(GainSubstitute, NarrowRowsMatchRowByRowBitForBit) {
  std::mt19937_64 rng(11);
  for (const std::int32_t t : kSizes) {
    CheckNarrow<1>(t, rng);
    CheckNarrow<3>(t, rng);
    CheckNarrow<4>(t, rng);
    CheckNarrow<6>(t, rng);
    CheckNarrow<8>(t, rng);
  }
}

TEST(GainSubstitute, VectorMatchesRowByRowBitForBit) {
  std::mt19937_64 rng(12);
  for (const std::int32_t t : kSizes) {
    Rows l(t, t, rng, -0.9, 0.9);
    std::vector<double> invDiag(static_cast<std::size_t>(t));
    for (double& x : invDiag) x = std::uniform_real_distribution<double>(0.3, 3.0)(rng);
    // One element more than t: the comparison covers it, so a write just past the solved part
    // shows up.
    std::vector<double> z(static_cast<std::size_t>(t) + 1);
    for (double& x : z) x = std::uniform_real_distribution<double>(-5.0, 5.0)(rng);
    std::vector<double> want(z);
    for (std::int32_t i = 0; i < t; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      for (std::int32_t k = 0; k < i; ++k)
        want[ui] -= l.R(i)[k] * want[static_cast<std::size_t>(k)];
      want[ui] *= invDiag[ui];
    }
    gain_substitute::Vector(z.data(), l.ptr.data(), invDiag.data(), t);
    EXPECT_EQ(std::memcmp(z.data(), want.data(), z.size() * sizeof(double)), 0) << "t " << t;
  }
}

TEST(GainSubstitute, MirrorCopiesTheUpperTriangleBothWays) {
  std::mt19937_64 rng(13);
  for (const std::int32_t m : kSizes) {
    Rows c(m, m, rng, -1.0, 1.0);
    // Values from 7 to 8 cannot occur in c, so an element the mirror fails to write is caught.
    Rows out(m, m, rng, 7.0, 8.0);
    gain_substitute::MirrorUpper(c.ptr.data(), out.ptr.data(), m);
    bool same = true;
    for (std::int32_t i = 0; i < m; ++i)
      for (std::int32_t j = 0; j < m; ++j) {
        // Element (3, 1) must come from c(1, 3); c's own lower triangle holds other random
        // numbers, so copying it straight would fail.
        const double want = j >= i ? c.R(i)[j] : c.R(j)[i];
        same = same && std::memcmp(&out.R(i)[j], &want, sizeof(double)) == 0;
      }
    EXPECT_TRUE(same) << "m " << m;
  }
}

}  // namespace

// CVector storage, products and print.
#include "gnss/math/vector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gnss/math/matrix.h"

namespace {

TEST(CVector, ResizeKeepsContentsWithinCapacityZeroClearsAll) {
  CVector v(5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], 0.0);
  for (int i = 0; i < 5; ++i) v[i] = i + 1.0;
  // Shrinking within the capacity changes only the length, so element 4 still holds 5.0 when the
  // vector grows back below.
  ASSERT_EQ(v.Resize(2), 0);
  EXPECT_EQ(v.Length(), 2);
  EXPECT_EQ(v.AllocatedLength(), 5);
  ASSERT_EQ(v.Resize(5), 0);
  EXPECT_EQ(v[4], 5.0);
  ASSERT_EQ(v.Resize(2), 0);
  v.Zero();  // the whole capacity, not only the length
  ASSERT_EQ(v.Resize(5), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], 0.0);
  // 8 exceeds the capacity of 5, so this call has to enlarge the storage.
  ASSERT_EQ(v.Resize(8), 0);
  EXPECT_EQ(v.AllocatedLength(), 8);
  EXPECT_EQ(v.Status(), 0);
  v.Free();
  EXPECT_EQ(v.Length(), 0);
  EXPECT_EQ(v.Data(), nullptr);
}

TEST(CVector, MultiplyAndDot) {
  CMatrix m(2, 3);
  const double values[6] = {1, 2, 3, 4, 5, 6};
  // Fills row by row: i = 5 lands at (1, 2), giving rows 1 2 3 and 4 5 6.
  for (int i = 0; i < 6; ++i) m(i / 3, i % 3) = values[i];
  CVector x(3), y(2), r;
  x[0] = 1, x[1] = 0, x[2] = -1;
  y[0] = 2, y[1] = 1;
  // Each row gives -2: 1 - 3 and 4 - 6. The empty result takes its length from the product.
  ASSERT_EQ(r.Multiply(m, x, 0), 0);  // M x
  ASSERT_EQ(r.Length(), 2);
  EXPECT_EQ(r[0], -2.0);
  EXPECT_EQ(r[1], -2.0);
  // Sums run down the columns: 2 x 1 + 4 = 6, 2 x 2 + 5 = 9, 2 x 3 + 6 = 12.
  ASSERT_EQ(r.Multiply(m, y, 1), 0);  // Mt y
  ASSERT_EQ(r.Length(), 3);
  EXPECT_EQ(r[0], 6.0);
  EXPECT_EQ(r[1], 9.0);
  EXPECT_EQ(r[2], 12.0);
  EXPECT_EQ(r.Multiply(m, y, 0), 1);  // cols 3 != length 2
  EXPECT_EQ(r.Multiply(m, x, 1), 1);  // rows 2 != length 3
  EXPECT_EQ(r.Multiply(m, r, 1), 1);  // result may not be the operand

  CVector five(5);
  for (int i = 0; i < 5; ++i) five[i] = 10.0;
  EXPECT_EQ(x.Dot(five), 0.0);   // 10 + 0 - 10 over three elements
  EXPECT_EQ(five.Dot(y), 30.0);  // 20 + 10 over two
  CVector none;
  EXPECT_EQ(none.Dot(five), 0.0);
}

TEST(CVector, PrintsEveryAllocatedElement) {
  CVector v(3);
  v[0] = 1.5, v[1] = -2, v[2] = 3;
  // The length drops to 2, yet the expected text still lists the third element.
  ASSERT_EQ(v.Resize(2), 0);
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  v.Print(f, "v", "%5.1lf");
  // The stream must be closed before buf and size are read; the buffer then belongs to the caller,
  // who frees it.
  std::fclose(f);
  const std::string s(buf, size);
  std::free(buf);
  EXPECT_EQ(s, "\n     v\n\n            1.5\n           -2.0\n            3.0\n");
}

}  // namespace

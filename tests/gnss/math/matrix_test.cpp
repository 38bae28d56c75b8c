// CMatrix storage, copies and products, checked against hand-computed values.
#include "gnss/math/matrix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Fill(CMatrix& m, std::initializer_list<double> values) {
  auto it = values.begin();
  for (int r = 0; r < m.Rows(); ++r)
    for (int c = 0; c < m.Cols(); ++c) m(r, c) = *it++;
}

void ExpectEq(const CMatrix& m, int rows, int cols, std::initializer_list<double> values) {
  ASSERT_EQ(m.Rows(), rows);
  ASSERT_EQ(m.Cols(), cols);
  auto it = values.begin();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) EXPECT_DOUBLE_EQ(m(r, c), *it++) << "at " << r << "," << c;
}

TEST(CMatrixResize, ShrinkingKeepsCapacityAndValuesGrowingBeyondReallocates) {
  CMatrix m(3, 3);
  Fill(m, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  ASSERT_EQ(m.Resize(2, 2), 0);
  ExpectEq(m, 2, 2, {1, 2, 4, 5});
  EXPECT_EQ(m.AllocatedRows(), 3);
  ASSERT_EQ(m.Resize(3, 3), 0);
  ExpectEq(m, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});

  ASSERT_EQ(m.Resize(4, 3), 0);  // beyond the capacity: exactly the request
  EXPECT_EQ(m.AllocatedRows(), 4);
  EXPECT_EQ(m.AllocatedCols(), 3);
  EXPECT_EQ(m.AllocatedCount(), 12);
  EXPECT_EQ(m.Status(), 0);

  m.Free();
  EXPECT_FALSE(m.HasStorage());
  EXPECT_EQ(m.Rows(), 0);
  EXPECT_EQ(m.AllocatedCount(), 0);
  EXPECT_EQ(m.Resize(-2, 3), 0);  // a negative size counts as 0
  EXPECT_EQ(m.Rows(), 0);

  // More elements than an i32 counts: refused, no storage, status 1.
  EXPECT_EQ(m.Resize(100000, 100000), 1);
  EXPECT_EQ(m.Status(), 1);
  EXPECT_FALSE(m.HasStorage());
  EXPECT_EQ(m.Rows(), 0);
  EXPECT_EQ(m.Resize(2, 2), 0);
  EXPECT_EQ(m.Status(), 0);
}

TEST(CMatrixMultiply, ThreeModesWithHandValues) {
  CMatrix a(2, 3);
  Fill(a, {1, 2, 3, 4, 5, 6});
  CMatrix b(2, 4);
  Fill(b, {1, 0, 2, -1, 0, 1, 1, 3});
  CMatrix r;
  // At B: (3x2)(2x4)
  ASSERT_EQ(r.Multiply(a, b, 1), 0);
  ExpectEq(r, 3, 4, {1, 4, 6, 11, 2, 5, 9, 13, 3, 6, 12, 15});

  CMatrix c(3, 2);
  Fill(c, {1, 0, 0, 1, 2, -1});
  ASSERT_EQ(r.Multiply(a, c, 0), 0);  // A C: (2x3)(3x2)
  ExpectEq(r, 2, 2, {7, -1, 16, -1});

  CMatrix d(1, 3);
  Fill(d, {1, -1, 2});
  ASSERT_EQ(r.Multiply(a, d, 2), 0);  // A Dt: (2x3)(3x1)
  ExpectEq(r, 2, 1, {5, 11});
}

TEST(CMatrixMultiply, RefusalsLeaveTheResultUntouched) {
  CMatrix a(2, 3), b(2, 4);
  CMatrix r(1, 1);
  r(0, 0) = 7.0;
  EXPECT_EQ(r.Multiply(a, b, 0), 1);  // A cols 3 != B rows 2
  EXPECT_EQ(r.Multiply(a, b, 2), 1);  // A cols 3 != B cols 4
  EXPECT_EQ(r.Multiply(b, a, 3), 1);  // no such mode
  EXPECT_EQ(r.Multiply(r, r, 0), 1);  // the result may not be an operand
  ExpectEq(r, 1, 1, {7});
}

TEST(CMatrixBlocks, CopyBlockAssignAndCopyToArray) {
  CMatrix src(2, 3);
  Fill(src, {1, 2, 3, 4, 5, 6});
  CMatrix dst(3, 4);
  dst.CopyBlock(src, 1, 1, 0, 2);  // column limit 2
  ExpectEq(dst, 3, 4, {0, 0, 0, 0, 0, 1, 2, 0, 0, 4, 5, 0});
  dst.CopyBlock(src, 2, 2, 0, 0);  // clipped to the matrix: one row, two columns
  ExpectEq(dst, 3, 4, {0, 0, 0, 0, 0, 1, 2, 0, 0, 4, 1, 2});

  CMatrix copy;
  copy.Assign(src);
  ExpectEq(copy, 2, 3, {1, 2, 3, 4, 5, 6});
  CMatrix empty;
  copy.Assign(empty);  // no storage: nothing happens
  ExpectEq(copy, 2, 3, {1, 2, 3, 4, 5, 6});

  double array[3][3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
  src.CopyToArray(&array[0][0], 3, 3, 1, 1);  // clipped to 2 x 2
  const double expected[3][3] = {{9, 9, 9}, {9, 1, 2}, {9, 4, 5}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(array[r][c], expected[r][c]);
  src.CopyToArray(&array[0][0], 3, 3, 3, 0);  // row offset = array rows: nothing
  src.CopyToArray(&array[0][0], 3, 3, -1, 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(array[r][c], expected[r][c]);
}

TEST(CMatrixElements, ZeroRowColumnScaleAdd) {
  CMatrix m(2, 4);
  Fill(m, {1, 2, 3, 4, 5, 6, 7, 8});
  m.ZeroRow(0, 1, 2);
  m.ZeroRow(1, 2, -1);  // negative count: to the end of the row
  m.ZeroRow(1, 0, 0);   // count 0: nothing
  m.ZeroRow(5, 0, -1);  // outside: nothing
  ExpectEq(m, 2, 4, {1, 0, 0, 4, 5, 6, 0, 0});
  m.ZeroColumn(0);
  ExpectEq(m, 2, 4, {0, 0, 0, 4, 0, 6, 0, 0});
  EXPECT_EQ(m.Scale(-2.0), 0);
  ExpectEq(m, 2, 4, {0, 0, 0, -8, 0, -12, 0, 0});
  CMatrix other(2, 4);
  Fill(other, {1, 1, 1, 1, 2, 2, 2, 2});
  EXPECT_EQ(m.Add(other), 0);
  ExpectEq(m, 2, 4, {1, 1, 1, -7, 2, -10, 2, 2});
  CMatrix small(1, 4);
  EXPECT_EQ(m.Add(small), 1);  // smaller: nothing added
  ExpectEq(m, 2, 4, {1, 1, 1, -7, 2, -10, 2, 2});
}

TEST(CMatrixSquare, SetDiagonalEmbedBlockUnitRowColumnSymmetrize) {
  CMatrix m;
  ASSERT_EQ(m.SetDiagonal(2.0, 0.5, 3, -1, -1), 0);
  ExpectEq(m, 3, 3, {2, 0.5, 0.5, 0.5, 2, 0.5, 0.5, 0.5, 2});
  ASSERT_EQ(m.SetDiagonal(9.0, 1.0, 0, 1, 7), 0);  // last clipped to 2
  ExpectEq(m, 3, 3, {2, 0.5, 0.5, 0.5, 9, 1, 0.5, 1, 9});
  EXPECT_EQ(m.SetDiagonal(0.0, 0.0, 0, 2, 1), 0);  // first > last: nothing
  CMatrix wide(2, 3);
  EXPECT_EQ(wide.SetDiagonal(1.0, 0.0, 0, -1, -1), 1);

  CMatrix big(4, 4);
  Fill(big, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  CMatrix block(2, 2);
  Fill(block, {-1, -2, -3, -4});
  ASSERT_EQ(big.EmbedBlock(block, 1), 0);
  ExpectEq(big, 4, 4, {1, 0, 0, 4, 0, -1, -2, 0, 0, -3, -4, 0, 13, 0, 0, 16});
  EXPECT_EQ(big.EmbedBlock(block, 3), 1);  // 3 + 2 > 4
  EXPECT_EQ(big.EmbedBlock(wide, 0), 1);   // source not square

  ASSERT_EQ(big.SetUnitRowColumn(5.0, 3), 0);
  ExpectEq(big, 4, 4, {1, 0, 0, 0, 0, -1, -2, 0, 0, -3, -4, 0, 0, 0, 0, 5});
  EXPECT_EQ(big.SetUnitRowColumn(5.0, 4), 1);

  big.SymmetrizeFromUpper();
  ExpectEq(big, 4, 4, {1, 0, 0, 0, 0, -1, -2, 0, 0, -2, -4, 0, 0, 0, 0, 5});
}

std::string Printed(const CMatrix& m, const char* fmt) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  m.Print(f, "Title", fmt);
  std::fclose(f);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

TEST(CMatrixPrint, TitleRowsAndCallerFormat) {
  CMatrix m(2, 2);
  Fill(m, {1, 2.5, -3, 4});
  EXPECT_EQ(Printed(m, "%6.2lf"), "\n          Title\n\n  1.00  2.50\n -3.00  4.00\n");
  // A format that does not convert exactly one double is not used.
  EXPECT_EQ(Printed(m, "%s%d"), Printed(m, "%14.6lf"));
}

}  // namespace

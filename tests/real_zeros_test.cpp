// Zeros of real standard and descriptor systems.
#include "examples.h"
#include "support.h"

namespace {
using namespace testing_support;

TEST(RealZeros, SlicotStandardExample) {
  RMat a, b, c, d;
  slicotStandardExample(&a, &b, &c, &d);
  ZerosResult r = computeZeros(a, b, c, d);
  expectSameZeros(r.zeros, {2.0, -1.0}, 1e-10);
  EXPECT_EQ(r.rank, 2);
  EXPECT_TRUE(r.realOutput);
}

TEST(RealZeros, SlicotDescriptorExample) {
  RMat a, e, b, c, d;
  slicotDescriptorExample(&a, &e, &b, &c, &d);
  ZerosResult r = computeZeros(a, b, c, d, &e, 1e-7);
  expectSameZeros(r.zeros, {1.0}, 1e-8);
  EXPECT_EQ(r.rank, 2);
}

}  // namespace

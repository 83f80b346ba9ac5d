// The workspace protocol: the length a query leaves (real, complex or integer) as the
// real call receives it, and the work block handed to that call.
#include "workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host.h"

namespace {

const f_int kMax = std::numeric_limits<f_int>::max();

struct LengthCase {
  const char* name;
  double stored;  // what the query writes into the first double
  f_int minimum;  // the least length the routine documents
  f_int length;   // what the real call receives
};

const LengthCase kLengths[] = {
    {"Exact", 40.0, 1, 40},
    {"TruncatedTowardZero", 7.9, 1, 7},
    {"Zero", 0.0, 1, 1},
    {"BelowOne", 0.5, 1, 1},
    {"Negative", -3.0, 1, 1},
    {"NaN", std::nan(""), 1, 1},
    {"MinimumBelowOneIsOne", 0.0, -5, 1},
    {"BelowTheLeast", 3.0, 10, 10},
    {"WrappedAroundBelowTheLeast", -2147483000.0, 10, 10},
    {"NaNGivesTheLeast", std::nan(""), 10, 10},
    {"AboveTheLeast", 12.0, 10, 12},
    {"BeyondThe32BitRange", 3e9, 1, kMax},
    {"Infinite", INFINITY, 1, kMax},
};

TEST(Workspace, QueriedLengthIsWhatTheCallReceives) {
  for (const LengthCase& c : kLengths) {
    SCOPED_TRACE(c.name);
    f_int queriedWith = 0;
    const f_int length = queryWorkspace(c.minimum, [&](double* work, f_int lwork) {
      queriedWith = lwork;
      // The scratch holds one complex element, zero: a complex routine writes its
      // length into the real part, and the imaginary part is not read.
      EXPECT_EQ(work[0], 0.0);
      EXPECT_EQ(work[1], 0.0);
      work[0] = c.stored;
      work[1] = 1e6;
    });
    EXPECT_EQ(queriedWith, -1);
    EXPECT_EQ(length, c.length);
  }
}

TEST(Workspace, TheCallGetsAZeroFilledBlockReleasedRightAfter) {
  for (std::size_t doublesPerElement : {1, 2}) {
    std::size_t heldDuringCall = 0;
    host::CallResult r = host::run([&] {
      auto query = [](double* work, f_int) { work[0] = 5.0; };
      withOptimalWorkspace(doublesPerElement, 2, query, [&](double* work, f_int lwork) {
        EXPECT_EQ(lwork, 5);
        heldDuringCall = host::blocksHeld();
        // Every double of the block may be written: a short block trips the sanitizers.
        for (std::size_t k = 0; k < doublesPerElement * 5; ++k) {
          EXPECT_EQ(work[k], 0.0);
          work[k] = 1.0;
        }
      });
      EXPECT_EQ(host::blocksHeld(), heldDuringCall - 1);
    });
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.blocks.taken, 1u);
    EXPECT_EQ(r.blocks.released, 1u);
  }
}

TEST(Workspace, IntegerLengthsComeFromTheFirstInteger) {
  const f_int minimum = 3;
  for (f_int stored : {12, 3, 2, 0, -4}) {
    std::vector<f_int> lengths;
    host::CallResult r = host::run([&] {
      callWithOptimalIntegerWorkspace(minimum, [&](f_int* work, f_int length) {
        lengths.push_back(length);
        if (length < 0) {
          work[0] = stored;
        } else {
          for (f_int k = 0; k < length; ++k) EXPECT_EQ(work[k], 0);
        }
      });
    });
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(lengths[0], -1);
    EXPECT_EQ(lengths[1], stored < minimum ? minimum : stored);
    EXPECT_EQ(r.blocks.taken, r.blocks.released);
  }
}

}  // namespace

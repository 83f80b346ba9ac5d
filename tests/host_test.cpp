// The host replacement: call scopes, block accounting, error unwinding, arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "host.h"

namespace {

// Small callbacks are run through host::call, and the tests read the CallResult it returns:
// success flag, error id and message, outputs and block counts. Callbacks leave blocks unreleased
// or raise an error on purpose, so the counts show what the end of a call reclaims. Array helpers
// are tested directly, outside any call.
void takesTwoReleasesOne(int nlhs, haArray* plhs[], int, const haArray*[]) {
  void* a = haCalloc(4, 8);
  void* b = haCalloc(0, 8);
  haFree(a);
  (void)b;
  plhs[0] = haCreateDoubleScalar(nlhs);
}

void failsAfterAllocating(int, haArray* plhs[], int, const haArray*[]) {
  plhs[0] = haCreateDoubleMatrix_730(3, 1, haComplex);
  double* block = static_cast<double*>(haCalloc(10, sizeof(double)));
  for (int k = 0; k < 10; ++k) EXPECT_EQ(block[k], 0.0);  // zero-filled
  hxErrMsgIdAndTxt("test:Failure", "It failed.");
}

TEST(Host, CountsBlocksAndReclaimsWhatIsLeft) {
  host::CallResult r = host::call(&takesTwoReleasesOne, 1, {});
  ASSERT_TRUE(r.ok);
  // The zero-element request counts as a block too, while the output scalar does not: two taken,
  // one released, one reclaimed.
  EXPECT_EQ(r.blocks.taken, 2u);
  EXPECT_EQ(r.blocks.released, 1u);
  EXPECT_EQ(r.blocks.reclaimed, 1u);
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0]->realPart[0], 1.0);
}

TEST(Host, ErrorEndsTheCallAndReclaimsBlocksAndOutputs) {
  host::CallResult r = host::call(&failsAfterAllocating, 1, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.id, "test:Failure");
  EXPECT_EQ(r.message, "It failed.");
  EXPECT_TRUE(r.outputs.empty());
  // Only the haCalloc block is counted; the complex matrix already stored in plhs[0] is not, and
  // it must not appear among the outputs.
  EXPECT_EQ(r.blocks.taken, 1u);
  EXPECT_EQ(r.blocks.reclaimed, 1u);
  EXPECT_EQ(host::blocksHeld(), 0u);
}

TEST(Host, ArraysAndTheirOperations) {
  host::ArrayPtr z = host::complexMatrix(2, 1, {1.0, 2.0}, {0.0, -0.0});
  EXPECT_TRUE(host::isComplex(z.get()));
  haFreeImagIfZero(z.get());  // -0.0 is zero
  EXPECT_FALSE(host::isComplex(z.get()));
  EXPECT_EQ(z->imagPart, nullptr);
  // One nonzero imaginary entry, here 3.0, is enough to keep the whole imaginary part.
  host::ArrayPtr w = host::complexMatrix(1, 2, {1.0, 2.0}, {0.0, 3.0});
  haFreeImagIfZero(w.get());
  EXPECT_TRUE(host::isComplex(w.get()));
  EXPECT_EQ(haGetN(w.get()), 2u);
  EXPECT_EQ(w->get_dimensions()[0], 1u);
  EXPECT_FALSE(haIsEmpty(w.get()));
  EXPECT_TRUE(haIsEmpty(host::realMatrix(3, 0).get()));
  EXPECT_EQ(haGetScalar(w.get()), 1.0);
  EXPECT_EQ(haGetScalar(host::realMatrix(0, 0).get()), 0.0);
}

void createsAnImpossibleArray(int, haArray* plhs[], int, const haArray*[]) {
  // With a 64-bit size, 2^62 * 16 = 2^66 wraps to 0, so an unchecked product would pass for an
  // empty array.
  plhs[0] = haCreateDoubleMatrix_730(haSize(1) << 62, 16, haReal);
}

TEST(Host, ArraySizesThatWrapAroundAreOutOfMemory) {
  host::CallResult r = host::call(&createsAnImpossibleArray, 1, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.id, "host:OutOfMemory");
}

// Blocks of every size class and past the largest, written all over and released (by
// haFree and by the end of the call), come back zero-filled and 16-byte aligned in the
// calls that follow, and a call's blocks are distinct.
void dirtiesBlocks(int, haArray* plhs[], int, const haArray*[]) {
  std::vector<double*> blocks;
  for (std::size_t doubles : {1, 3, 8, 9, 100, 1000, 8192, 8193, 20000}) {
    for (int copy = 0; copy < 3; ++copy) {
      auto* b = static_cast<double*>(haCalloc(doubles, sizeof(double)));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
      for (std::size_t k = 0; k < doubles; ++k) {
        EXPECT_EQ(b[k], 0.0) << doubles;
        // The values start at 1.0, so no element stays zero and stale contents would show up in a
        // later call.
        b[k] = 1.0 + k;
      }
      for (double* other : blocks) EXPECT_NE(other, b);
      blocks.push_back(b);
    }
  }
  // Even indices 0 to 26 release 14 of the 27 blocks, leaving 13 for the end of the call to
  // reclaim.
  for (std::size_t k = 0; k < blocks.size(); k += 2) haFree(blocks[k]);
  plhs[0] = haCreateDoubleScalar(1);
}

TEST(Host, ReleasedBlocksComeBackZeroFilled) {
  for (int call = 0; call < 3; ++call) {
    host::CallResult r = host::call(&dirtiesBlocks, 1, {});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.blocks.taken, 27u);
    EXPECT_EQ(r.blocks.released + r.blocks.reclaimed, 27u);
  }
}

TEST(Host, ScopesArePerThread) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes its own element and nothing reallocates; the
  // results are read only after the joins.
  std::vector<host::CallResult> results(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &results] { results[t] = host::call(&takesTwoReleasesOne, 1, {}); });
  for (auto& th : threads) th.join();
  for (auto& r : results) {
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.blocks.taken, 2u);
    EXPECT_EQ(r.blocks.reclaimed, 1u);
  }
}

}  // namespace

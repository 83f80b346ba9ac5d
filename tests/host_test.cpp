// The host replacement: call scopes, block accounting, error unwinding, arrays.
#include <gtest/gtest.h>

#include <thread>

#include "host.h"

namespace {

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
  plhs[0] = haCreateDoubleMatrix_730(haSize(1) << 62, 16, haReal);
}

TEST(Host, ArraySizesThatWrapAroundAreOutOfMemory) {
  host::CallResult r = host::call(&createsAnImpossibleArray, 1, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.id, "host:OutOfMemory");
}

TEST(Host, ScopesArePerThread) {
  std::vector<std::thread> threads;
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

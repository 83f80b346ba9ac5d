// A failure the eigenvalue routine reports becomes the module's error, never a result:
// this program links stand-ins for dgegv and zgegv that always fail
// (failing_eigenvalues.cpp). Requests that never reach the eigenvalue step (no finite
// zeros) still succeed.
#include "examples.h"
#include "support.h"

namespace {
using namespace testing_support;

void expectEigenvalueFailure(const host::CallResult& r) {
  expectModuleError(r, ModuleError::eigenvaluesFailed);
  EXPECT_EQ(r.blocks.taken, r.blocks.released + r.blocks.reclaimed);
}

TEST(EigenvalueFailure, RaisesOnEveryPath) {
  RMat a, b, c, d, e;
  slicotStandardExample(&a, &b, &c, &d);
  auto ha = toHost(a), hb = toHost(b), hc = toHost(c), hd = toHost(d), none = empty();
  auto tol = host::scalar(0.0);
  SCOPED_TRACE("real standard");
  expectEigenvalueFailure(
      callEntry(2, {ha.get(), hb.get(), hc.get(), hd.get(), none.get(), tol.get()}));

  auto ca = toHost(toComplex(a)), cb = toHost(toComplex(b)), cc = toHost(toComplex(c)),
       cd = toHost(toComplex(d));
  SCOPED_TRACE("complex");
  expectEigenvalueFailure(
      callEntry(2, {ca.get(), cb.get(), cc.get(), cd.get(), none.get(), tol.get()}));

  slicotDescriptorExample(&a, &e, &b, &c, &d);
  auto da = toHost(a), de = toHost(e), db = toHost(b), dc = toHost(c), dd = toHost(d);
  SCOPED_TRACE("real descriptor");
  expectEigenvalueFailure(
      callEntry(2, {da.get(), db.get(), dc.get(), dd.get(), de.get(), tol.get()}));
}

TEST(EigenvalueFailure, RequestsWithoutFiniteZerosNeverReachIt) {
  // 1 / (s + 1): no finite zeros, so no eigenvalue call.
  RMat a(1, 1), b(1, 1), c(1, 1), d(1, 1);
  a(0, 0) = -1.0;
  b(0, 0) = c(0, 0) = 1.0;
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    ZerosResult r = complex ? computeZeros(toComplex(a), toComplex(b), toComplex(c), toComplex(d))
                            : computeZeros(a, b, c, d);
    EXPECT_TRUE(r.zeros.empty());
    EXPECT_EQ(r.rank, 1);
  }
}

}  // namespace

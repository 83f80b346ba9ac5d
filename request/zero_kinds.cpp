#include "zero_kinds.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "identifiers.h"

namespace pelzar {

namespace {

struct KindName {
  ZeroKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {{ZeroKind::invariant, "invariant"},
                               {ZeroKind::transmission, "transmission"},
                               {ZeroKind::inputDecoupling, "input-decoupling"},
                               {ZeroKind::outputDecoupling, "output-decoupling"}};

// SLICOT's minimal realizations as gfortran compiles them: every argument by reference,
// the lengths of the CHARACTER arguments last.
using f_int = std::int32_t;
using Tb01pd = void (*)(const char* job, const char* equil, const f_int* n, const f_int* m,
                        const f_int* p, double* a, const f_int* lda, double* b, const f_int* ldb,
                        double* c, const f_int* ldc, f_int* nr, const double* tol, f_int* iwork,
                        double* dwork, const f_int* ldwork, f_int* info, std::size_t, std::size_t);
using Tg01jd = void (*)(const char* job, const char* systyp, const char* equil, const f_int* n,
                        const f_int* m, const f_int* p, double* a, const f_int* lda, double* e,
                        const f_int* lde, double* b, const f_int* ldb, double* c,
                        const f_int* ldc, f_int* nr, f_int* infred, const double* tol,
                        f_int* iwork, double* dwork, const f_int* ldwork, f_int* info,
                        std::size_t, std::size_t, std::size_t);

struct Reducers {
  Tb01pd tb01pd = nullptr;
  Tg01jd tg01jd = nullptr;
  std::string why;  // when one is missing
};

// The routines as the module's library reaches them: dlsym on the module's handle
// searches the module and then its dependencies, where the module's SLICOT is. Looked up
// once per module.
const Reducers& reducersOf(hxEntry entry) {
  static std::mutex mutex;
  static std::map<hxEntry, Reducers> found;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = found.find(entry);
  if (it != found.end()) return it->second;
  Reducers r;
  Dl_info info{};
  void* handle = nullptr;
  if (dladdr(reinterpret_cast<void*>(entry), &info) && info.dli_fname)
    handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle) {
    r.tb01pd = reinterpret_cast<Tb01pd>(dlsym(handle, "tb01pd_"));
    r.tg01jd = reinterpret_cast<Tg01jd>(dlsym(handle, "tg01jd_"));
  }
  if (!r.tb01pd || !r.tg01jd) {
    const char* why = dlerror();
    r.why = why ? why : "the module's library has no SLICOT";
  }
  return found.emplace(entry, std::move(r)).first->second;
}

// The tolerance of the rank decisions that find the decoupled parts: the request's, or
// when it is 0 (the default) or NaN, sqrt(eps) relative to the data, the usual default of
// minimal realizations. The routines' own defaults (about n^2 eps) are below what rounding
// leaves of an exactly zero block once the data were mixed by a transformation of
// condition 1e4 or so: a system that is exactly uncontrollable in integer data was taken
// for controllable by them, and is by sqrt(eps).
host::ArrayPtr kindTolerance(const haArray* tol) {
  const double given = tol->realPart[0];
  return host::scalar(given > 0.0 ? given : std::sqrt(std::numeric_limits<double>::epsilon()));
}

host::ArrayPtr copyOf(const haArray* a) {
  const haSize rows = a->dims[0], cols = a->dims[1];
  const std::size_t count = rows * cols;
  std::vector<double> re(a->realPart, a->realPart + count);
  if (!host::isComplex(a)) return host::realMatrix(rows, cols, re);
  std::vector<double> im(a->imagPart, a->imagPart + count);
  return host::complexMatrix(rows, cols, re, im);
}

// The plain transpose (not the conjugate one: the pencil's rank at s is what matters).
host::ArrayPtr transposeOf(const haArray* a) {
  const haSize rows = a->dims[0], cols = a->dims[1];
  std::vector<double> re(rows * cols), im;
  const bool complex = host::isComplex(a);
  if (complex) im.resize(rows * cols);
  for (haSize j = 0; j < cols; ++j)
    for (haSize i = 0; i < rows; ++i) {
      re[j + i * cols] = a->realPart[i + j * rows];
      if (complex) im[j + i * cols] = a->imagPart[i + j * rows];
    }
  return complex ? host::complexMatrix(cols, rows, re, im) : host::realMatrix(cols, rows, re);
}

bool isComplexSystem(const SystemArrays& s) {
  for (const haArray* x : s.inputs())
    if (host::isComplex(x)) return true;
  return false;
}

// The leading rows x cols block of a column-major array with leading dimension ld.
host::ArrayPtr leading(const std::vector<double>& x, std::size_t ld, haSize rows, haSize cols) {
  std::vector<double> v(rows * cols);
  for (haSize j = 0; j < cols; ++j)
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(j * ld), rows,
                v.begin() + static_cast<std::ptrdiff_t>(j * rows));
  return host::realMatrix(rows, cols, v);
}

// x (rows x cols) into a zero-filled ld x width column-major block.
std::vector<double> widened(const haArray* x, std::size_t ld, std::size_t width) {
  std::vector<double> v(ld * width, 0.0);
  const haSize rows = x->dims[0], cols = x->dims[1];
  for (haSize j = 0; j < cols; ++j)
    std::copy_n(x->realPart + j * rows, rows, v.begin() + static_cast<std::ptrdiff_t>(j * ld));
  return v;
}

// The minimal (irreducible) realization of a real system the module accepted, so its
// sizes fit the routines' 32-bit arguments. B and C get the room the routines use as
// workspace (n x max(m, p) and max(1, m, p) x n).
bool minimalRealization(const Reducers& r, const SystemArrays& s, double rankTol,
                        SystemArrays* out) {
  const haArray* a = s.a.get();
  const haArray* e = s.e.get();
  const auto n = static_cast<f_int>(a->dims[0]);
  const auto m = static_cast<f_int>(s.b->dims[1]);
  const auto p = static_cast<f_int>(s.c->dims[0]);
  const bool descriptor = !haIsEmpty(e);
  const f_int maxmp = std::max(m, p);
  const f_int lda = std::max<f_int>(1, n), ldb = lda, ldc = std::max<f_int>(1, maxmp);
  std::vector<double> av = widened(a, static_cast<std::size_t>(lda), static_cast<std::size_t>(n));
  std::vector<double> bv =
      widened(s.b.get(), static_cast<std::size_t>(ldb), static_cast<std::size_t>(maxmp));
  std::vector<double> cv =
      widened(s.c.get(), static_cast<std::size_t>(ldc), static_cast<std::size_t>(n));
  // The routines refuse tol >= 1 (tg01jd), which the module's range allows.
  const double tol = std::min(rankTol, std::nextafter(1.0, 0.0));
  std::vector<f_int> iwork(static_cast<std::size_t>(n) + static_cast<std::size_t>(maxmp) + 1);
  f_int nr = 0, info = 0;
  const std::size_t nn = static_cast<std::size_t>(n);
  if (!descriptor) {
    const std::size_t need = std::max<std::size_t>(1, nn + std::max<std::size_t>(nn, 3 * static_cast<std::size_t>(maxmp)));
    // More than the least lets the staircase steps use blocked updates.
    const std::size_t length = need + nn * static_cast<std::size_t>(std::max<f_int>(n, maxmp));
    if (length > static_cast<std::size_t>(INT32_MAX)) return false;
    std::vector<double> dwork(length);
    const auto ldwork = static_cast<f_int>(length);
    r.tb01pd("M", "S", &n, &m, &p, av.data(), &lda, bv.data(), &ldb, cv.data(), &ldc, &nr, &tol,
             iwork.data(), dwork.data(), &ldwork, &info, 1, 1);
  } else {
    std::vector<double> ev =
        widened(e, static_cast<std::size_t>(lda), static_cast<std::size_t>(n));
    // The larger workspace lets the routine keep each phase only where it reduced the
    // order, which its documentation gives as the more accurate choice.
    const std::size_t mp2 = 2 * static_cast<std::size_t>(maxmp);
    const std::size_t least = std::max({8 * nn, mp2, std::size_t{1}});
    const std::size_t better = 2 * nn * nn + nn * static_cast<std::size_t>(m) +
                               nn * static_cast<std::size_t>(p) + std::max(nn, mp2);
    const std::size_t length = std::max(least, better);
    if (length > static_cast<std::size_t>(INT32_MAX)) return false;
    std::vector<double> dwork(length);
    const auto ldwork = static_cast<f_int>(length);
    f_int infred[7] = {};
    r.tg01jd("I", "R", "S", &n, &m, &p, av.data(), &lda, ev.data(), &lda, bv.data(), &ldb,
             cv.data(), &ldc, &nr, infred, &tol, iwork.data(), dwork.data(), &ldwork, &info, 1, 1,
             1);
    if (info == 0) out->e = nr > 0 ? leading(ev, static_cast<std::size_t>(lda), nr, nr)
                                           : host::realMatrix(0, 0);
  }
  if (info != 0) return false;
  const auto k = static_cast<haSize>(nr);
  out->a = leading(av, static_cast<std::size_t>(lda), k, k);
  out->b = leading(bv, static_cast<std::size_t>(ldb), k, static_cast<haSize>(m));
  out->c = leading(cv, static_cast<std::size_t>(ldc), static_cast<haSize>(p), k);
  out->d = copyOf(s.d.get());
  if (!descriptor) out->e = host::realMatrix(0, 0);
  // The minimal realization has no decoupled parts left: its zeros are those of the
  // request's own tolerance.
  out->tol = copyOf(s.tol.get());
  return true;
}

}  // namespace

bool parseZeroKind(std::string_view text, ZeroKind* kind) {
  for (const KindName& k : kKinds)
    if (text == k.name) {
      *kind = k.kind;
      return true;
    }
  return false;
}

const char* zeroKindName(ZeroKind kind) {
  for (const KindName& k : kKinds)
    if (k.kind == kind) return k.name;
  return "invariant";
}

const char* zeroKindNames() {
  return "invariant, transmission, input-decoupling, output-decoupling";
}

bool systemOfKind(hxEntry entry, const SystemArrays& system, ZeroKind kind, SystemArrays* derived,
                  std::string* id, std::string* message) {
  const haSize n = system.a->dims[0];
  const haSize m = system.b->dims[1], p = system.c->dims[0];
  SystemArrays d;
  switch (kind) {
    case ZeroKind::invariant:
      d.a = copyOf(system.a.get());
      d.b = copyOf(system.b.get());
      d.c = copyOf(system.c.get());
      d.d = copyOf(system.d.get());
      d.e = copyOf(system.e.get());
      d.tol = copyOf(system.tol.get());
      break;
    case ZeroKind::inputDecoupling:
      // [A - sE, B]: no outputs.
      d.a = copyOf(system.a.get());
      d.b = copyOf(system.b.get());
      d.c = host::realMatrix(0, n);
      d.d = host::realMatrix(0, m);
      d.e = copyOf(system.e.get());
      d.tol = kindTolerance(system.tol.get());
      break;
    case ZeroKind::outputDecoupling:
      // [A - sE; C] loses rank where its transpose [A' - sE', C'] does: the dual system
      // with no outputs (the reduction finds the points of rank loss of a wide pencil
      // [A - sE, B] reliably; with no inputs at all it found none of a tall one's).
      d.a = transposeOf(system.a.get());
      d.b = transposeOf(system.c.get());
      d.c = host::realMatrix(0, n);
      d.d = host::realMatrix(0, p);
      d.e = transposeOf(system.e.get());
      d.tol = kindTolerance(system.tol.get());
      break;
    case ZeroKind::transmission: {
      if (isComplexSystem(system)) {
        *id = identifiers::kKindUnavailable.id;
        *message =
            "Transmission zeros are computed for real systems only (their minimal realization "
            "is SLICOT's, which is real).";
        return false;
      }
      const Reducers& r = reducersOf(entry);
      if (!r.tb01pd || !r.tg01jd) {
        *id = identifiers::kKindUnavailable.id;
        *message = "Transmission zeros need SLICOT's tb01pd and tg01jd: " + r.why;
        return false;
      }
      host::ArrayPtr rankTol = kindTolerance(system.tol.get());
      if (!minimalRealization(r, system, rankTol->realPart[0], &d)) {
        *id = identifiers::kKindUnavailable.id;
        *message = "The minimal realization of this system could not be computed.";
        return false;
      }
      break;
    }
  }
  *derived = std::move(d);
  return true;
}

}  // namespace pelzar

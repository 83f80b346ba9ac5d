#include "shapes.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace pelzar {

namespace {

bool hasNoEntries(const haArray* x) { return x->dims[0] == 0 || x->dims[1] == 0; }

bool isScalarZero(const haArray* x) {
  return x->dims[0] == 1 && x->dims[1] == 1 && x->realPart[0] == 0.0 &&
         (!host::isComplex(x) || x->imagPart[0] == 0.0);
}

host::ArrayPtr zeroMatrix(haSize rows, haSize cols, bool complex) {
  try {
    return complex ? host::complexMatrix(rows, cols, {}, {}) : host::realMatrix(rows, cols);
  } catch (...) {
    // The host reports an allocation it cannot make through its error call.
    throw std::bad_alloc();
  }
}

std::string shape(const haArray* x) {
  return std::to_string(x->dims[0]) + "\u00d7" + std::to_string(x->dims[1]);
}

std::string number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// "A is 3×3, B is 3×1, C is 1×3, D is 1×2" for the first count of A, B, C, D.
std::string shapes(const SystemArrays& s, int count) {
  const char* names[] = {"A", "B", "C", "D"};
  const haArray* arrays[] = {s.a.get(), s.b.get(), s.c.get(), s.d.get()};
  std::string out;
  for (int k = 0; k < count; ++k)
    out += std::string(k ? ", " : "") + names[k] + " is " + shape(arrays[k]);
  return out;
}

// The first entry that is not finite, in the module's order (A, B, C, D, E; in each the
// real parts, then the imaginary ones), as "B(2,1) is Inf".
std::string firstNonFinite(const SystemArrays& s) {
  const char* names[] = {"A", "B", "C", "D", "E"};
  const haArray* arrays[] = {s.a.get(), s.b.get(), s.c.get(), s.d.get(), s.e.get()};
  for (int k = 0; k < 5; ++k) {
    const haArray* x = arrays[k];
    const haSize rows = x->dims[0], count = x->dims[0] * x->dims[1];
    for (int part = 0; part < 2; ++part) {
      const double* v = part == 0 ? x->realPart : x->imagPart;
      if (!v) continue;
      for (haSize i = 0; i < count; ++i)
        if (!std::isfinite(v[i]))
          return std::string(part ? "the imaginary part of " : "") + names[k] + "(" +
                 std::to_string(i % rows + 1) + "," + std::to_string(i / rows + 1) + ") is " +
                 number(v[i]);
    }
  }
  return "";
}

}  // namespace

void fillImpliedShapes(SystemArrays* s, bool emptyMeansImplied) {
  const haSize n = s->a->dims[0];
  if (emptyMeansImplied && hasNoEntries(s->b.get()) && s->b->dims[0] != n)
    s->b = zeroMatrix(n, 0, host::isComplex(s->b.get()));
  if (emptyMeansImplied && hasNoEntries(s->c.get()) && s->c->dims[1] != n)
    s->c = zeroMatrix(0, n, host::isComplex(s->c.get()));
  const haSize p = s->c->dims[0], m = s->b->dims[1];
  // Beyond the module's 32-bit dimensions nothing is filled in: it refuses such sizes, and
  // the zero matrix would not be had.
  const haSize limit = static_cast<haSize>(std::numeric_limits<std::int32_t>::max());
  if (p > limit || m > limit) return;
  const haArray* d = s->d.get();
  const bool implied = !d || (d->dims[0] == 0 && d->dims[1] == 0) || isScalarZero(d) ||
                       (emptyMeansImplied && hasNoEntries(d));
  if (implied && (!d || d->dims[0] != p || d->dims[1] != m))
    s->d = zeroMatrix(p, m, d && host::isComplex(d));
}

std::string errorDetail(const SystemArrays& s, const std::string& message) {
  const haSize n = s.a->dims[0];
  if (message == "A matrix must be square.") return "A is " + shape(s.a.get());
  if (message == "A and B must have the same number of rows.")
    return shapes(s, 2) + " (B must have " + std::to_string(n) + (n == 1 ? " row)" : " rows)");
  if (message == "A and C must have the same number of columns.")
    return shapes(s, 3) + " (C must have " + std::to_string(n) +
           (n == 1 ? " column)" : " columns)");
  if (message == "B, C, D have incompatible sizes.") {
    const std::string want = std::to_string(s.c->dims[0]) + "\u00d7" + std::to_string(s.b->dims[1]);
    std::string why = shapes(s, 4) + " (D must be " + want;
    if (s.d->dims[0] == 1 && s.d->dims[1] == 1)
      why += "; a scalar D stands for the " + want +
             " zero matrix when it is 0, and for itself only with one input and one output";
    return why + ")";
  }
  if (message == "A and E must have the same size.")
    return "A is " + shape(s.a.get()) + ", E is " + shape(s.e.get()) + " (E must be " +
           shape(s.a.get()) + " or empty)";
  if (message == "Tolerances must be values between 0 and 1.")
    return "tol is " + number(s.tol->realPart[0]);
  if (message == "All matrices must have finite entries.") return firstNonFinite(s);
  return "";
}

}  // namespace pelzar

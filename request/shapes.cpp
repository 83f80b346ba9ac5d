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

// The module's messages of its size errors, as it raises them.
constexpr const char* kNotSquare = "A matrix must be square.";
constexpr const char* kBRows = "A and B must have the same number of rows.";
constexpr const char* kCColumns = "A and C must have the same number of columns.";
constexpr const char* kDSize = "B, C, D have incompatible sizes.";
constexpr const char* kESize = "A and E must have the same size.";

Shapes shapesOf(const SystemArrays& s) {
  Shapes out{};
  const haArray* arrays[] = {s.a.get(), s.b.get(), s.c.get(), s.d.get(), s.e.get()};
  for (int k = 0; k < 5; ++k) {
    out.rows[k] = arrays[k] ? arrays[k]->dims[0] : 0;
    out.cols[k] = arrays[k] ? arrays[k]->dims[1] : 0;
  }
  return out;
}

std::string shape(const Shapes& s, int k) {
  return std::to_string(s.rows[k]) + "\u00d7" + std::to_string(s.cols[k]);
}

std::string number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// "A is 3×3, B is 3×1, C is 1×3, D is 1×2" for the first count of A, B, C, D.
std::string shapes(const Shapes& s, int count) {
  const char* names[] = {"A", "B", "C", "D"};
  std::string out;
  for (int k = 0; k < count; ++k)
    out += std::string(k ? ", " : "") + names[k] + " is " + shape(s, k);
  return out;
}

// What a size error of the module is about: the shapes involved and the one wanted.
std::string sizeDetail(const Shapes& s, const std::string& message) {
  const std::size_t n = s.rows[0];
  if (message == kNotSquare) return "A is " + shape(s, 0);
  if (message == kBRows)
    return shapes(s, 2) + " (B must have " + std::to_string(n) + (n == 1 ? " row)" : " rows)");
  if (message == kCColumns)
    return shapes(s, 3) + " (C must have " + std::to_string(n) +
           (n == 1 ? " column)" : " columns)");
  if (message == kDSize) {
    const std::string want = std::to_string(s.rows[2]) + "\u00d7" + std::to_string(s.cols[1]);
    std::string why = shapes(s, 4) + " (D must be " + want;
    if (s.rows[3] == 1 && s.cols[3] == 1)
      why += "; a scalar D stands for the " + want +
             " zero matrix when it is 0, and for itself only with one input and one output";
    return why + ")";
  }
  if (message == kESize)
    return "A is " + shape(s, 0) + ", E is " + shape(s, 4) + " (E must be " + shape(s, 0) +
           " or empty)";
  return "";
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
  const std::string size = sizeDetail(shapesOf(s), message);
  if (!size.empty()) return size;
  if (message == "Tolerances must be values between 0 and 1.")
    return "tol is " + number(s.tol->realPart[0]);
  if (message == "All matrices must have finite entries.") return firstNonFinite(s);
  return "";
}

std::string declaredSizeError(const Shapes& s) {
  // The module's checks, in its order, on what the readers send: D of 0x0 (or absent)
  // filled in, a 1x1 D taken as the zero it may be.
  const std::size_t n = s.rows[0], m = s.cols[1], p = s.rows[2];
  const bool dImplied = (s.rows[3] == 0 && s.cols[3] == 0) || (s.rows[3] == 1 && s.cols[3] == 1);
  const char* message = nullptr;
  if (s.cols[0] != n)
    message = kNotSquare;
  else if (s.rows[1] != n)
    message = kBRows;
  else if (s.cols[2] != n)
    message = kCColumns;
  else if (!dImplied && (s.rows[3] != p || s.cols[3] != m))
    message = kDSize;
  else if (s.rows[4] != 0 && s.cols[4] != 0 && (s.rows[4] != n || s.cols[4] != n))
    message = kESize;
  if (!message) return "";
  return std::string(message) + " " + sizeDetail(s, message);
}

}  // namespace pelzar

#include "zero_sensitivity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host.h"

namespace check {

namespace {

// FNV-1a over the bytes of the request: the same arrays always give the same seed.
class Fnv1a {
 public:
  void add(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < bytes; ++k) h_ = (h_ ^ p[k]) * 0x100000001b3ull;
  }
  template <class T>
  void addValue(T x) {
    add(&x, sizeof x);
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

std::uint64_t requestSeed(const std::vector<const haArray*>& inputs) {
  Fnv1a h;
  for (const haArray* a : inputs) {
    const haSize count = a->dims[0] * a->dims[1];
    h.addValue<std::uint64_t>(a->dims[0]);
    h.addValue<std::uint64_t>(a->dims[1]);
    h.addValue<std::uint32_t>(host::isComplex(a) ? 1u : 0u);
    h.add(a->realPart, count * sizeof(double));
    if (a->imagPart) h.add(a->imagPart, count * sizeof(double));
  }
  return h.value();
}

// splitmix64 and the Box-Muller transform: a small generator of our own, so that the
// draws do not depend on the standard library's distributions.
class Normal {
 public:
  explicit Normal(std::uint64_t seed) : state_(seed) {}
  double next() {
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    // u1 in (0, 1], u2 in [0, 1).
    const double u1 = (static_cast<double>(bits() >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = static_cast<double>(bits() >> 11) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double t = 2.0 * 3.14159265358979323846 * u2;
    spare_ = r * std::sin(t);
    hasSpare_ = true;
    return r * std::cos(t);
  }

 private:
  std::uint64_t bits() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
  double spare_ = 0.0;
  bool hasSpare_ = false;
};

// x * f with f = 1 + delta * g; where that overflows (x near the end of the double
// range, f > 1), x * (1 - delta * g), which is smaller than x.
double perturbed(double x, double f) {
  const double y = x * f;
  return std::isfinite(y) ? y : x * (2.0 - f);
}

// A copy of a with every entry multiplied by its own 1 + delta * g; the same shape,
// complex flag and storage layout, so the request takes the same path.
host::ArrayPtr perturbedCopy(const haArray* a, Normal& normal) {
  const haSize rows = a->dims[0], cols = a->dims[1], count = rows * cols;
  host::ArrayPtr out =
      a->imagPart ? host::complexMatrix(rows, cols, {}, {}) : host::realMatrix(rows, cols);
  out->flags = a->flags;
  for (haSize k = 0; k < count; ++k) {
    const double f = 1.0 + kPerturbationSize * normal.next();
    out->realPart[k] = perturbed(a->realPart[k], f);
    if (a->imagPart) out->imagPart[k] = perturbed(a->imagPart[k], f);
  }
  return out;
}

std::vector<std::complex<double>> zerosOf(const host::CallResult& r) {
  std::vector<std::complex<double>> zeros;
  const haArray* z = r.outputs.empty() ? nullptr : r.outputs[0].get();
  if (!z) return zeros;
  const haSize count = z->dims[0] * z->dims[1];
  for (haSize k = 0; k < count; ++k)
    zeros.emplace_back(z->realPart[k], host::isComplex(z) ? z->imagPart[k] : 0.0);
  return zeros;
}

}  // namespace

ZeroSensitivities zeroSensitivities(hxEntry entry, const std::vector<const haArray*>& inputs,
                                    const std::vector<std::complex<double>>& zeros) {
  ZeroSensitivities out;
  out.movement.assign(zeros.size(), 0.0);
  if (!zeros.empty()) {
    // The matrices A, B, C, D, E are perturbed; the tolerance (the sixth input) is not.
    const std::size_t matrices = std::min<std::size_t>(inputs.size(), 5);
    Normal normal(requestSeed(inputs));
    for (int draw = 0; draw < kPerturbationDraws; ++draw) {
      std::vector<host::ArrayPtr> copies;
      std::vector<const haArray*> request(inputs);
      for (std::size_t k = 0; k < matrices; ++k) {
        copies.push_back(perturbedCopy(inputs[k], normal));
        request[k] = copies.back().get();
      }
      const host::CallResult r = host::call(entry, 2, request);
      const std::vector<std::complex<double>> moved =
          r.ok ? zerosOf(r) : std::vector<std::complex<double>>{};
      for (std::size_t k = 0; k < zeros.size(); ++k) {
        double nearest = 1.0;  // no counterpart
        const double scale = std::max(1.0, std::abs(zeros[k]));
        // (A NaN distance loses every comparison, so it never counts as near.)
        for (const auto& w : moved) nearest = std::min(nearest, std::abs(zeros[k] - w) / scale);
        out.movement[k] = std::max(out.movement[k], nearest);
      }
    }
  }
  for (double m : out.movement) out.uncertain.push_back(m > kUncertainThreshold);
  return out;
}

}  // namespace check

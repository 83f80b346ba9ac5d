// The power-of-two prescaling rule of balancing.h, in a unit of its own that needs no
// BLAS: the module applies it to its work copies (prescaleCopies), and the
// rank-loss check (check/pencil_residual.cpp) measures far-from-unit systems by it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "balancing.h"

int prescaleExponent(double normA, double normB, double normC, double normD) {
  const double lo = std::ldexp(1.0, kPrescaleLow), hi = std::ldexp(1.0, kPrescaleHigh);
  auto binaryExponent = [](double x) {
    int e = 0;
    std::frexp(x, &e);  // x = f * 2^e, f in [0.5, 1)
    return e;
  };
  const double reference = normA > 0.0 ? normA : std::max({normB, normC, normD});
  if (!(reference > 0.0) || (reference >= lo && reference <= hi)) return 0;
  int e = binaryExponent(reference);
  // Keep every nonzero block within 2^+-kPrescaleReach of the unit scale: the largest
  // one's bound wins, so that nothing overflows.
  int least = std::numeric_limits<int>::min(), most = std::numeric_limits<int>::max();
  for (double x : {normA, normB, normC, normD}) {
    if (!(x > 0.0)) continue;
    least = std::max(least, binaryExponent(x) - kPrescaleReach);
    most = std::min(most, binaryExponent(x) + kPrescaleReach);
  }
  return std::max(std::min(e, most), least);
}

void scaleByPowerOfTwo(double* x, std::size_t count, int exponent) {
  for (std::size_t k = 0; k < count; ++k) x[k] = std::ldexp(x[k], exponent);
}

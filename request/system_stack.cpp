#include "system_stack.h"

#include "shapes.h"

#include <string>
#include <utility>

namespace pelzar {

namespace {

std::string shapeOf(const MatArray& a) {
  std::string s = std::to_string(a.rows) + "x" + std::to_string(a.cols);
  if (a.depth != 1) s += "x" + std::to_string(a.depth);
  return s;
}

}  // namespace

SystemArrays SystemStack::system(std::size_t k) const {
  SystemArrays s;
  host::ArrayPtr* const matrices[] = {&s.a, &s.b, &s.c, &s.d, &s.e};
  for (int m = 0; m < 5; ++m) *matrices[m] = matArraySlice(arrays.matrices[m], k);
  s.tol = host::scalar(arrays.tol);
  fillImpliedShapes(&s);
  return s;
}

SystemStack makeSystemStack(MatArrays arrays, const MatVariables& vars) {
  const MatArray* m = arrays.matrices;
  auto named = [&](int k) { return "variable \"" + vars.names[k] + "\" (" + shapeOf(m[k]) + ")"; };

  // The depth: that of the first variable with one other than 1.
  int deep = -1;
  for (int k = 0; k < 5; ++k) {
    if (m[k].depth == 1) continue;
    if (deep < 0) {
      deep = k;
    } else if (m[k].depth != m[deep].depth) {
      throw InputError("the stacks hold different numbers of systems: " + named(deep) + " " +
                       std::to_string(m[deep].depth) + ", " + named(k) + " " +
                       std::to_string(m[k].depth));
    }
  }

  const std::size_t n = m[0].rows, inputs = m[1].cols, outputs = m[2].rows;
  const MatArray &d = m[3], &e = m[4];
  std::string misfit;
  if (m[0].cols != n)
    misfit = named(0) + " is not square";
  else if (m[1].rows != n)
    misfit = named(1) + " needs " + std::to_string(n) + " rows, as " + named(0);
  else if (m[2].cols != n)
    misfit = named(2) + " needs " + std::to_string(n) + " columns, as " + named(0);
  else if ((d.rows != outputs || d.cols != inputs) && d.rows * d.cols > 1)
    misfit = named(3) + " needs " + std::to_string(outputs) + " rows and " +
             std::to_string(inputs) + " columns, as " + named(2) + " and " + named(1);
  else if (e.rows != 0 && e.cols != 0 && (e.rows != n || e.cols != n))
    misfit = named(4) + " needs to be " + std::to_string(n) + "x" + std::to_string(n) + ", as " +
             named(0);
  if (!misfit.empty()) throw InputError("the stacks' matrices do not fit: " + misfit);

  SystemStack s;
  s.count = deep < 0 ? 1 : m[deep].depth;
  s.arrays = std::move(arrays);
  return s;
}

}  // namespace pelzar

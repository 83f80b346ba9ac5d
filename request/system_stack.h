// Many systems of one shape held as stacks of matrices (the form in which control
// toolboxes store arrays of models): A n x n x K, B n x m x K, C p x n x K, D p x m x K
// and optionally E n x n x K, a matrix without a third dimension shared by all K
// systems. A batch answers system k as its line k + 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mat_reader.h"
#include "system_reader.h"

namespace pelzar {

struct SystemStack {
  MatArrays arrays;
  std::size_t count = 0;  // K
  // When not -1, the matrices' doubles are not held in arrays (only their shapes are)
  // but read from this file where they are stored: matrix m's real part at byte
  // parts[m][0], its imaginary part at parts[m][1], system k's slice at k * rows * cols
  // doubles further on. A worker process that inherits the descriptor reads its
  // systems' slices itself. The stack owns the descriptor.
  int file = -1;
  std::uint64_t parts[5][2] = {};

  SystemStack() = default;
  SystemStack(SystemStack&& other) noexcept;
  SystemStack& operator=(SystemStack&& other) noexcept;
  ~SystemStack();

  // The six inputs of system k (0-based), built from its matrices without conversion.
  // A slice the file no longer holds throws InputError.
  SystemArrays system(std::size_t k) const;

  // The bytes of one system's slices (a matrix shared by all systems counted too).
  std::size_t systemBytes() const;
};

// Reads runs of consecutive systems of a stack. Where the stack is left in its file,
// system k + 1's slice of a matrix follows system k's there, so a window of systems is
// read with one read per stored part rather than a few reads per system; a window holds
// at most maxBytes of slices (at least one system), whatever the run's length. A reader
// keeps its window: each thread or process that reads needs its own.
class StackReader {
 public:
  // Small enough that a window's slices are still in the processor's cache when its
  // last systems are taken from it (a window of 1 MiB made the copies cost several times
  // as much), large enough that its reads cost little beside the systems' computation.
  static constexpr std::size_t kWindowBytes = 32 * 1024;

  explicit StackReader(const SystemStack& stack, std::size_t maxBytes = kWindowBytes);

  // System k, as stack.system(k) gives it, of a run k, k + 1, ..., end - 1 that the
  // caller asks for in order: when the window does not hold k, the next one is read
  // from k on. A window the file no longer holds whole is not kept: its systems are
  // then read one by one, each with stack.system's error when the file lacks it.
  SystemArrays system(std::size_t k, std::size_t end);

 private:
  const SystemStack& stack_;
  std::size_t maxBytes_;
  std::size_t first_ = 0, count_ = 0;  // the systems the window holds
  std::vector<double> data_;           // each stored part's slices, one part after another
  std::size_t begins_[5][2] = {};      // where each part's slices begin in data_
};

// Takes the arrays as a stack of count systems: every depth that is not 1 must be the
// same (it is K; K is 1 when all are 1), and A, B, C, D and E must fit one another as
// one system's do (E may be empty; a D of 0x0 or 1x1 is left for the module to judge).
// Throws one InputError naming the variables that do not fit.
SystemStack makeSystemStack(MatArrays arrays, const MatVariables& vars);

// The stack in the MAT-file at path. When the file is of level 5 in this machine's byte
// order, uncompressed, and every variable read (A, B, C, D, E and tol) is a full real or
// complex double array stored as doubles, only the file's structure is read (and
// checked as readMatStack checks it) and the systems are left in the file (file,
// parts); otherwise the stack is read whole (readMatStack). Errors as
// makeSystemStack(readMatStack(...)) gives them.
SystemStack openMatStack(const std::string& path, const MatVariables& vars,
                         const double* tolOverride = nullptr);

}  // namespace pelzar

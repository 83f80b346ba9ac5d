// A zeros request: the six host arrays the module's entry takes, by name, and the error
// of input that cannot be made into them. The readers (system_reader.h for JSON,
// mat_reader.h for MAT-files) and the Python binding build requests; module_call.h
// sends one to the module.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host.h"

namespace pelzar {

// Input that cannot be made into the six arrays. line and column (1-based) are set
// for malformed JSON, 0 otherwise.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& what, long line = 0, long column = 0)
      : std::runtime_error(what), line_(line), column_(column) {}
  long line() const { return line_; }
  long column() const { return column_; }

  // The message about the input called name: "name:LINE:COLUMN: what", or "name: what"
  // without a place (how the tool and the binding report a file).
  std::string about(const std::string& name) const {
    const std::string where =
        line_ > 0 ? ":" + std::to_string(line_) + ":" + std::to_string(column_) : "";
    return name + where + ": " + what();
  }
  // The message about one line of a batch, whose number is given beside it:
  // "column COLUMN: what", or "what" without a place.
  std::string aboutLine() const {
    return (column_ > 0 ? "column " + std::to_string(column_) + ": " : std::string()) + what();
  }

 private:
  long line_;
  long column_;
};

// The six inputs of a zeros request. E is 0x0 for a standard system; tol is 1x1.
struct SystemArrays {
  host::ArrayPtr a, b, c, d, e, tol;

  // The inputs in the order of the module's entry: A, B, C, D, E, tol.
  std::vector<const haArray*> inputs() const {
    return {a.get(), b.get(), c.get(), d.get(), e.get(), tol.get()};
  }
};

}  // namespace pelzar

// Reading a system from a MAT-file (levels 4, 5 and 7.3, read with matio) into the six
// host arrays of a zeros request.
//
// Variables A, B, C, D (other names with MatVariables), optional E and tol; the file's
// other variables are ignored. A matrix is a real or complex numeric array of at most
// two dimensions (trailing dimensions of length 1 are dropped), full or
// sparse (sparse ones are made dense). double is taken as it is; single, the integer
// classes and logical are converted to double (integers beyond 2^53 round to the
// nearest double). Cells, structs, character arrays,
// objects and function handles are refused. tol is a real numeric scalar. As with
// JSON, shapes, the tolerance's range and finiteness are left to the module.
//
// A file is read whole or refused: its structure is checked against its bytes first
// (mat_file_check.h), the matrices' shapes as their headers declare them are checked
// against one another as the module checks a system's (a sparse A of 20000 x 20000
// beside a B of 3 x 1 is refused before it is densified), and a matrix whose doubles
// would take more than the memory budget is refused with its size before anything is
// allocated for it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mat_file_check.h"
#include "system_reader.h"

namespace pelzar {

// The names of the variables that hold A, B, C, D and E. With hasE false the system is
// a standard one and no E is read; tol is always the variable "tol".
struct MatVariables {
  std::string names[5] = {"A", "B", "C", "D", "E"};  // "sys.A": field A of struct sys
  bool hasE = true;                                  // E is read when the file has it
  std::string tolName = "tol";
  // The memory one matrix may take as doubles (--max-memory, PELZAR_MAX_MEMORY).
  std::size_t memoryBudget = kDefaultMatBudget;
};

// Parses --vars "a,b,c,d" or "a,b,c,d,e" (spaces around a name are dropped; "sys.A"
// names field A of the struct sys), or one name "sys": the struct's fields A, B, C, D,
// E and tol. False when the list is not one, four or five non-empty names.
bool parseMatVariables(std::string_view list, MatVariables* vars);

// True when path names a MAT-file by its extension (".mat", any case).
bool hasMatExtension(std::string_view path);

// True when bytes begin with a MAT-file header (levels 5 and 7.3 both begin with the
// 128-byte header whose version and byte-order mark no JSON text can hold), or with the
// header of a level 4 matrix (looksLikeLevel4).
bool looksLikeMatFile(std::string_view bytes);

// A numeric variable of a MAT-file as doubles: rows x cols x depth, column-major (matrix
// k of a stack at k * rows * cols); im is empty unless complex.
struct MatArray {
  std::size_t rows = 0, cols = 0, depth = 1;
  bool complex = false;
  std::vector<double> re, im;
};

// The variables for A, B, C, D and E (0x0 when there is none, or vars has no E) and tol
// (0 when the file has none; tolOverride replaces it).
struct MatArrays {
  MatArray matrices[5];
  double tol = 0.0;
};

// Builds the arrays from the MAT-file at path. tolOverride, when not null, replaces the
// file's tol. Throws InputError naming the variable at fault (the caller names the file).
SystemArrays readMatFile(const std::string& path, const MatVariables& vars,
                         const double* tolOverride = nullptr);

// The variables of a MAT-file holding a stack of systems: each of A, B, C, D and E may
// have a third dimension (a 2-D one has depth 1). Their depths and shapes are not
// compared here (see system_stack.h). Throws InputError as readMatFile does.
// beforeReading, when given, is called with the variables' shapes (rows, cols, depth;
// no entries) as their headers declare them, before any entries are read or densified
// (when every one can be told from its header): the stack's shape checks come first.
MatArrays readMatStack(const std::string& path, const MatVariables& vars,
                       const double* tolOverride = nullptr,
                       const std::function<void(const MatArrays&)>& beforeReading = {});

// Matrix k of a (its only one when its depth is 1) as a host array.
host::ArrayPtr matArraySlice(const MatArray& a, std::size_t k);

// The same for a MAT-file's bytes (standard input), through a private temporary file:
// matio reads only from files.
SystemArrays readMatBytes(std::string_view bytes, const MatVariables& vars,
                          const double* tolOverride = nullptr);

}  // namespace pelzar

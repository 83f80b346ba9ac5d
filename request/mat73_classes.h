// Level 7.3 MAT-files are HDF5 files whose every variable carries its class as a string
// attribute. Writers store that string in several ways (fixed length, NULL-padded,
// NULL-terminated or space-padded, or of variable length); the reader library reads
// some of them only, and takes a variable whose class it cannot read as empty (or
// does not see it at all). These functions read the class whatever its form, and a
// dense numeric variable's data, through HDF5 itself, so that such a variable is read
// as written or refused, never dropped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelzar {

struct Level73Matrix {
  std::size_t rows = 0, cols = 0;
  bool complex = false;
  std::vector<double> re, im;  // column-major
};

// The class of variable `name` of the level 7.3 file at path ("double", "cell", ...),
// its trailing NULs and spaces removed; "" when it has no class attribute that can be
// read. False when the file has no such variable (or cannot be opened). library is a
// handle of dlopen whose dependencies hold HDF5 (the reader library's).
bool level73Class(void* library, const std::string& path, const std::string& name,
                  std::string* cls);

// A numeric variable (a class of level73Class that is numeric or logical), dense or
// sparse, as dense doubles, or an empty one as 0x0. Throws InputError naming the
// variable when it cannot be read, has more than two dimensions, holds sparse data out
// of range, or would take more than budget bytes.
Level73Matrix level73Dense(void* library, const std::string& path, const std::string& name,
                           std::size_t budget);

// True for the classes level73Dense reads.
bool isNumericClass(const std::string& cls);

}  // namespace pelzar

// A system file, JSON or MAT-file, told apart by its content: what the tool's FILE
// arguments, its standard input and the Python package's load_system and read_system read.
#pragma once

#include <string>
#include <string_view>

#include "mat_reader.h"
#include "request.h"

namespace pelzar {

// How a file is to be read.
struct FileOptions {
  MatVariables vars;                  // the MAT-file's variable names
  bool varsGiven = false;             // --vars was given: refused for JSON
  const double* tolOverride = nullptr;  // replaces the file's tol when set
};

// The system in the file at path: a MAT-file when its bytes begin with a MAT-file header
// (looksLikeMatFile: levels 5 and 7.3, and the first matrix of level 4), or when its name
// ends in .mat and it does not begin as a JSON object; JSON otherwise. An HDF5 file without the MAT-file header is
// refused saying so. Throws InputError (what is wrong; the caller names the file),
// std::bad_alloc.
SystemArrays readSystemFile(const std::string& path, const FileOptions& options);

// The same for bytes read already (standard input, or text given to read_system), told
// apart by the header alone. text keeps its capacity past its size for the JSON reader.
SystemArrays readSystemBytes(const std::string& text, const FileOptions& options);

}  // namespace pelzar

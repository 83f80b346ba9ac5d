// The structure of a MAT-file of level 4 or 5 checked against its bytes before any of
// it is read for use: a file cut short, a compressed variable whose stream does not
// inflate completely, a complex matrix without its imaginary part, sparse indices out
// of range or a declared size the stored data does not fill are refused here, so that
// no entry of a system ever comes from memory the file did not fill. The reader library
// takes the data element's declared sizes on trust.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelzar {

// The memory one matrix read from a MAT-file may take as doubles (dense, real and
// imaginary parts), unless --max-memory or PELZAR_MAX_MEMORY says otherwise: 1 GiB, a
// real 11585 x 11585 matrix (a system that large takes the module hours).
constexpr std::size_t kDefaultMatBudget = std::size_t{1} << 30;

// Parses a size for --max-memory and PELZAR_MAX_MEMORY: a decimal number of bytes with
// an optional suffix K, M, G or T (powers of 1024). False when it is none.
bool parseMemorySize(const std::string& text, std::size_t* bytes);

// "3.2 GB" for messages about sizes.
std::string describeBytes(double bytes);

// True when bytes begin with the header of a level 4 matrix (five 32-bit words: a
// valid type, rows, columns, imaginary flag, a name length of 1 to 64, then a name
// ending in NUL). Level 4 has no file header; JSON text holds no zero bytes.
bool looksLikeLevel4(std::string_view bytes);

// Checks the file at path when it is of level 4 or 5 (a level 7.3 file is left to its
// HDF5 reader, which checks its own structure); throws InputError naming the variable
// at fault. budget bounds the memory one matrix may take as doubles and the size a
// compressed variable may inflate to.
void checkMatFileStructure(const std::string& path, std::size_t budget);

}  // namespace pelzar

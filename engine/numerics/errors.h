// The module's errors: every identifier and message it raises, in one table. Each
// error ends the request through the host's error call, which does not return.
#pragma once

enum class ModuleError {
  sixInputs,           // not exactly six inputs
  tooManyOutputs,      // more than two outputs
  aNotSquare,          // A is not square
  bRowsMismatch,       // B has not the rows of A
  cColumnsMismatch,    // C has not the columns of A
  dSizeMismatch,       // D is not p x m
  eSizeMismatch,       // E is not empty and not n x n
  dimensionsTooLarge,  // a size the library routines get does not fit 32 bits
  toleranceRange,      // tol outside [0, 1], or NaN
  nonFiniteEntry,      // an Inf or NaN in A ... E, imaginary parts included
  complexDescriptor,   // E not empty and some matrix complex
  reductionFailed,     // a reduction of the zeros path reports failure
  eigenvaluesFailed,   // dgegv or zgegv reports failure
  hessenbergFailed,    // a Hessenberg kernel refuses its limits or a step fails
  count                // not an error: the number of errors above
};

// One row of the table: the error's name (its enumerator, for tests and tools that
// name errors in other languages), the identifier and the message it is raised with.
struct ModuleErrorText {
  const char* name;
  const char* id;
  const char* message;
};

// Rows of the table, in the order of ModuleError: one for each (errors.cpp does not
// compile otherwise).
constexpr int moduleErrorCount = static_cast<int>(ModuleError::count);
extern const ModuleErrorText (&moduleErrorTable)[moduleErrorCount];

// The row of error e.
const ModuleErrorText& moduleErrorText(ModuleError e);

// Raises error e through the host's error call.
[[noreturn]] void raiseModuleError(ModuleError e);

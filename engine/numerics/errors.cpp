/*
 * Turns a ModuleError into the identifier and message the host raises: the enumerator's value
 * picks a row of one constant table, and raiseModuleError passes that row's text to the host's
 * error call.
 */
#include "errors.h"

#include "host_api.h"

namespace {

// The enumerator's value is the row index, so the rows must keep the order of ModuleError:
// aNotSquare is 2 and takes the third row. The compiler checks only the number of rows; two
// swapped rows would raise the wrong text.
constexpr ModuleErrorText kRows[] = {
    {"sixInputs", "vantor:InputArguments", "Six inputs required."},
    {"tooManyOutputs", "vantor:OutputArguments", "Too many outputs requested."},
    {"aNotSquare", "vantor:SizeMismatch", "A matrix must be square."},
    {"bRowsMismatch", "vantor:SizeMismatch", "A and B must have the same number of rows."},
    {"cColumnsMismatch", "vantor:SizeMismatch", "A and C must have the same number of columns."},
    {"dSizeMismatch", "vantor:SizeMismatch", "B, C, D have incompatible sizes."},
    {"eSizeMismatch", "vantor:SizeMismatch", "A and E must have the same size."},
    {"dimensionsTooLarge", "vantor:InputArguments",
     "System dimensions exceed the range of the library routines."},
    {"toleranceRange", "vantor:InputArguments", "Tolerances must be values between 0 and 1."},
    {"nonFiniteEntry", "vantor:InputArguments", "All matrices must have finite entries."},
    {"complexDescriptor", "vantor:InputArguments",
     "PELZAR does not support complex-valued descriptor systems."},
    {"reductionFailed", "vantor:UnexpectedFailure", "Reduction step failed."},
    {"eigenvaluesFailed", "vantor:UnexpectedFailure", "Eigenvalue step failed."},
    {"hessenbergFailed", "vantor:UnexpectedFailure", "Reduction to Hessenberg form failed."},
};

}  // namespace

// Binding the reference needs kRows to have exactly moduleErrorCount rows.
const ModuleErrorText (&moduleErrorTable)[moduleErrorCount] = kRows;

const ModuleErrorText& moduleErrorText(ModuleError e) {
  // ModuleError::count must not be passed: it indexes one past the last row.
  return moduleErrorTable[static_cast<int>(e)];
}

void raiseModuleError(ModuleError e) {
  const ModuleErrorText& text = moduleErrorText(e);
  hxErrMsgIdAndTxt(text.id, text.message);
}

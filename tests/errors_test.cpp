// The module's error table word for word: every error's name, identifier and message
// as literal text, so that a changed letter in the module fails here. The other tests
// name the error they expect and read its text from the table.
#include "errors.h"

#include <gtest/gtest.h>

#include <string>

#include "host.h"

namespace {

struct Row {
  ModuleError error;
  const char* name;
  const char* id;
  const char* message;
};

const Row kRows[] = {
    {ModuleError::sixInputs, "sixInputs", "vantor:InputArguments", "Six inputs required."},
    {ModuleError::tooManyOutputs, "tooManyOutputs", "vantor:OutputArguments",
     "Too many outputs requested."},
    {ModuleError::aNotSquare, "aNotSquare", "vantor:SizeMismatch", "A matrix must be square."},
    {ModuleError::bRowsMismatch, "bRowsMismatch", "vantor:SizeMismatch",
     "A and B must have the same number of rows."},
    {ModuleError::cColumnsMismatch, "cColumnsMismatch", "vantor:SizeMismatch",
     "A and C must have the same number of columns."},
    {ModuleError::dSizeMismatch, "dSizeMismatch", "vantor:SizeMismatch",
     "B, C, D have incompatible sizes."},
    {ModuleError::eSizeMismatch, "eSizeMismatch", "vantor:SizeMismatch",
     "A and E must have the same size."},
    {ModuleError::dimensionsTooLarge, "dimensionsTooLarge", "vantor:InputArguments",
     "System dimensions exceed the range of the library routines."},
    {ModuleError::toleranceRange, "toleranceRange", "vantor:InputArguments",
     "Tolerances must be values between 0 and 1."},
    {ModuleError::nonFiniteEntry, "nonFiniteEntry", "vantor:InputArguments",
     "All matrices must have finite entries."},
    {ModuleError::complexDescriptor, "complexDescriptor", "vantor:InputArguments",
     "PELZAR does not support complex-valued descriptor systems."},
    {ModuleError::reductionFailed, "reductionFailed", "vantor:UnexpectedFailure",
     "Reduction step failed."},
    {ModuleError::eigenvaluesFailed, "eigenvaluesFailed", "vantor:UnexpectedFailure",
     "Eigenvalue step failed."},
    {ModuleError::hessenbergFailed, "hessenbergFailed", "vantor:UnexpectedFailure",
     "Reduction to Hessenberg form failed."},
};

TEST(ErrorTable, HoldsEveryErrorWordForWord) {
  ASSERT_EQ(moduleErrorCount, static_cast<int>(std::size(kRows)));
  for (int k = 0; k < moduleErrorCount; ++k) {
    const Row& want = kRows[k];
    SCOPED_TRACE(want.name);
    // The table stands in the order of the enumeration, so each error finds its row.
    EXPECT_EQ(static_cast<int>(want.error), k);
    const ModuleErrorText& got = moduleErrorText(want.error);
    EXPECT_EQ(&got, &moduleErrorTable[k]);
    EXPECT_STREQ(got.name, want.name);
    EXPECT_STREQ(got.id, want.id);
    EXPECT_STREQ(got.message, want.message);
  }
}

TEST(ErrorTable, RaisingAnErrorReportsItsRow) {
  for (const Row& want : kRows) {
    SCOPED_TRACE(want.name);
    host::CallResult r = host::run([&] { raiseModuleError(want.error); });
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.id, want.id);
    EXPECT_EQ(r.message, want.message);
  }
}

}  // namespace

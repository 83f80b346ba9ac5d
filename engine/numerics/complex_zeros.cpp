// The complex path. (Being built: until it lands a complex request reports a
// reduction failure.)
#include "zeros.h"

void computeComplexZeros(const StateSpaceInput&, f_int*, haArray**, f_int*, PathArrays*) {
  hxErrMsgIdAndTxt("vantor:UnexpectedFailure", "Reduction step failed.");
}

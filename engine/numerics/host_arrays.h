// What the module reads of a host array beyond its storage.
#pragma once

#include "host_api.h"

// Complex only when the flag is set and the imaginary storage is there.
inline bool isComplexArray(const haArray* x) { return (x->flags & haComplexFlag) && x->imagPart; }

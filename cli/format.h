// The printed forms of a request's outcome: text lines and JSON objects. Every number is
// written as number_text.h writes it (17 significant digits that read back as the same
// double).
#pragma once

#include <string>

#include "module_call.h"

namespace pelzar {

// One zero per line ("re im"; when checked, then its residual, its sensitivity and
// "uncertain" or "determined"), then "normal rank: r".
std::string formatText(const Outcome& outcome);
// {"zeros": [[re, im], ...], "rank": r}, with "residuals": [...], "sensitivities": [...]
// and "uncertain": [true/false, ...] when checked, or
// {"error": {"id": ..., "message": ...}}, without a line end.
std::string formatJson(const Outcome& outcome);
// A batch line's error: {"line": k, "error": {"id": ..., "message": ...}}.
std::string formatJsonError(long line, const std::string& id, const std::string& message);

}  // namespace pelzar

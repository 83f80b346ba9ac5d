// The printed forms of a request's outcome: text lines and JSON objects. Every number is
// written as number_text.h writes it (17 significant digits that read back as the same
// double).
#pragma once

#include <string>

#include "module_call.h"

namespace pelzar {

// One zero per line ("re im"; when checked, then its residual, its sensitivity and
// "uncertain" or "determined", under a header naming the columns, "# re im
// residuals sensitivities errors verdict"), then "normal rank: r".
std::string formatText(const Outcome& outcome);
// {"zeros": [[re, im], ...], "rank": r}, with "residuals": [...], "sensitivities": [...]
// and "uncertain": [true/false, ...] when checked, or
// {"error": {"id": ..., "message": ...[, "detail": ...]}}, without a line end. A number
// beyond the doubles is written "Inf", "-Inf" or "NaN".
std::string formatJson(const Outcome& outcome);
// A batch line's error: {"line": k, "error": {"id": ..., "message": ...}}, with "detail"
// after the message when there is one.
std::string formatJsonError(long line, const std::string& id, const std::string& message,
                            const std::string& detail = "");
// The JSON object of one of several FILEs: {"file": name, ...} with the rest as
// formatJson writes it.
std::string formatJsonOfFile(const std::string& name, const Outcome& outcome);
// One of several FILEs that cannot be read: {"file": name, "error": {"id": ..., "message": ...}}.
std::string formatJsonFileError(const std::string& name, const std::string& id,
                                const std::string& message);

}  // namespace pelzar

// Numbers as the tool writes them: 17 significant digits, exactly what printf's "%.17g"
// writes whatever the locale, which read back as the same double (a non-finite value as
// "inf", "-inf" or "nan").
#pragma once

#include <string>

namespace pelzar {

// x appended to *s.
void appendNumber(std::string* s, double x);
// x as a string.
std::string formatNumber(double x);

}  // namespace pelzar

// Numbers as the tool writes them: 17 significant digits, exactly what printf's "%.17g"
// writes whatever the locale, which read back as the same double (a non-finite value as
// "inf", "-inf" or "nan").
#pragma once

#include <string>

namespace pelzar {

// The most a number takes ("-1.2345678901234567e-308" is the longest).
constexpr int kNumberRoom = 32;
// x written at p, which has kNumberRoom bytes; returns the end.
char* writeNumber(char* p, double x);
// x appended to *s.
void appendNumber(std::string* s, double x);
// x as a string.
std::string formatNumber(double x);

}  // namespace pelzar

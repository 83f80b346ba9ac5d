#include "format.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace pelzar {

namespace {

// 17 significant digits: enough for every double to read back unchanged.
// (to_chars with a precision writes what printf's "%.17g" writes, without the locale.)
std::string number(double x) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17);
  return std::string(buf, r.ptr);
}

// JSON has no infinities or NaNs; such a value is written null.
std::string jsonNumber(double x) { return std::isfinite(x) ? number(x) : "null"; }

std::string jsonString(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string errorObject(const std::string& id, const std::string& message) {
  return "{\"id\": " + jsonString(id) + ", \"message\": " + jsonString(message) + "}";
}

}  // namespace

std::string formatText(const Outcome& outcome) {
  std::string s;
  for (std::size_t k = 0; k < outcome.zeros.size(); ++k) {
    const auto& z = outcome.zeros[k];
    s += number(z.real()) + " " + number(z.imag());
    if (outcome.checked)
      s += " " + number(outcome.residuals[k]) + " " + number(outcome.sensitivities[k]) +
           (outcome.uncertain[k] ? " uncertain" : " determined");
    s += "\n";
  }
  s += "normal rank: " + number(outcome.rank) + "\n";
  return s;
}

std::string formatJson(const Outcome& outcome) {
  if (!outcome.ok) return "{\"error\": " + errorObject(outcome.id, outcome.message) + "}";
  std::string s = "{\"zeros\": [";
  for (std::size_t k = 0; k < outcome.zeros.size(); ++k) {
    if (k) s += ", ";
    s += "[" + jsonNumber(outcome.zeros[k].real()) + ", " + jsonNumber(outcome.zeros[k].imag()) +
         "]";
  }
  s += "], \"rank\": " + jsonNumber(outcome.rank);
  if (outcome.checked) {
    s += ", \"residuals\": [";
    for (std::size_t k = 0; k < outcome.residuals.size(); ++k)
      s += (k ? ", " : "") + jsonNumber(outcome.residuals[k]);
    s += "], \"sensitivities\": [";
    for (std::size_t k = 0; k < outcome.sensitivities.size(); ++k)
      s += (k ? ", " : "") + jsonNumber(outcome.sensitivities[k]);
    s += "], \"uncertain\": [";
    for (std::size_t k = 0; k < outcome.uncertain.size(); ++k)
      s += std::string(k ? ", " : "") + (outcome.uncertain[k] ? "true" : "false");
    s += "]";
  }
  s += "}";
  return s;
}

std::string formatJsonError(long line, const std::string& id, const std::string& message) {
  return "{\"line\": " + std::to_string(line) + ", \"error\": " + errorObject(id, message) + "}";
}

}  // namespace pelzar

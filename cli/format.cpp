#include "format.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "number_text.h"

namespace pelzar {

namespace {

// JSON has no infinities or NaNs; such a value is written null.
void appendJsonNumber(std::string* s, double x) {
  if (std::isfinite(x))
    appendNumber(s, x);
  else
    s->append("null");
}

// ", "-separated JSON numbers in brackets.
void appendJsonList(std::string* s, const std::vector<double>& values) {
  s->push_back('[');
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) s->append(", ");
    appendJsonNumber(s, values[k]);
  }
  s->push_back(']');
}

std::string jsonString(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string errorObject(const std::string& id, const std::string& message) {
  return "{\"id\": " + jsonString(id) + ", \"message\": " + jsonString(message) + "}";
}

void appendText(const Outcome& outcome, std::string* s) {
  for (std::size_t k = 0; k < outcome.zeros.size(); ++k) {
    const auto& z = outcome.zeros[k];
    appendNumber(s, z.real());
    s->push_back(' ');
    appendNumber(s, z.imag());
    if (outcome.checked) {
      for (const ZeroFigure& f : kZeroFigures) {
        s->push_back(' ');
        appendNumber(s, (outcome.*f.values)[k]);
      }
      s->append(outcome.uncertain[k] ? " uncertain" : " determined");
    }
    s->push_back('\n');
  }
  s->append("normal rank: ");
  appendNumber(s, outcome.rank);
  s->push_back('\n');
}

void appendJson(const Outcome& outcome, std::string* s) {
  if (!outcome.ok) {
    s->append("{\"error\": " + errorObject(outcome.id, outcome.message) + "}");
    return;
  }
  s->append("{\"zeros\": [");
  for (std::size_t k = 0; k < outcome.zeros.size(); ++k) {
    s->append(k ? ", [" : "[");
    appendJsonNumber(s, outcome.zeros[k].real());
    s->append(", ");
    appendJsonNumber(s, outcome.zeros[k].imag());
    s->push_back(']');
  }
  s->append("], \"rank\": ");
  appendJsonNumber(s, outcome.rank);
  if (outcome.checked) {
    for (const ZeroFigure& f : kZeroFigures) {
      s->append(", \"").append(f.name).append("\": ");
      appendJsonList(s, outcome.*f.values);
    }
    s->append(", \"uncertain\": [");
    for (std::size_t k = 0; k < outcome.uncertain.size(); ++k) {
      if (k) s->append(", ");
      s->append(outcome.uncertain[k] ? "true" : "false");
    }
    s->push_back(']');
  }
  s->push_back('}');
}

}  // namespace

std::string formatText(const Outcome& outcome) {
  std::string s;
  appendText(outcome, &s);
  return s;
}

std::string formatJson(const Outcome& outcome) {
  std::string s;
  appendJson(outcome, &s);
  return s;
}

std::string formatJsonError(long line, const std::string& id, const std::string& message) {
  return "{\"line\": " + std::to_string(line) + ", \"error\": " + errorObject(id, message) + "}";
}

}  // namespace pelzar

#include "format.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "number_text.h"

namespace pelzar {

namespace {

// JSON has no infinities or NaNs; such a value is written as the input writes it,
// "Inf", "-Inf" or "NaN", which the tool reads back (null would say nothing of which).
char* writeJsonNumber(char* p, double x) {
  if (std::isfinite(x)) return writeNumber(p, x);
  const char* text = std::isnan(x) ? "\"NaN\"" : x > 0 ? "\"Inf\"" : "\"-Inf\"";
  const std::size_t size = std::strlen(text);
  std::memcpy(p, text, size);
  return p + size;
}

void appendJsonNumber(std::string* s, double x) {
  char buf[kNumberRoom];
  s->append(buf, writeJsonNumber(buf, x));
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

std::string errorObject(const std::string& id, const std::string& message,
                        const std::string& detail) {
  std::string s = "{\"id\": " + jsonString(id) + ", \"message\": " + jsonString(message);
  if (!detail.empty()) s += ", \"detail\": " + jsonString(detail);
  return s + "}";
}

// A zero's direction split into its state part x (the first stateCount entries) and its
// input part u, each entry as written by entry(s, value).
template <class Entry>
void appendDirection(const Outcome& outcome, std::size_t k, std::string* s, const char* xOpen,
                     const char* uOpen, const char* close, Entry entry) {
  const auto& v = outcome.directions[k];
  const std::size_t n = static_cast<std::size_t>(outcome.stateCount);
  s->append(xOpen);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i == n) s->append(uOpen);
    entry(s, v[i], i == 0 || i == n);
  }
  if (v.size() <= n) s->append(uOpen);
  s->append(close);
}

void appendText(const Outcome& outcome, std::string* s) {
  // The columns of a checked answer are named first, in a line a reader can skip by its
  // "#", whether or not there are zeros below it.
  if (outcome.checked) {
    s->append("# re im");
    for (const ZeroFigure& f : kZeroFigures) {
      s->push_back(' ');
      s->append(f.name);
    }
    s->append(" verdict\n");
  }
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
    if (outcome.hasDirections)
      appendDirection(outcome, k, s, "  x:", "\n  u:", "\n",
                      [](std::string* t, std::complex<double> x, bool) {
                        t->push_back(' ');
                        appendNumber(t, x.real());
                        t->push_back(' ');
                        appendNumber(t, x.imag());
                      });
  }
  s->append("normal rank: ");
  appendNumber(s, outcome.rank);
  s->push_back('\n');
  if (outcome.checked) {
    // The independent rank's verdict (check/rank_check.h).
    if (!outcome.rankUncertain)
      s->append("rank check: confirmed\n");
    else if (outcome.independentRank >= 0)
      s->append("rank check: uncertain, independent rank " +
                std::to_string(outcome.independentRank) + "\n");
    else
      s->append("rank check: uncertain, not decided\n");
  }
}

void appendJson(const Outcome& outcome, std::string* s) {
  if (!outcome.ok) {
    s->append("{\"error\": " + errorObject(outcome.id, outcome.message, outcome.detail) + "}");
    return;
  }
  // Room for the usual answer at once (a zero takes some 50 characters, its checked
  // figures some 50 more), not grown again and again.
  s->reserve(s->size() + 32 + (outcome.checked ? 100 : 50) * outcome.zeros.size());
  s->append("{\"zeros\": [");
  {
    // The zeros, ", [re, im]" each, written straight into room made for all of them
    // at once, which is then cut to what they took.
    const std::size_t start = s->size();
    s->resize(start + (2 * kNumberRoom + 6) * outcome.zeros.size());
    char* const first = &(*s)[0] + start;
    char* p = first;
    for (std::size_t k = 0; k < outcome.zeros.size(); ++k) {
      if (k) {
        *p++ = ',';
        *p++ = ' ';
      }
      *p++ = '[';
      p = writeJsonNumber(p, outcome.zeros[k].real());
      *p++ = ',';
      *p++ = ' ';
      p = writeJsonNumber(p, outcome.zeros[k].imag());
      *p++ = ']';
    }
    s->resize(start + static_cast<std::size_t>(p - first));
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
    s->append(outcome.rankUncertain ? ", \"rank_uncertain\": true" : ", \"rank_uncertain\": false");
    if (outcome.independentRank >= 0)
      s->append(", \"independent_rank\": " + std::to_string(outcome.independentRank));
  }
  if (outcome.hasDirections) {
    s->append(", \"directions\": [");
    for (std::size_t k = 0; k < outcome.zeros.size(); ++k) {
      if (k) s->append(", ");
      appendDirection(outcome, k, s, "{\"x\": [", "], \"u\": [", "]}",
                      [](std::string* t, std::complex<double> x, bool first) {
                        if (!first) t->append(", ");
                        t->push_back('[');
                        appendJsonNumber(t, x.real());
                        t->append(", ");
                        appendJsonNumber(t, x.imag());
                        t->push_back(']');
                      });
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

std::string formatJsonError(long line, const std::string& id, const std::string& message,
                            const std::string& detail) {
  return "{\"line\": " + std::to_string(line) + ", \"error\": " +
         errorObject(id, message, detail) + "}";
}

std::string formatJsonOfFile(const std::string& name, const Outcome& outcome) {
  std::string s = "{\"file\": " + jsonString(name) + ", ";
  const std::string rest = formatJson(outcome);
  s.append(rest, 1, std::string::npos);
  return s;
}

std::string formatJsonFileError(const std::string& name, const std::string& id,
                                const std::string& message) {
  return "{\"file\": " + jsonString(name) + ", \"error\": " + errorObject(id, message, "") + "}";
}

}  // namespace pelzar

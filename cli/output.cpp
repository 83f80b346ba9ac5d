#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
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

Outcome solve(hxEntry entry, const SystemArrays& system) {
  std::vector<const haArray*> inputs;
  for (const auto& a : system.inputs) inputs.push_back(a.get());
  host::CallResult r = host::call(entry, 2, inputs);
  Outcome out;
  out.ok = r.ok;
  if (!r.ok) {
    out.id = std::move(r.id);
    out.message = std::move(r.message);
    return out;
  }
  const haArray* zeros = r.outputs.size() > 0 ? r.outputs[0].get() : nullptr;
  const haArray* rank = r.outputs.size() > 1 ? r.outputs[1].get() : nullptr;
  if (zeros) {
    const haSize count = zeros->dims[0] * zeros->dims[1];
    for (haSize k = 0; k < count; ++k)
      out.zeros.emplace_back(zeros->realPart[k], host::isComplex(zeros) ? zeros->imagPart[k] : 0.0);
  }
  if (rank && !haIsEmpty(rank)) out.rank = rank->realPart[0];
  return out;
}

std::string formatText(const Outcome& outcome) {
  std::string s;
  for (const auto& z : outcome.zeros) s += number(z.real()) + " " + number(z.imag()) + "\n";
  s += "normal rank: " + number(outcome.rank) + "\n";
  return s;
}

std::string formatJson(const Outcome& outcome) {
  if (!outcome.ok) return "{\"error\": " + errorObject(outcome.id, outcome.message) + "}";
  std::string s = "{\"zeros\": [";
  for (std::size_t k = 0; k < outcome.zeros.size(); ++k) {
    if (k) s += ", ";
    s += "[" + jsonNumber(outcome.zeros[k].real()) + ", " + jsonNumber(outcome.zeros[k].imag()) + "]";
  }
  s += "], \"rank\": " + jsonNumber(outcome.rank) + "}";
  return s;
}

std::string formatJsonError(long line, const std::string& id, const std::string& message) {
  return "{\"line\": " + std::to_string(line) + ", \"error\": " + errorObject(id, message) + "}";
}

ResultChannel::ResultChannel() {
  std::fflush(stdout);
  fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // No standard error to point at: stray output goes nowhere rather than into
    // the results.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
}

ResultChannel::~ResultChannel() {
  if (fd_ >= 0) close(fd_);
}

bool ResultChannel::write(const std::string& text) {
  if (fd_ < 0) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace pelzar

/*
 * Carries a system through the module's entry to printed text. solve turns the call's output
 * arrays into an Outcome, addResiduals may then add one figure per zero and set checked, and
 * formatText or formatJson render the result. Because checked decides whether residuals are
 * printed, the check has to run between solving and formatting. ResultChannel is independent of
 * this path: it moves descriptor 1 aside for its lifetime, so it has to exist before any library
 * code that might print runs.
 */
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
  // The replace handler substitutes U+FFFD for invalid UTF-8, where the default would throw; other
  // non-ASCII text stays as it is.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string errorObject(const std::string& id, const std::string& message) {
  return "{\"id\": " + jsonString(id) + ", \"message\": " + jsonString(message) + "}";
}

}  // namespace

Outcome solve(hxEntry entry, const SystemArrays& system) {
  // These pointers are borrowed: system keeps ownership and must outlive the call.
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
    // The product of the dimensions makes a row and a column read alike: 1x3 and 3x1 both give
    // three zeros, and an empty array gives none.
    const haSize count = zeros->dims[0] * zeros->dims[1];
    for (haSize k = 0; k < count; ++k)
      out.zeros.emplace_back(zeros->realPart[k], host::isComplex(zeros) ? zeros->imagPart[k] : 0.0);
  }
  if (rank && !haIsEmpty(rank)) out.rank = rank->realPart[0];
  return out;
}

namespace {

check::Matrix checkMatrix(const haArray* a) {
  check::Matrix m;
  m.rows = static_cast<int>(a->dims[0]);
  m.cols = static_cast<int>(a->dims[1]);
  const std::size_t count = a->dims[0] * a->dims[1];
  m.v.resize(count);
  for (std::size_t k = 0; k < count; ++k)
    m.v[k] = std::complex<double>(a->realPart[k], host::isComplex(a) ? a->imagPart[k] : 0.0);
  return m;
}

}  // namespace

// Leaves a failed outcome untouched. Otherwise system must hold at least five inputs, in the order
// A, B, C, D, E.
void addResiduals(const SystemArrays& system, check::Zgesvd zgesvd, Outcome* outcome) {
  if (!outcome->ok) return;
  check::System s;
  s.a = checkMatrix(system.inputs[0].get());
  s.b = checkMatrix(system.inputs[1].get());
  s.c = checkMatrix(system.inputs[2].get());
  s.d = checkMatrix(system.inputs[3].get());
  s.e = checkMatrix(system.inputs[4].get());  // 0x0 for a standard system
  outcome->residuals =
      check::pencilResiduals(s, outcome->zeros, static_cast<int>(outcome->rank), zgesvd);
  // Set last, since formatText indexes residuals by zero once this is true.
  outcome->checked = true;
}

// Does not look at ok, so errors must be handled before it. An unchecked zero at -1 with rank 2
// gives "-1 0", then "normal rank: 2".
std::string formatText(const Outcome& outcome) {
  std::string s;
  for (std::size_t k = 0; k < outcome.zeros.size(); ++k) {
    const auto& z = outcome.zeros[k];
    s += number(z.real()) + " " + number(z.imag());
    if (outcome.checked) s += " " + number(outcome.residuals[k]);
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
    s += "]";
  }
  s += "}";
  return s;
}

std::string formatJsonError(long line, const std::string& id, const std::string& message) {
  return "{\"line\": " + std::to_string(line) + ", \"error\": " + errorObject(id, message) + "}";
}

ResultChannel::ResultChannel() {
  // Text still buffered would otherwise come out on standard error after the switch.
  std::fflush(stdout);
  // Asking for 3 or above keeps the copy off the standard descriptors. If descriptor 1 is closed,
  // fd_ becomes -1 and write reports it.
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
  if (fd_ < 0) {
    errno = EBADF;  // standard output was closed when the tool started
    return false;
  }
  const char* p = text.data();
  std::size_t left = text.size();
  // A write may take only part: of 10 bytes, 4 accepted leaves 6 for the next round. On failure,
  // earlier parts may already be out.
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

// pelzar: invariant zeros of linear systems written as JSON or MAT-files, computed by
// the pelzarzeros module loaded the way a host loads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"
#include "blas_info.h"
#include "environment.h"
#include "file_io.h"
#include "format.h"
#include "identifiers.h"
#include "lapack_routines.h"
#include "mat_reader.h"
#include "pipeline.h"
#include "process_guard.h"
#include "result_channel.h"
#include "system_file.h"
#include "system_reader.h"
#include "system_stack.h"

#ifndef PELZAR_VERSION
#define PELZAR_VERSION "unknown"
#endif

namespace {

using identifiers::kModuleFailed;
using identifiers::kSuccess;
using identifiers::kUnusable;

// One line on standard error. Before the result channel exists it is the only
// place messages go; after it, descriptor 1 points there too.
void complain(const std::string& message) {
  std::string line = "pelzar: " + message + "\n";
  if (!pelzar::writeFull(STDERR_FILENO, line.data(), line.size())) {
    // Nowhere left to report to.
  }
}

#ifndef PELZAR_MODULE_FROM_TOOL
#define PELZAR_MODULE_FROM_TOOL "../lib/pelzar/pelzarzeros.so"
#endif

// The module to load when --module is not given: $PELZAR_MODULE, else pelzarzeros.so
// beside the tool (the build tree), else the installed one, at the same place relative
// to the tool as the install put it (bin/../lib/<arch>/pelzar/).
std::string defaultModule() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "./pelzar";
  return pelzar::findModule(exe.substr(0, exe.rfind('/')), PELZAR_MODULE_FROM_TOOL);
}

// Loads the module once in a child first, as the load below does: a module whose loading
// ends its process, even through _exit (which no exit handler sees), is reported instead
// of ending the tool silently.
bool loadsInAChild(const std::string& path) {
  const pid_t pid = fork();
  if (pid < 0) return true;  // the load below says what it can
  if (pid == 0) _exit(host::loadModule(path, nullptr) ? 97 : 98);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 97 || WEXITSTATUS(status) == 98)) return true;
  complain("loading the module ended its process (" + pelzar::processEnd(status) + ")");
  return false;
}

// probe: load it in a child first (the batch: its parent must outlive the module, and
// one fork and load cost little beside many systems; any other request is answered in
// a guarded child, which reports a load that ends it).
hxEntry loadEntry(std::string path, bool probe = false) {
  // The library's own BLAS must run one thread: Debian's threaded OpenBLAS fails in
  // zgemv with more, and the batch workers are the parallelism. OpenBLAS reads this
  // when it is loaded, i.e. with the module. A value the user set is kept.
  const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
  if (!threads || !*threads) setenv("OPENBLAS_NUM_THREADS", "1", 1);
  // A path, never a name for the loader to search for.
  if (path.find('/') == std::string::npos) path = "./" + path;
  if (probe && !loadsInAChild(path)) return nullptr;
  std::string error;
  pelzar::guardedStep("pelzar: loading the module ended the process", kUnusable);
  hxEntry entry = host::loadModule(path, &error);
  if (!entry) complain("cannot load the module: " + error);
  return entry;
}



// The type bits of the file open at fd (0 when fstat fails).
mode_t fileType(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_mode : 0;
}

// "Exit status: 0 success, 1 the module raised an error ..., 2 unusable input or usage."
std::string exitStatusHelp() {
  std::string s = "Exit status:";
  for (const identifiers::ExitStatusText& e : identifiers::kExitStatuses)
    s += std::string(e.status == identifiers::kSuccess ? " " : ", ") + std::to_string(e.status) +
         " " + e.meaning;
  return s + ".";
}

struct Options {
  std::vector<std::string> files;  // none: standard input
  std::string vars;
  std::string batch;
  std::string module;
  std::string tolText;
  std::string kindText;
  pelzar::ZeroKind kind = pelzar::ZeroKind::invariant;
  bool json = false;
  bool check = false;
  bool directions = false;
  unsigned jobs = 0;
  std::string jobsText;
  std::string maxMemoryText;
  double lineTimeout = 0;
  long firstLine = 1;
  std::string firstLineText;
};

// What each request's answer holds; for --check and --directions the LAPACK routines of
// the check, looked up once the module is loaded. False (after saying why) when they are
// missing.
bool answerOptions(const Options& o, hxEntry entry, pelzar::AnswerOptions* a) {
  a->entry = entry;
  a->kind = o.kind;
  a->check = o.check;
  a->directions = o.directions;
  if (!o.check && !o.directions) return true;
  std::string why;
  a->lapack = check::findLapack(&why);
  if (!a->lapack.zgesvd) {
    complain(std::string(o.check ? "--check" : "--directions") + " needs LAPACK: " + why);
    return false;
  }
  return true;
}

constexpr long kMaxFirstLine = 1000000000000L;

// --first-line K: decimal digits only, so that a number computed by a script reads as
// written (leading zeros are decimal too: 010 is 10; no sign, no 0x or octal forms).
bool parseFirstLine(const std::string& text, long* value) {
  if (text.empty() || text.size() > 40) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > kMaxFirstLine) return false;
  }
  if (v < 1) return false;
  *value = v;
  return true;
}

// -j N: decimal digits only, as --first-line (010 is 10, 0x10 is refused).
bool parseJobs(const std::string& text, unsigned* value) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v < 1 || v > 4096) return false;
  *value = static_cast<unsigned>(v);
  return true;
}

// The memory budget of a MAT-file's matrices: --max-memory, else $PELZAR_MAX_MEMORY,
// else the default. False (with the message said) when the one given is no size.
bool memoryBudget(const Options& o, std::size_t* budget) {
  const char* env = std::getenv("PELZAR_MAX_MEMORY");
  const bool fromOption = !o.maxMemoryText.empty();
  if (!fromOption && !(env && *env)) return true;
  const std::string text = fromOption ? o.maxMemoryText : env;
  if (pelzar::parseMemorySize(text, budget)) return true;
  complain(std::string(fromOption ? "--max-memory" : "PELZAR_MAX_MEMORY") + ": \"" + text +
           "\" is not a size (bytes, or a number with K, M, G or T)");
  return false;
}

// The request in FILE or standard input ("-"); throws InputError (naming nothing).
pelzar::SystemArrays readRequest(const std::string& file, const pelzar::FileOptions& options) {
  if (file != "-") return pelzar::readSystemFile(file, options);
  std::string text;
  if (!pelzar::readAll(STDIN_FILENO, &text, pelzar::kReadPadding))
    throw pelzar::InputError("cannot read: " + pelzar::reason(errno));
  return pelzar::readSystemBytes(text, options);
}

// The name messages give a FILE argument.
std::string shownName(const std::string& file) { return file == "-" ? "<stdin>" : file; }

// How the files are to be read, from --vars and --tol; complains and returns false when
// --vars is no list of names.
bool fileOptions(const Options& o, const double* tol, pelzar::FileOptions* f) {
  if (!o.vars.empty() && !pelzar::parseMatVariables(o.vars, &f->vars)) {
    complain("--vars: \"" + o.vars + "\" is neither one struct's name nor four or five names "
             "a,b,c,d[,e]");
    return false;
  }
  if (!memoryBudget(o, &f->vars.memoryBudget)) return false;
  f->varsGiven = !o.vars.empty();
  f->tolOverride = tol;
  return true;
}

// The guarded steps' lines (see process_guard.h) of computing a system and writing
// answers: a computation that ends its process is the request's error, as in a batch.
std::string processEndedLine(const std::string& what) {
  return std::string("error ") + identifiers::kProcessEnded.id + ": the computation of " + what +
         " ended the process";
}
const char* const kWritingEnded = "pelzar: writing the results ended the process";

int zerosOfOne(const Options& o, const double* tol, pelzar::ResultChannel& out) {
  const std::string file = o.files.empty() ? "-" : o.files[0];
  const std::string name = shownName(file);
  pelzar::FileOptions options;
  if (!fileOptions(o, tol, &options)) return kUnusable;
  pelzar::SystemArrays system;
  pelzar::guardedStep("pelzar: reading " + name + " ended the process", kUnusable);
  try {
    system = readRequest(file, options);
  } catch (const pelzar::InputError& e) {
    complain(e.about(name));
    return kUnusable;
  } catch (const std::bad_alloc&) {
    complain(name + ": out of memory");
    return kUnusable;
  }
  hxEntry entry = loadEntry(o.module.empty() ? defaultModule() : o.module);
  if (!entry) return kUnusable;
  pelzar::AnswerOptions answerWith;
  if (!answerOptions(o, entry, &answerWith)) return kUnusable;

  pelzar::guardedStep(processEndedLine("the system"), kModuleFailed);
  const pelzar::Outcome outcome = pelzar::answer(system, answerWith);
  pelzar::guardedStep(kWritingEnded, kUnusable);
  if (!outcome.ok && !o.json) {
    std::string line = "error " + outcome.id + ": " + outcome.message + "\n";
    if (!outcome.detail.empty()) line += "  " + outcome.detail + "\n";
    if (!pelzar::writeFull(STDERR_FILENO, line.data(), line.size())) {
      // Nowhere left to report to; the status still says it.
    }
    return kModuleFailed;
  }
  std::string result = o.json ? pelzar::formatJson(outcome) + "\n" : pelzar::formatText(outcome);
  if (!out.write(result)) {
    complain("cannot write the results: " + pelzar::reason(errno));
    return kUnusable;
  }
  return outcome.ok ? kSuccess : kModuleFailed;
}

// Several FILEs: one JSON line each, in order, carrying "file" first, and the batch's exit
// statuses (the worst of the files': a file that cannot be read as a system is answered
// with a pelzar:InvalidInput error object in its place, and the others go on).
int zerosOfFiles(const Options& o, const double* tol, pelzar::ResultChannel& out) {
  pelzar::FileOptions options;
  if (!fileOptions(o, tol, &options)) return kUnusable;
  hxEntry entry = loadEntry(o.module.empty() ? defaultModule() : o.module);
  if (!entry) return kUnusable;
  pelzar::AnswerOptions answerWith;
  if (!answerOptions(o, entry, &answerWith)) return kUnusable;
  int status = kSuccess;
  for (const std::string& file : o.files) {
    const std::string name = shownName(file);
    std::string line;
    try {
      pelzar::guardedStep("pelzar: reading " + name + " ended the process", kUnusable);
      const pelzar::SystemArrays system = readRequest(file, options);
      pelzar::guardedStep(processEndedLine(name), std::max<int>(status, kModuleFailed));
      const pelzar::Outcome outcome = pelzar::answer(system, answerWith);
      if (!outcome.ok && status == kSuccess) status = kModuleFailed;
      line = pelzar::formatJsonOfFile(name, outcome);
    } catch (const pelzar::InputError& e) {
      status = kUnusable;
      const std::string where = e.line() > 0 ? "line " + std::to_string(e.line()) + ", column " +
                                                   std::to_string(e.column()) + ": "
                                             : "";
      line = pelzar::formatJsonFileError(name, identifiers::kInvalidInput.id, where + e.what());
    } catch (const std::bad_alloc&) {
      status = kUnusable;
      line = pelzar::formatJsonFileError(name, identifiers::kInvalidInput.id, "out of memory");
    }
    pelzar::guardedStep(kWritingEnded, kUnusable);
    if (!out.write(line + "\n")) {
      complain(std::string("cannot write the results: ") + std::strerror(errno));
      return kUnusable;
    }
  }
  return status;
}

long countLines(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  long lines = 0;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    for (std::streamsize k = 0; k < in.gcount(); ++k) lines += buf[k] == '\n';
  return lines;
}

// Whether the regular file open at fd begins as a MAT-file does.
bool beginsAsMatFile(int fd, off_t at = 0) {
  char head[128];
  return pelzar::readAt(fd, head, sizeof head, static_cast<std::uint64_t>(at)) &&
         pelzar::looksLikeMatFile(std::string_view(head, sizeof head));
}

// The first bytes of a batch on a pipe or terminal, enough to tell a MAT-file's header
// from JSON Lines: a first read that begins as a JSON line ends it (a program that
// writes one line and waits for its answer is answered), otherwise reading goes on to
// 128 bytes or the end of the input. False when reading fails.
bool readBatchPrefix(int fd, std::string* prefix) {
  char buf[128];
  while (prefix->size() < sizeof buf) {
    const ssize_t n = ::read(fd, buf, sizeof buf - prefix->size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    prefix->append(buf, static_cast<std::size_t>(n));
    if (std::strchr("{ \t\r", (*prefix)[0]) != nullptr) break;
  }
  return true;
}

// Copies prefix and the rest of fd to a new temporary file (the MAT-file reader reads
// from files); its name goes to *path. False, with the reason in *why, when that fails.
bool spoolToFile(int fd, std::string_view prefix, std::string* path, std::string* why) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/pelzar-batch-XXXXXX";
  const int out = ::mkstemp(name.data());
  if (out < 0) {
    *why = std::string("cannot make a temporary file for the MAT-file: ") + std::strerror(errno);
    return false;
  }
  *path = name;
  std::vector<char> buf(1 << 20);
  std::string_view next = prefix;
  for (;;) {
    while (!next.empty()) {
      const ssize_t n = ::write(out, next.data(), next.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *why = std::string("cannot write the temporary file for the MAT-file: ") +
               std::strerror(errno);
        ::close(out);
        return false;
      }
      next.remove_prefix(static_cast<std::size_t>(n));
    }
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::string("read failed: ") + std::strerror(errno);
      ::close(out);
      return false;
    }
    if (n == 0) break;
    next = std::string_view(buf.data(), static_cast<std::size_t>(n));
  }
  return ::close(out) == 0;
}

int zerosOfBatch(const Options& o, const double* tol, pelzar::ResultChannel& out) {
  const bool fromStdin = o.batch == "-";
  const std::string name = fromStdin ? "<stdin>" : o.batch;
  pelzar::FileOptions files;
  if (!fileOptions(o, tol, &files)) return kUnusable;
  const pelzar::MatVariables vars = files.vars;
  std::string why;
  int fd = fromStdin ? STDIN_FILENO : pelzar::openToRead(o.batch, &why);
  if (fd < 0) {
    complain(name + ": " + why);
    return kUnusable;
  }
  // A stack of systems in a MAT-file (by its extension or its first bytes): its structure
  // is read before the workers start, and its systems are read by them where the file
  // stores them, or from the whole stack read first (see openMatStack).
  // Standard input holds a MAT-file when it begins with one's header: a regular file is
  // looked at where it stands, a pipe by its first bytes, which then go to the batch.
  std::string prefix;
  bool mat = false;
  if (!fromStdin) {
    mat = pelzar::hasMatExtension(o.batch) || (S_ISREG(fileType(fd)) && beginsAsMatFile(fd));
  } else if (S_ISREG(fileType(fd))) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    mat = at >= 0 && beginsAsMatFile(fd, at);
  } else {
    if (!readBatchPrefix(fd, &prefix)) {
      complain(name + ": cannot read: " + std::strerror(errno));
      return kUnusable;
    }
    mat = pelzar::looksLikeMatFile(prefix);
  }
  if (!mat && !o.vars.empty()) {
    complain(name + ": --vars names the variables of a MAT-file; this is JSON Lines");
    if (fd != STDIN_FILENO) ::close(fd);
    return kUnusable;
  }
  pelzar::SystemStack stack;
  pelzar::StackReader reader(stack);  // each worker's own copy reads its systems
  pelzar::SystemSource systems;
  if (mat) {
    std::string path = o.batch;
    if (fromStdin && !spoolToFile(fd, prefix, &path, &why)) {
      if (!path.empty()) ::unlink(path.c_str());
      complain(name + ": " + why);
      return kUnusable;
    }
    if (fd != STDIN_FILENO) ::close(fd);
    fd = -1;
    try {
      stack = pelzar::openMatStack(path, vars, tol);
    } catch (const pelzar::InputError& e) {
      if (fromStdin) ::unlink(path.c_str());
      complain(name + ": " + e.what());
      return kUnusable;
    }
    // The stack keeps its own descriptor of the file, or holds it whole.
    if (fromStdin) ::unlink(path.c_str());
    systems.count = stack.count;
    systems.file = stack.file;
    systems.systemBytes = stack.systemBytes();
    systems.system = [&reader](std::size_t k, std::size_t end) { return reader.system(k, end); };
  }
  hxEntry entry = loadEntry(o.module.empty() ? defaultModule() : o.module, true);
  if (!entry) return kUnusable;
  pelzar::BatchOptions b;
  if (!answerOptions(o, entry, &b.answer)) return kUnusable;
  b.workers = o.jobs > 0 ? o.jobs : pelzar::availableCores();
  b.firstLine = o.firstLine;
  b.tol = tol;
  b.progress = isatty(STDERR_FILENO) == 1;
  if (mat) {
    b.systems = &systems;
    b.totalLines = static_cast<long>(stack.count);
  } else if (b.progress && !fromStdin) {
    b.totalLines = countLines(o.batch);
  }
  b.lineTimeout = o.lineTimeout;
  b.prefix = prefix;
  pelzar::BatchStatus s = pelzar::runBatch(fd, out, b);
  if (s.signal != 0) {
    // Stopped by a signal: the output holds whole lines only; the status says which.
    complain(std::string("stopped by ") + strsignal(s.signal) + " after " +
             std::to_string(s.linesWritten) +
             " answered lines (the output ends after a whole line)");
    return 128 + s.signal;
  }
  if (fd >= 0 && fd != STDIN_FILENO) ::close(fd);
  if (!s.readError.empty()) complain(name + ": " + s.readError);
  if (!s.failure.empty()) complain(s.failure);
  if (s.writeFailed) {
    complain("cannot write the results: " + pelzar::reason(s.writeErrno) +
             " (the batch stopped there)");
    return kUnusable;
  }
  return s.status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Invariant zeros of linear systems (A, B, C, D) and descriptor systems (A, E, B, C, D)."};
  app.name("pelzar");
  app.set_version_flag("--version", "pelzar " PELZAR_VERSION);
  app.require_subcommand(1);
  Options o;
  app.add_option(
         "--module", o.module,
         "The module's shared library (a path; default: $PELZAR_MODULE, else pelzarzeros.so "
         "beside the tool, else the installed " PELZAR_MODULE_FROM_TOOL " relative to the tool)")
      ->type_name("PATH");

  CLI::App* zeros = app.add_subcommand(
      "zeros",
      "Finite invariant zeros (or, with --kind, transmission or decoupling zeros) and normal "
      "rank of a system read from JSON or a MAT-file");
  zeros->footer(
      std::string(
          "Input: {\"A\": M, \"B\": M, \"C\": M, \"D\": M, \"E\": M, \"tol\": T}   (D, E and tol "
          "optional)\n"
          "  M is a list of rows, a single entry, {\"rows\": r, \"cols\": c} (all zeros) or [] "
          "(0x0).\n"
          "  An entry is a number, a pair [re, im] or a string such as \"2.5\", \"-3i\", \"1-2j\", "
          "\"Inf\", \"NaN\";\n"
          "  a pair or an imaginary part makes its matrix complex. D absent, null, [] or 0 is the\n"
          "  p x m zero matrix.\n"
          "MAT-file input (levels 4, 5 and 7.3, read whole or refused; told apart from JSON by\n"
          "  its first bytes, whatever its name): variables\n"
          "  A, B, C, optional D, E and tol (other names with --vars), real or complex, full or\n"
          "  sparse; single, integer and logical arrays are converted to double; cells, structs\n"
          "  and strings are refused.\n"
          "Output: one zero per line (real and imaginary part, 17 significant digits), then\n"
          "  \"normal rank: r\"; with --json one object {\"zeros\": [[re, im], ...], \"rank\": "
          "r}.\n"
          "  --check adds each zero's residual, sensitivity, error bound and verdict (uncertain "
          "or\n"
          "  determined): four more columns, or \"residuals\", \"sensitivities\", \"errors\",\n"
          "  \"uncertain\" lists in the object. --directions adds each zero's unit direction [x; "
          "u]\n"
          "  ((A - zE)x + Bu = 0, Cx + Du = 0): lines \"  x: re im ...\" and \"  u: re im ...\" "
          "below\n"
          "  it, or \"directions\": [{\"x\": [[re, im], ...], \"u\": [...]}, ...] in the object.\n"
          "  It also checks the normal rank at random points: a last line \"rank check: "
          "confirmed\"\n"
          "  (or \"uncertain, ...\"), or \"rank_uncertain\" and \"independent_rank\" in the "
          "object.\n"
          "  With --check the text form has a header line naming the columns (\"# re im ...\");\n"
          "  a figure beyond the doubles is written \"Inf\", \"-Inf\" or \"NaN\" in JSON.\n"
          "  A size or finiteness error carries a detail: a second line, or \"detail\" in JSON.\n"
          "  Several FILEs give one JSON object each, in order, with \"file\" first; one that\n"
          "  cannot be read gives {\"file\": f, \"error\": ...}; exit status as for a batch.\n"
          "  A batch prints one such object per input line, in order; a line that fails gives\n"
          "  {\"line\": k, \"error\": {\"id\": ..., \"message\": ...}} and the batch goes on.\n"
          "  A MAT-file batch holds stacks: A n x n x K, B n x m x K, C p x n x K, D p x m x K\n"
          "  (optional E n x n x K; a matrix without a third dimension serves all K systems);\n"
          "  system k is answered as line k. --batch - takes JSON Lines or a MAT-file.\n") +
      exitStatusHelp() +
      "\n  A batch stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT ends at a whole line with\n"
      "  128 + the signal.");
  zeros->fallthrough();
  CLI::Option* fileOpt =
      zeros
          ->add_option("FILE", o.files,
                       "The system's JSON file or MAT-file (told apart by its content), or - "
                       "for standard input "
                       "(default). Several FILEs: one JSON line each, with \"file\"")
          ->type_name("");
  zeros->add_flag("--json", o.json,
                  "Print one JSON object: {\"zeros\": [[re, im], ...], \"rank\": r}");
  zeros->add_flag(
      "--check", o.check,
      "Check each zero: the singular value number n + r of [A - zE, B; C, D] relative to "
      "its largest (near 0 for a true zero), and its largest relative movement over 4 "
      "perturbations of the data's entries by a relative 1e-12 (uncertain above 0.1; 4 "
      "more module calls), and a bound on its error (uncertain above a tenth of max(1, |z|)), "
      "printed beside it; and the normal rank against the rank of the pencil at random "
      "points (every zero uncertain when it is not confirmed)");
  zeros->add_flag("--directions", o.directions,
                  "Print each zero's direction: the unit right null vector [x; u] of "
                  "[A - zE, B; C, D] at the zero");
  zeros
      ->add_option("--kind", o.kindText,
                   "Which zeros: invariant (default: where [A - sE, B; C, D] drops below its "
                   "normal rank), transmission (those of the transfer function: the invariant "
                   "zeros of a minimal realization), input-decoupling (where [A - sE, B] loses "
                   "rank: the uncontrollable modes) or output-decoupling (where [A - sE; C] "
                   "loses rank: the unobservable modes)")
      ->type_name("KIND");
  zeros
      ->add_option("--tol", o.tolText,
                   "Tolerance of the rank decisions, from 0 to 1 (the module refuses others), "
                   "overriding the file's tol (default: the file's, else 0: the library "
                   "routines' own default)")
      ->type_name("T");
  CLI::Option* batchOpt =
      zeros
          ->add_option("--batch", o.batch,
                       "JSON Lines, one system per line (- for standard input), or a MAT-file "
                       "of stacked systems")
          ->type_name("FILE.jsonl|FILE.mat");
  zeros
      ->add_option("-j,--jobs", o.jobsText,
                   "Worker processes for --batch, 1 to 4096 in decimal (default: all cores)")
      ->type_name("N")
      ->needs(batchOpt);
  zeros
      ->add_option("--first-line", o.firstLineText,
                   "Number of the batch's first line in error objects, in decimal (default 1)")
      ->type_name("K")
      ->needs(batchOpt);
  zeros
      ->add_option("--vars", o.vars,
                   "The MAT-file's variables for A, B, C, D and optionally E (default "
                   "A,B,C,D,E; with four names no E is read; sys.A names field A of the "
                   "struct sys), or one struct holding them as fields A, B, C, D, E, tol")
      ->type_name("a,b,c,d[,e]|sys");
  zeros
      ->add_option("--line-timeout", o.lineTimeout,
                   "Seconds a batch worker may compute without an answer; its line is then "
                   "answered with pelzar:LineTimeout (default: no limit)")
      ->type_name("SECONDS")
      ->check(CLI::PositiveNumber)
      ->needs(batchOpt);
  zeros
      ->add_option("--max-memory", o.maxMemoryText,
                   "Memory one matrix of a MAT-file may take as doubles, refused beyond it "
                   "(bytes, or with K, M, G, T; default 1G, or $PELZAR_MAX_MEMORY)")
      ->type_name("SIZE");
  fileOpt->excludes(batchOpt);

  CLI::App* blas = app.add_subcommand(
      "blas",
      "Which BLAS and LAPACK the module is bound to, and whether they take concurrent "
      "callers");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      // --help, --version: their text is the result, and a failed write says so.
      const int status = app.exit(e);
      std::cout.flush();
      if (!std::cout) {
        complain(std::string("cannot write the help: ") + std::strerror(errno));
        return kUnusable;
      }
      return status;
    }
    complain(std::string(e.what()) + " (see pelzar --help)");
    return kUnusable;
  }

  if (zeros->count("--jobs") && !parseJobs(o.jobsText, &o.jobs)) {
    complain("--jobs: \"" + o.jobsText +
             "\" is not a whole number from 1 to 4096 in decimal digits (see pelzar zeros --help)");
    return kUnusable;
  }
  if (zeros->count("--first-line") && !parseFirstLine(o.firstLineText, &o.firstLine)) {
    complain("--first-line: \"" + o.firstLineText + "\" is not a whole number from 1 to " +
             std::to_string(kMaxFirstLine) + " in decimal digits (see pelzar zeros --help)");
    return kUnusable;
  }

  if (zeros->count("--kind") && !pelzar::parseZeroKind(o.kindText, &o.kind)) {
    complain("--kind: \"" + o.kindText + "\" is none of " + pelzar::zeroKindNames() +
             " (see pelzar zeros --help)");
    return kUnusable;
  }

  double tolValue = 0.0;
  const double* tol = nullptr;
  if (!o.tolText.empty() || zeros->count("--tol")) {
    std::complex<double> z;
    bool imaginary = false;
    if (!pelzar::parseNumberText(o.tolText, &z, &imaginary) || imaginary) {
      complain("--tol: \"" + o.tolText + "\" is not a real number (see pelzar zeros --help)");
      return kUnusable;
    }
    tolValue = z.real();
    tol = &tolValue;
  }

  auto request = [&]() -> int {
    // From here on descriptor 1 points at standard error; results go to the saved copy.
    pelzar::ResultChannel out;
    try {
      if (blas->parsed()) {
        hxEntry entry = loadEntry(o.module.empty() ? defaultModule() : o.module);
        if (!entry) return kUnusable;
        return out.write(host::blasOfModule(entry).summary + "\n") ? kSuccess : kUnusable;
      }
      if (!o.batch.empty()) return zerosOfBatch(o, tol, out);
      return o.files.size() > 1 ? zerosOfFiles(o, tol, out) : zerosOfOne(o, tol, out);
    } catch (const std::bad_alloc&) {
      complain("out of memory");
      return kUnusable;
    }
  };
  // A batch watches its workers itself (and loads the module in a child first). Any
  // other request is answered in a child of this process, forked before the module is
  // loaded or the input read, so that a library ending the process in any way (exit,
  // _exit, a crash) is reported in one line with a nonzero status.
  return o.batch.empty() ? pelzar::runGuarded(request) : request();
}

// A stand-in module for the tool's tests: it passes every request on to the real module
// ($PELZAR_REAL_MODULE) except the systems whose A(1,1) is one of two chosen values:
// 4242 ends the process with SIGSEGV (a library's crash), 4343 with exit status 0 (a
// library that stops the program, as the reference LAPACK's XERBLA does), 4747 with
// _exit(0) (which skips the exit handlers). 4444 ends
// it with SIGKILL the first time (as a kill from outside would; the file
// $PELZAR_KILL_ONCE marks it done), 4545 stops it with SIGSTOP, 4646 empties the file
// $PELZAR_TRUNCATE (a batch's input, changed under it) and then ends with SIGSEGV. With
// $PELZAR_EXIT_ON_LOAD set, loading the module ends the process with _exit(0) (with
// exit(0) when it is "exit"). With
// $PELZAR_CALL_LOG set, each call appends one byte to that file.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host_api.h"

namespace {

hxEntry realEntry() {
  static hxEntry entry = [] {
    const char* path = std::getenv("PELZAR_REAL_MODULE");
    void* h = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    void* f = h ? dlsym(h, "hxFunction") : nullptr;
    if (!f) {
      std::fprintf(stderr, "crashing module: cannot load $PELZAR_REAL_MODULE\n");
      std::abort();
    }
    return reinterpret_cast<hxEntry>(f);
  }();
  return entry;
}

__attribute__((constructor)) void exitOnLoad() {
  const char* how = std::getenv("PELZAR_EXIT_ON_LOAD");
  if (how && std::string_view(how) == "exit") std::exit(0);
  if (how) _exit(0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void hxFunction(int nlhs, haArray* plhs[],
                                                                  int nrhs, const haArray* prhs[]) {
  if (const char* log = std::getenv("PELZAR_CALL_LOG")) {
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, "x", 1) != 1) std::abort();
    close(fd);
  }
  if (nrhs > 0 && !haIsEmpty(prhs[0])) {
    if (prhs[0]->realPart[0] == 4242.0) std::raise(SIGSEGV);
    if (prhs[0]->realPart[0] == 4343.0) std::exit(0);
    if (prhs[0]->realPart[0] == 4747.0) _exit(0);
    if (prhs[0]->realPart[0] == 4545.0) std::raise(SIGSTOP);
    const char* truncated = std::getenv("PELZAR_TRUNCATE");
    if (prhs[0]->realPart[0] == 4646.0 && truncated) {
      if (truncate(truncated, 0) != 0) std::abort();
      std::raise(SIGSEGV);
    }
    const char* once = std::getenv("PELZAR_KILL_ONCE");
    if (prhs[0]->realPart[0] == 4444.0 && once) {
      const int fd = open(once, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) std::raise(SIGKILL);
    }
  }
  realEntry()(nlhs, plhs, nrhs, prhs);
}

/*
 * Looks up the module's path and the core count afresh on each call, keeping no state.
 */
#include "environment.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace pelzar {

std::string findModule(const std::string& dir, const std::string& installed) {
  // A variable set to empty counts as unset; a set one is returned without checking that the file
  // exists.
  if (const char* env = std::getenv("PELZAR_MODULE"); env && *env) return env;
  const std::string beside = dir + "/pelzarzeros.so";
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return dir + "/" + installed;
}

unsigned availableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace pelzar

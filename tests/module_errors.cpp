// Writes the module's error table as JSON for the tests in other languages:
// module_errors FILE gives {"name": {"id": ..., "message": ...}, ...}.
#include <cstdio>
#include <string>

#include "errors.h"

namespace {

std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: module_errors FILE\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f, "{\n");
  for (int k = 0; k < moduleErrorCount; ++k) {
    const ModuleErrorText& row = moduleErrorTable[k];
    std::fprintf(f, "  %s: {\"id\": %s, \"message\": %s}%s\n", quoted(row.name).c_str(),
                 quoted(row.id).c_str(), quoted(row.message).c_str(),
                 k + 1 < moduleErrorCount ? "," : "");
  }
  std::fprintf(f, "}\n");
  return std::fclose(f) == 0 ? 0 : 1;
}

// Writes the table of every identifier and exit status: the module's errors
// (engine/numerics/errors.h), the host's and the tool's identifiers and the tool's exit
// statuses (host/identifiers.h).
//
// identifier_table JSON [TEMPLATE PAGE]
//   JSON: {"name": {"kind": "module" | "host" | "tool", "id": ..., "message": ... or
//   null}, ..., "name": {"kind": "exit", "status": s, "meaning": ..., "inBatch": ...}},
//   the module's rows in the table's order first, for the tests in other languages.
//   TEMPLATE, PAGE: the help2man include file with its lines @MODULE_ERRORS@,
//   @TOOL_IDENTIFIERS@ and @EXIT_STATUSES@ replaced by those lists.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "errors.h"
#include "identifiers.h"

namespace {

std::string quoted(const char* text) {
  if (!text) return "null";
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

std::string json() {
  std::ostringstream out;
  const char* separator = "{\n";
  auto row = [&](const char* name, const std::string& fields) {
    out << separator << "  " << quoted(name) << ": {" << fields << "}";
    separator = ",\n";
  };
  auto identifier = [&](const char* kind, const char* name, const char* id, const char* message) {
    row(name, "\"kind\": " + quoted(kind) + ", \"id\": " + quoted(id) +
                  ", \"message\": " + quoted(message));
  };
  for (int k = 0; k < moduleErrorCount; ++k) {
    const ModuleErrorText& e = moduleErrorTable[k];
    identifier("module", e.name, e.id, e.message);
  }
  for (const identifiers::Identifier* i : identifiers::kHostIdentifiers)
    identifier("host", i->name, i->id, i->message);
  for (const identifiers::Identifier* i : identifiers::kToolIdentifiers)
    identifier("tool", i->name, i->id, i->message);
  for (const identifiers::ExitStatusText& e : identifiers::kExitStatuses)
    row(e.name, "\"kind\": \"exit\", \"status\": " + std::to_string(e.status) +
                    ", \"meaning\": " + quoted(e.meaning) + ", \"inBatch\": " + quoted(e.inBatch));
  out << "\n}\n";
  return out.str();
}

// Text for a roff paragraph: backslashes and hyphens escaped, a leading dot or quote
// guarded.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string tagged(const std::string& tag, const std::string& text) {
  return ".TP\n.B " + roff(tag) + "\n" + roff(text) + "\n";
}

std::string capitalized(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

std::string list(const std::string& placeholder) {
  std::string out;
  if (placeholder == "@MODULE_ERRORS@") {
    for (int k = 0; k < moduleErrorCount; ++k)
      out += tagged(moduleErrorTable[k].id, moduleErrorTable[k].message);
    for (const identifiers::Identifier* i : identifiers::kHostIdentifiers)
      out += tagged(i->id, std::string(i->message) + " " + capitalized(i->when) + ".");
  } else if (placeholder == "@TOOL_IDENTIFIERS@") {
    for (const identifiers::Identifier* i : identifiers::kToolIdentifiers)
      out += tagged(i->id, capitalized(i->when) + ".");
  } else if (placeholder == "@EXIT_STATUSES@") {
    for (const identifiers::ExitStatusText& e : identifiers::kExitStatuses)
      out += tagged(std::to_string(e.status),
                    capitalized(e.meaning) + ". In a batch: " + e.inBatch + ".");
  } else {
    return placeholder + "\n";
  }
  return out;
}

bool writeFile(const char* path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  f.close();
  if (!f) std::perror(path);
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: identifier_table JSON [TEMPLATE PAGE]\n");
    return 2;
  }
  if (!writeFile(argv[1], json())) return 1;
  if (argc == 2) return 0;
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::perror(argv[2]);
    return 1;
  }
  std::string page, line;
  while (std::getline(in, line))
    page += line.size() > 1 && line[0] == '@' ? list(line) : line + "\n";
  return writeFile(argv[3], page) ? 0 : 1;
}

// The identifiers a request can end with besides the module's own (engine/numerics/
// errors.h), and the tool's exit statuses: one table each. The build writes them, with
// the module's table, into <build>/module_errors.json and makes the manual page's lists
// from them (man/identifier_table.cpp); the tests check the README's against that file.
#pragma once

namespace identifiers {

// An identifier with its message; message is null where the message says what happened
// to the one request (a reason, a signal).
struct Identifier {
  const char* name;  // for the tests and tools that name it
  const char* id;
  const char* message;
  const char* when;  // what it says, as the manual page lists it
};

// The host's: an allocation that cannot be had, raised through the host's error call.
inline constexpr Identifier kOutOfMemory{
    "outOfMemory", "host:OutOfMemory", "Out of memory.",
    "raised by the host, not the module: a work block or an output cannot be had"};
inline constexpr const Identifier* kHostIdentifiers[] = {&kOutOfMemory};

// The tool's, in a batch line's error object: a line that cannot be read as a system (an
// empty one included), and a line whose computation ended the process computing it
// (also the error line of a single request whose computation ended its process).
inline constexpr Identifier kInvalidInput{
    "invalidInput", "pelzar:InvalidInput", nullptr,
    "the line cannot be read as a system (an empty one included); the message says why"};
inline constexpr Identifier kProcessEnded{
    "processEnded", "pelzar:ProcessEnded", nullptr,
    "computing the line ended the process that computed it twice (a library's crash, or a "
    "library that stopped the program; for a single request, once: exit status 1); the "
    "message names the signal or the exit status"};
inline constexpr Identifier kLineTimeout{
    "lineTimeout", "pelzar:LineTimeout", nullptr,
    "with --line-timeout S, the worker computing the line gave no answer within S seconds and "
    "was ended"};
// The tool's and the binding's, for one request: a --kind (kind=) of zeros that cannot be
// computed for this system.
inline constexpr Identifier kKindUnavailable{
    "kindUnavailable", "pelzar:KindUnavailable", nullptr,
    "the zeros of the --kind asked for cannot be computed for this system (transmission zeros "
    "of a complex system, or without the SLICOT routines they need); the message says why"};
inline constexpr const Identifier* kToolIdentifiers[] = {&kInvalidInput, &kProcessEnded,
                                                         &kLineTimeout, &kKindUnavailable};

// The tool's exit statuses, in increasing order of severity: a batch ends with the worst
// of its lines'.
enum ExitStatus : int { kSuccess = 0, kModuleFailed = 1, kUnusable = 2 };

struct ExitStatusText {
  ExitStatus status;
  const char* name;
  const char* meaning;  // of one request
  const char* inBatch;  // of a batch
};
inline constexpr ExitStatusText kExitStatuses[] = {
    {kSuccess, "success", "success", "every line succeeded"},
    {kModuleFailed, "moduleError",
     "the module raised an error or its computation ended the process",
     "some line got a module error or ended its process, and every line could be read"},
    {kUnusable, "unusable", "unusable input or usage",
     "some line could not be read, or the answers could not be written"},
};

}  // namespace identifiers

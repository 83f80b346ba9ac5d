// A request answered in a child process that the tool's own process watches: whatever
// ends the child before it has answered (a library's exit or _exit, a crash, a kill
// from outside) becomes one line on standard error and a nonzero status, never a
// silent end with the library's status.
#pragma once

#include <functional>
#include <string>

namespace pelzar {

// Runs request() in a child process forked for it and returns its status, in both
// processes: the child returns it to end as the tool would (its exit handlers run
// there), the watching parent the status to exit with. When the child ends before
// request() returns, the parent writes the line of the last guardedStep with how the
// child ended ("line (exit status 0)") and returns that step's status; a child ended by
// SIGPIPE (a reader of its output went away) ends the parent by SIGPIPE too, without a
// line. A signal to the parent ends it as it would end the tool, and the child with it.
// Where no child can be had, request() runs in this process, unwatched. The process must
// not run other threads.
int runGuarded(const std::function<int()>& request);

// In the child of runGuarded: what it does from now on. If its process ends during this
// step, the parent writes line (one line, without its end) and exits with status.
// Elsewhere it does nothing.
void guardedStep(const std::string& line, int status);

// How a process ended, from its wait status: "exit status 3" or "signal 11
// (Segmentation fault)".
std::string processEnd(int waitStatus);

}  // namespace pelzar

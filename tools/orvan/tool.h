// The orvan command-line tool as a function, so that tests run it in process.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <string>

namespace orvantool {

struct Environment {
  std::ostream* out;           // the data (tables, CSV, JSON, file contents)
  std::ostream* err;           // messages, the trace and the progress line
  bool errIsTerminal = false;  // progress lines only on a terminal
  // Called before bytes of a file go to out (the program makes standard output binary).
  std::function<void()> binaryOut;
  // Set on Ctrl-C while a command runs that stops between its steps (history: between tables);
  // such a command sets stepwise while it runs. Null: never set.
  std::atomic<bool>* stopRequested = nullptr;
  std::atomic<bool>* stepwise = nullptr;
};

// What the running command would say if it were stopped at once now ("history: interrupted;
// tables read: 1; not read: tables 2, 3"), or "": set by the command, read by the program's
// Ctrl-C watcher on another thread.
void SetStopNote(const std::string& note);
std::string StopNote();

// Runs one command line; the exit status (see exit_status.h).
int Run(int argc, const char* const* argv, const Environment& env);

}  // namespace orvantool

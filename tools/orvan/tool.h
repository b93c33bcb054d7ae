// The orvan command-line tool as a function, so that tests run it in process.
#pragma once

#include <iosfwd>

namespace orvantool {

struct Environment {
  std::ostream* out;           // the data (tables, CSV, JSON, file contents)
  std::ostream* err;           // messages, the trace and the progress line
  bool errIsTerminal = false;  // progress lines only on a terminal
};

// Runs one command line; the exit status (see exit_status.h).
int Run(int argc, const char* const* argv, const Environment& env);

}  // namespace orvantool

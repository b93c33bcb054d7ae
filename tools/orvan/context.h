// What a command works with: the options, the open channel to the RTU, the output and the
// streams.
#pragma once

#include <ostream>
#include <string>

#include "exit_status.h"
#include "options.h"
#include "orvan.h"
#include "output.h"
#include "progress.h"
#include "tool.h"

namespace orvantool {

struct Context {
  const GlobalOptions& options;
  const Environment& env;
  Output& output;
  ComHandle handle;

  std::ostream& out() const { return *env.out; }
  std::ostream& err() const { return *env.err; }
  std::uint32_t station() const { return static_cast<std::uint32_t>(options.connection.station); }
  std::int32_t deviceType() const { return options.connection.deviceType; }
  bool progressShown() const { return env.errIsTerminal && !options.quiet; }
  // Ctrl-C asked a command that stops between its steps to stop (see Environment).
  bool stopRequested() const { return env.stopRequested != nullptr && env.stopRequested->load(); }

  // Prints the failure ("orvan: ...") and gives its status.
  int Fail(const Failure& failure) const {
    err() << "orvan: " << failure.message << "\n";
    err().flush();
    return failure.status;
  }
  int FailLast(const std::string& what) const { return Fail(LastFailure(what)); }
  int FailLocal(const std::string& message) const { return Fail(Failure{kExitLocal, message}); }
};

// Marks the running command as one that stops between its steps on Ctrl-C (history between
// tables, poll between reads), while it lives.
class Stepwise {
 public:
  explicit Stepwise(const Environment& env) : flag_(env.stepwise) {
    if (flag_ != nullptr) flag_->store(true);
  }
  ~Stepwise() {
    if (flag_ != nullptr) flag_->store(false);
  }
  Stepwise(const Stepwise&) = delete;
  Stepwise& operator=(const Stepwise&) = delete;

 private:
  std::atomic<bool>* flag_;
};

}  // namespace orvantool

// Child processes on POSIX: posix_spawn, and waitpid polled against the real clock.
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "errno_map.h"
#include "internal.h"
#include "platform/last_error.h"

// Starts programs with posix_spawn() and keeps each one behind a handle as a Child, which
// remembers the exit status once waitpid() has delivered it. Waiting polls the Child every 2 ms,
// and termination sends SIGKILL without collecting the result. The Child's mutex keeps polling and
// killing apart.
extern char** environ;

namespace plat {
namespace {

class Child : public detail::HandleObject {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_) {  // a closed handle does not kill the program, but its zombie is reaped
      // The thread copies the pid because the Child is gone by the time waitpid() returns, and
      // detaching it keeps the destructor from blocking.
      std::thread([pid = pid_] { waitpid(pid, nullptr, 0); }).detach();
    }
  }

  // 1 ended, 0 still running, -1 failure.
  int poll(int* status) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_) {
      int s = 0;
      pid_t r = waitpid(pid_, &s, WNOHANG);
      if (r < 0) {
        detail::setLastErrorFromErrno();
        return -1;
      }
      if (r == 0) return 0;
      // waitpid() delivers a child's status only once, so it is stored here and later polls answer
      // from it.
      ended_ = true;
      // An exit code is kept as it is; death by signal gives 128 plus its number, so SIGKILL (9)
      // becomes 137.
      status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + (WIFSIGNALED(s) ? WTERMSIG(s) : 0);
    }
    if (status != nullptr) *status = status_;
    return 1;
  }

  bool kill() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the child is reaped its pid may belong to another process, so no signal is sent then
    // and the call succeeds.
    if (!ended_ && ::kill(pid_, SIGKILL) != 0) {
      detail::setLastErrorFromErrno();
      return false;
    }
    return true;
  }

 private:
  std::mutex mutex_;
  const pid_t pid_;
  bool ended_ = false;
  int status_ = 0;
};

}  // namespace

Handle startProcess(const std::vector<std::string>& args) {
  if (args.empty()) {
    setLastError(kErrorInvalidParameter);
    return kInvalidHandle;
  }
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which outlive the spawn call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // args[0] is used as a path without a PATH search, and the error number is returned rather than
  // left in errno.
  int r = posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ);
  if (r != 0) {
    setLastError(detail::win32FromErrno(r));
    return kInvalidHandle;
  }
  return detail::addHandle(std::make_shared<Child>(pid));
}

bool waitForProcess(Handle process, std::uint32_t milliseconds, int* exitStatus) {
  auto child = std::dynamic_pointer_cast<Child>(detail::findHandle(process));
  if (!child) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int r = child->poll(exitStatus);
    if (r != 0) return r > 0;
    // The poll comes first, so a zero timeout still checks the child once.
    if (milliseconds != kInfinite && std::chrono::steady_clock::now() >= end) {
      setLastError(kErrorTimeout);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool terminateProcess(Handle process) {
  auto child = std::dynamic_pointer_cast<Child>(detail::findHandle(process));
  if (!child) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  // Success means the signal was sent or the child had already ended; waitForProcess then collects
  // the status.
  return child->kill();
}

}  // namespace plat

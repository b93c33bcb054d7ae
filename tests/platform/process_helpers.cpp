// Helper processes of the platform tests: unique names and starting the helper program.
#include "process_helpers.h"

#include <atomic>

#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"

namespace platform_test {

// Builds names from the process id and an atomic counter, so that parallel test programs and
// threads do not collide, and starts the helper program found beside the test program, either
// leaving the process handle to the caller or waiting for the exit status.
std::string uniqueName(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(plat::processId()) + "-" + std::to_string(++counter);
}

std::string helperPath() {
  std::string self = plat::moduleFileName(nullptr);
  std::size_t cut = self.find_last_of("/\\");
  std::string dir = cut == std::string::npos ? std::string(".") : self.substr(0, cut);
#ifdef _WIN32
  return dir + "\\platform_test_helper.exe";
#else
  return dir + "/platform_test_helper";
#endif
}

plat::Handle startHelper(const std::vector<std::string>& args) {
  // The program's own path goes first, ahead of the caller's arguments.
  std::vector<std::string> all{helperPath()};
  all.insert(all.end(), args.begin(), args.end());
  return plat::startProcess(all);
}

int runHelper(const std::vector<std::string>& args) {
  plat::Handle p = startHelper(args);
  if (p == plat::kInvalidHandle) return -1;
  int status = -1;
  // A failed or timed-out wait gives -1, whatever was stored in status; the handle is closed
  // either way.
  if (!plat::waitForProcess(p, 20000, &status)) status = -1;
  plat::closeHandle(p);
  return status;
}

}  // namespace platform_test

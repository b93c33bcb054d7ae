// Two ptys linked by socat, for peers that need a line of their own.
#include "linked_ptys.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"

namespace test_support {

LinkedPtys::LinkedPtys(const std::string& stem, const std::string& nameA,
                       const std::string& nameB) {
  static int count = 0;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(plat::processId()));
  std::filesystem::create_directories(dir);
  const std::string n = std::to_string(++count);
  a_ = (dir / (nameA + n)).string();
  b_ = (dir / (nameB + n)).string();
  const std::string command = std::string("exec ") + SOCAT_PROGRAM +
                              " -T 60 pty,raw,echo=0,link=" + a_ + " pty,raw,echo=0,link=" + b_ +
                              " </dev/null >/dev/null 2>&1";
  process_ = plat::startProcess({"/bin/sh", "-c", command});
  if (process_ == plat::kInvalidHandle) return;
  // socat makes the links once both ptys exist: polled, with a generous safety limit (a wait for
  // another process, which no clock of ours can move).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ok_ && std::chrono::steady_clock::now() < limit) {
    ok_ = std::filesystem::exists(a_) && std::filesystem::exists(b_);
    if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

LinkedPtys::~LinkedPtys() {
  if (process_ == plat::kInvalidHandle) return;
  plat::terminateProcess(process_);
  int status = 0;
  plat::waitForProcess(process_, 5000, &status);
  plat::closeHandle(process_);
}

}  // namespace test_support

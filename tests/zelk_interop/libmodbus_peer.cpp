#include "libmodbus_peer.h"

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"

namespace zelk_interop {

LinkedPtys::LinkedPtys() {
  static int count = 0;
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("zelk-driver-interop-" + std::to_string(plat::processId()));
  std::filesystem::create_directories(dir);
  const std::string n = std::to_string(++count);
  a_ = (dir / ("server" + n)).string();
  b_ = (dir / ("driver" + n)).string();
  // socat gets no handle of the test's output (a test that dies must not leave ctest waiting for
  // the end of its output) and ends after a minute without traffic (so it does not outlive a test
  // that died).
  const std::string command = std::string("exec ") + SOCAT_PROGRAM +
                              " -T 60 pty,raw,echo=0,link=" + a_ + " pty,raw,echo=0,link=" + b_ +
                              " </dev/null >/dev/null 2>&1";
  process_ = plat::startProcess({"/bin/sh", "-c", command});
  if (process_ == plat::kInvalidHandle) return;
  // socat makes the links once both ptys exist: polled, with a generous safety limit.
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

LibmodbusRtuServer::LibmodbusRtuServer(const std::string& device) {
  ctx_ = modbus_new_rtu(device.c_str(), 9600, 'N', 8, 1);
  if (ctx_ == nullptr) return;
  mapping_ = modbus_mapping_new(kSize, kSize, kSize, kSize);
  if (mapping_ == nullptr) return;
  modbus_set_slave(ctx_, kSlave);
  if (modbus_connect(ctx_) != 0) return;
  // The server's wait for a request ends now and then so that the destructor can stop it.
  modbus_set_indication_timeout(ctx_, 0, 50000);
  // A server uses its response time-out to let the rest of a bad request arrive before it flushes
  // the line, and to wait for another slave's answer: both kept short.
  modbus_set_response_timeout(ctx_, 0, 20000);
  ok_ = true;
  thread_ = std::thread([this] { serve(); });
}

LibmodbusRtuServer::~LibmodbusRtuServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (ctx_ != nullptr) {
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  if (mapping_ != nullptr) modbus_mapping_free(mapping_);
}

void LibmodbusRtuServer::withMapping(const std::function<void(modbus_mapping_t&)>& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  f(*mapping_);
}

int LibmodbusRtuServer::receives() {
  std::lock_guard<std::mutex> lock(mutex_);
  return receives_;
}

bool LibmodbusRtuServer::waitReceives(int n, int limitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return taken_.wait_for(lock, std::chrono::milliseconds(limitMs),
                         [this, n] { return receives_ >= n; });
}

void LibmodbusRtuServer::serve() {
  std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
  while (!stop_) {
    // 0: a request for another slave, ignored, or the wait for that slave's answer;
    // -1: no request within the wait.
    const int n = modbus_receive(ctx_, query);
    if (n < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (n > 0) {
        const int code = nextException_.exchange(0);
        if (code != 0) {
          modbus_reply_exception(ctx_, query, static_cast<unsigned>(code));
        } else {
          modbus_reply(ctx_, query, n, mapping_);
        }
      }
      ++receives_;
    }
    taken_.notify_all();
  }
}

}  // namespace zelk_interop

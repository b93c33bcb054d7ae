// A libmodbus RTU server on its own thread, the driver's independent peer.
#include "libmodbus_peer.h"

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"

namespace zelk_interop {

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

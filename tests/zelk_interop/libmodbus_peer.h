// The independent peer of the driver's interop tests: a libmodbus RTU server on one end of a pty
// pair that socat links, so that the I/O server stand-in opens the other end as a real serial
// port.
#pragma once

#include <modbus.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "linked_ptys.h"
#include "platform/types.h"

namespace zelk_interop {

// The pty pair of this test program: the server's end and the driver's end.
class LinkedPtys : public test_support::LinkedPtys {
 public:
  LinkedPtys() : test_support::LinkedPtys("zelk-driver-interop", "server", "driver") {}
  const std::string& serverSide() const { return a(); }
  const std::string& driverSide() const { return b(); }
};

// A libmodbus RTU server for slave 1 with kSize coils, discrete inputs, holding and input
// registers. The mapping is read and changed by the test only through withMapping, which holds
// the lock the server holds while it answers.
//
// libmodbus serves a multi-drop line: when it ignores a request for another slave, its next
// receive takes the bytes that follow as that slave's answer, for at most its response time-out
// (kept short here), and only then waits for a request again. receives() counts both kinds of
// receive, so a test can let that wait end before it sends anything else.
class LibmodbusRtuServer {
 public:
  static constexpr int kSlave = 1;
  static constexpr int kSize = 200;

  explicit LibmodbusRtuServer(const std::string& device);
  ~LibmodbusRtuServer();
  LibmodbusRtuServer(const LibmodbusRtuServer&) = delete;
  LibmodbusRtuServer& operator=(const LibmodbusRtuServer&) = delete;
  bool ok() const { return ok_; }

  void withMapping(const std::function<void(modbus_mapping_t&)>& f);
  // Answers the next request with exception `code` (modbus_reply_exception) instead of serving it.
  void failNext(int code) { nextException_.store(code); }
  // Receives that ended so far: requests answered (or answered with an exception), requests
  // ignored as another slave's, and waits for another slave's answer.
  int receives();
  // Waits until receives() reaches n, at most limitMs of real time; true when it did.
  bool waitReceives(int n, int limitMs);

 private:
  void serve();
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  std::mutex mutex_;  // guards the mapping and receives_
  std::condition_variable taken_;
  int receives_ = 0;
  std::atomic<int> nextException_{0};
  std::atomic<bool> stop_{false};
  bool ok_ = false;
  std::thread thread_;
};

}  // namespace zelk_interop

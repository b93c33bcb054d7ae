// Helpers of the interop tests: a linked pty pair from socat, a libmodbus server in a thread, and
// the library loaded afresh.
#pragma once

#include <modbus.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/types.h"

namespace interop {

// Loads the library's state afresh (own shared section).
void ReloadLibrary();

// Two ptys whose bytes socat relays to each other; the names are links in a scratch directory.
class LinkedPtys {
 public:
  LinkedPtys();
  ~LinkedPtys();
  bool ok() const { return ok_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  plat::Handle process_ = plat::kInvalidHandle;
  std::string a_, b_;
  bool ok_ = false;
};

// A libmodbus server (RTU on a device, or TCP at an address on port 502) for station 1 with a
// mapping of 100 bits, input bits, registers and input registers; serves until destroyed.
class LibmodbusServer {
 public:
  static constexpr int kSize = 100;
  explicit LibmodbusServer(modbus_t* ctx, bool tcp);
  ~LibmodbusServer();
  bool ok() const { return ok_; }
  modbus_mapping_t* mapping() { return mapping_; }

 private:
  void serve();
  modbus_t* ctx_;
  bool tcp_;
  modbus_mapping_t* mapping_ = nullptr;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  bool ok_ = false;
  std::thread thread_;
};

}  // namespace interop

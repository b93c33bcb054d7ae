// Helpers of the interop tests: a linked pty pair from socat, a libmodbus server in a thread, and
// the library loaded afresh.
#pragma once

#include <modbus.h>

#include <atomic>
#include <string>
#include <thread>

#include "linked_ptys.h"
#include "platform/types.h"

namespace interop {

// Loads the library's state afresh (own shared section).
void ReloadLibrary();

// The pty pair of this test program (a and b).
class LinkedPtys : public test_support::LinkedPtys {
 public:
  LinkedPtys() : test_support::LinkedPtys("zelk-interop", "a", "b") {}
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

// A freshly loaded library on the test clock, talking to the simulated RTUs over one of the three
// kinds of handle: a lent channel, a serial port (emulated in process) or Modbus/TCP.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "orvan.h"
#include "rtu_rig.h"

namespace engine_test {

using Bytes = std::vector<std::uint8_t>;

// This program's tests use the lent channel, the serial port and Modbus/TCP (no pty).
using orvan_test::Kind;
using orvan_test::KindName;

// Loads the library's state afresh (own shared section, log file in a scratch directory, mode 1).
void ReloadLibrary();
std::string LogFile();
std::string ReadLog();
int CountInLog(const std::string& text);

// The loopback address of this test program's Modbus/TCP servers (127.0.0.N, port 502).
extern const char kTcpAddress[];

struct Reply {
  OrvanBool result;
  std::uint32_t error;
  std::uint32_t length;
  Bytes request;  // the caller's request buffer after the call
  Bytes answer;   // the first `length` bytes of the answer buffer (all 260 when length is 0)
};

class EngineTest : public orvan_test::RtuRig, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  Kind kind() const { return GetParam(); }
  bool tcp() const { return kind() == Kind::kTcp; }
  // Sends content (station, function, data) plus 2 spare bytes.
  Reply Call(const Bytes& content, bool checkCarrier = false);
  // Requests the model saw on the wire (all front ends).
  std::uint64_t Sent() { return model_.requestsSeen(); }
  // Tick counts at which the requests arrived.
  std::vector<std::uint32_t> ArrivalTicks();

 private:
  std::mutex arrivalsMutex_;
  std::vector<std::uint32_t> arrivals_;
};

}  // namespace engine_test

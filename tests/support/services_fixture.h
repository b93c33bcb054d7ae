// A freshly loaded library on the virtual clock, talking to the simulated RTUs over a lent
// channel (in process), an emulated serial port or Modbus/TCP, with the requests the RTUs received
// kept for exact-byte checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orvan.h"
#include "received_requests.h"
#include "rtu_rig.h"

namespace services_test {

using Bytes = std::vector<std::uint8_t>;

using orvan_test::Kind;
using orvan_test::KindName;

// The loopback address of this test program's Modbus/TCP servers (127.0.0.N, port 502).
extern const char kTcpAddress[];

class ServicesTest : public orvan_test::RtuRig {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The handle kind of the test; a parameterised fixture overrides it.
  virtual Kind kind() const { return Kind::kLent; }

  // Applies a simulator configuration text (see docs/rtu-sim-config.md); fails the test when the
  // text is refused.
  void Configure(const std::string& text);
  // The requests the RTUs received since the last call, as station, function and data (no check
  // bytes, no Modbus/TCP header), oldest first.
  std::vector<Bytes> TakeRequests();
  // The last-error value after a call.
  static std::uint32_t LastError();
  static void ClearLastError();

 private:
  test_support::ReceivedRequests requests_;
};

// The same tests over each kind of handle: TEST_P on a fixture derived from this one, with
// INSTANTIATE_TEST_SUITE_P(..., ::testing::Values(Kind::kSerial, Kind::kTcp), KindName).
class ServicesTestOn : public ServicesTest, public ::testing::WithParamInterface<Kind> {
 protected:
  Kind kind() const override { return GetParam(); }
};

}  // namespace services_test

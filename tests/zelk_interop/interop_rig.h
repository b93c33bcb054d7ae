// The ZELK driver loaded by the I/O server stand-in (deterministic mode, virtual clock) with a
// libmodbus RTU server answering on a real pty. The driver's timers run on the virtual clock, so
// they never expire while the test waits for the server's real-time answer; a wait polls the
// stand-in's port until the request completes, with a generous real-time safety limit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "iohost/host.h"
#include "libmodbus_peer.h"
#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"

namespace zelk_interop {

constexpr char kPort[] = "COM1";
constexpr int kSafetyLimitMs = 10000;

// The pty pair and the libmodbus server, shared by every test of the binary.
LibmodbusRtuServer& server();
const std::string& driverSideDevice();

class InteropRig : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the stand-in with these [ZELK] settings (the others at their initial values), loads the
  // driver, opens the channel on the pty and unit 1. False (with a test failure) when any step
  // fails.
  bool start(const std::map<std::string, std::string>& settings);
  // Moves the stand-in on without moving virtual time until pred() holds; false after the
  // safety limit.
  bool pump(const std::function<bool()>& pred);
  // Queues the request's command 4 / 5 and waits for its completion.
  std::shared_ptr<iohost::Request> read(const iohost::IoBlock& block);
  std::shared_ptr<iohost::Request> write(const iohost::IoBlock& block,
                                         const std::vector<std::uint8_t>& host);
  // Holding registers of libmodbus's mapping.
  std::vector<std::uint16_t> holding(int address, int count);

  plat::VirtualClock clock;
  std::unique_ptr<iohost::Host> host;
  int channel = -1;
  int unit = -1;
};

}  // namespace zelk_interop

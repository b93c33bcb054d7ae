// The driver's logic attached to a deterministic I/O server stand-in, one channel on an
// in-process port with the RTU simulator behind it, a fake ZELKMB table and the ZELKBG stand-in's
// record of progress calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iohost/host.h"
#include "iohost/rtu_sim_peer.h"
#include "platform/dynlib.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/model.h"
#include "zelk/transfer.h"
#include "zelkbg/zelkbg.h"

namespace zelk_transfer_test {

// ZELKMB as the driver sees it: it names the channel of the transfer and runs `during` inside
// each transfer function, with the driver's TransferActive seen at that moment.
struct FakeZelkMb {
  std::int32_t currentDevice = -1;
  std::int32_t deviceAnswer = 2;
  std::int32_t result = 1;
  std::vector<std::string> paths;
  std::vector<std::string> calls;  // "data ch st kind", "alarms ch st", "ack ch st"
  std::vector<bool> activeDuringCalls;
  std::function<void()> during;
};
FakeZelkMb& fakeZelkMb();
const zelk::zelkmb::Api& fakeZelkMbApi();

// The RTU simulator's line session behind the port, counting the port's purges.
class CountingPeer : public iohost::InProcessPeer {
 public:
  explicit CountingPeer(rtusim::RtuModel& model) : inner_(model) {}
  void feed(const std::uint8_t* bytes, std::size_t size) override { inner_.feed(bytes, size); }
  std::vector<std::uint8_t> collect(std::size_t max) override { return inner_.collect(max); }
  bool nextDue(std::uint32_t* dueTick) override { return inner_.nextDue(dueTick); }
  void purge() override {
    ++purges;
    inner_.purge();
  }
  int purges = 0;

 private:
  iohost::RtuSimPeer inner_;
};

struct ProgressCall {
  std::int32_t function, count, active;
  std::string version;
  bool operator==(const ProgressCall& o) const {
    return function == o.function && count == o.count && active == o.active && version == o.version;
  }
};
std::ostream& operator<<(std::ostream& os, const ProgressCall& c);

class TransferFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The ZELKBG stand-in's calls since the test began.
  std::vector<ProgressCall> progressCalls();
  // Bytes arrive on the port at once.
  void arrive(const std::vector<std::uint8_t>& bytes);

  plat::VirtualClock clock;
  rtusim::RtuModel model;
  std::shared_ptr<CountingPeer> peer;
  std::unique_ptr<iohost::Host> host;
  int channel = -1;
  plat::Module zelkbg = nullptr;
};

}  // namespace zelk_transfer_test

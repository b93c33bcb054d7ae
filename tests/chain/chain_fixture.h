// The transfer chain as delivered, on virtual time: a deterministic I/O server stand-in with the
// RTU simulator behind an in-process port "COM1" loads the built driver library (which loads the
// built transfer bridge, the RTU library and the progress library stand-in), opens a channel and
// runs transfers through the driver's exports. Every request frame the RTU receives is kept with
// the virtual time it arrived at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iohost/host.h"
#include "iohost/transfer.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/model.h"
#include "test_files.h"

namespace chain_test {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
  std::uint32_t tick;  // virtual time of arrival
  Bytes bytes;         // whole, check bytes included
};

// A call of the progress library stand-in: function 1 SetProgBarDLL, 2 SetProgBarDLL_A.
struct ProgressCall {
  std::int32_t function, count, active;
  bool operator==(const ProgressCall& o) const {
    return function == o.function && count == o.count && active == o.active;
  }
};
std::ostream& operator<<(std::ostream& os, const ProgressCall& c);

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Applies a simulator configuration text; fails the test when it is refused.
  void Configure(const std::string& text);
  // Runs a transfer of the given kind on the channel with the BIN directory of the test.
  iohost::TransferOutcome Run(iohost::TransferKind kind, int table = 1, int pauseMs = 300);
  std::vector<Frame> TakeFrames();
  std::vector<ProgressCall> ProgressCalls();

  plat::VirtualClock clock_;
  rtusim::RtuModel model_;
  std::unique_ptr<iohost::Host> host_;
  std::unique_ptr<zelkmb_test::ScratchDirectory> dir_;
  int channel_ = -1;
  plat::Module zelkbg_ = nullptr;

 private:
  std::mutex mutex_;
  std::vector<Frame> frames_;
};

}  // namespace chain_test

// The transfer chain rig: the stand-in, the driver, the bridge and the simulator joined up.
#include "chain_fixture.h"

#include <cstring>

#include "expected_history.h"
#include "iohost/rtu_sim_peer.h"
#include "rtu_sim/config_file.h"
#include "zelkbg/zelkbg.h"

namespace chain_test {

std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
  return os << (c.function == 1 ? "SetProgBarDLL(" : "SetProgBarDLL_A(") << c.count << ", "
            << c.active << ")";
}

void ChainTest::SetUp() {
  plat::setTimeZone(zelkmb_test::kHistoryTimeZone);
  model_.setFrameLog([this](const std::string&, const char* direction, const std::uint8_t* bytes,
                            std::size_t size) {
    // Keeps what the RTU receives and drops its answers, so tests can count requests alone.
    if (std::strcmp(direction, "rx") != 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The tick comes from the same virtual clock the host sleeps on, so the gap between two frames
    // shows the pause between them.
    frames_.push_back(Frame{clock_.tickCount(), Bytes(bytes, bytes + size)});
  });
  iohost::HostOptions options;
  options.virtualClock = &clock_;
  options.iniPath = "no-such-dir/none.ini";
  host_.reset(new iohost::Host(options));
  host_->addInProcessPort("COM1", std::make_shared<iohost::RtuSimPeer>(model_));
  std::string error;
  ASSERT_TRUE(host_->loadDriver("ZELK", &error)) << error;
  iohost::ChannelOpen open = host_->openChannel("COM1", 8);
  ASSERT_GE(open.channel, 0) << "driver error " << open.error;
  channel_ = open.channel;
  dir_.reset(new zelkmb_test::ScratchDirectory("chain"));
  // The stand-in the driver loads by the name "ZELKBG" is this module, already in the process.
  zelkbg_ = plat::loadLibrary("ZELKBG");
  ASSERT_NE(zelkbg_, nullptr);
  reinterpret_cast<void(ZELK_CDECL*)()>(plat::getProcAddress(zelkbg_, "ZelkBgStandIn_Clear"))();
}

void ChainTest::TearDown() {
  // TearDown also runs when an assertion stopped SetUp early, so the host and the library may
  // still be null here.
  if (host_) {
    EXPECT_EQ(host_->faults(), std::vector<std::string>());
  }
  // The host goes before the frame log is removed, because its port peer works on model_ and the
  // log callback uses this fixture.
  host_.reset();
  dir_.reset();
  model_.setFrameLog(nullptr);
  if (zelkbg_ != nullptr) plat::freeLibrary(zelkbg_);
  // The time zone outlives the fixture, so it is set to UTC for the tests that follow.
  plat::setTimeZone("UTC0");
}

void ChainTest::Configure(const std::string& text) {
  std::string error;
  ASSERT_TRUE(rtusim::loadConfigText(text, model_, &error)) << error;
}

iohost::TransferOutcome ChainTest::Run(iohost::TransferKind kind, int table, int pauseMs) {
  iohost::TransferConfig config;
  config.kind = kind;
  config.table = table;
  config.station = 1;
  config.pauseMs = pauseMs;
  config.setBinDirectory = true;
  config.binDirectory = dir_->path();
  return iohost::TransferRunner(*host_, config).run(channel_);
}

std::vector<Frame> ChainTest::TakeFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Frame> out;
  // Swapping under the lock hands over the frames and empties the log in one step, so no frame is
  // lost or returned twice.
  out.swap(frames_);
  return out;
}

std::vector<ProgressCall> ChainTest::ProgressCalls() {
  auto count = reinterpret_cast<std::int32_t(ZELK_CDECL*)()>(
      plat::getProcAddress(zelkbg_, "ZelkBgStandIn_CallCount"));
  auto call = reinterpret_cast<std::int32_t(ZELK_CDECL*)(std::int32_t, ZelkBgCall*)>(
      plat::getProcAddress(zelkbg_, "ZelkBgStandIn_Call"));
  std::vector<ProgressCall> out;
  for (std::int32_t i = 0; i < count(); ++i) {
    ZelkBgCall c{};
    if (call(i, &c) != 1) break;
    out.push_back(ProgressCall{c.function, c.count, c.active});
  }
  return out;
}

}  // namespace chain_test

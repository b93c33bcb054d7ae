// The transfer rig: the bridge's exports faked and every call recorded.
#include "transfer_fixture.h"

#include "driver_entry.h"
#include "driver_state.h"
#include "zelkmb_binding.h"

namespace zelk_transfer_test {

namespace {

// Builds and takes down the surroundings of each transfer test: the driver attached to a host on a
// virtual clock, one channel on COM1, and a table of fake ZELKMB functions. Those functions get no
// context argument, so they reach the current fake through this pointer, which is valid only
// between SetUp and TearDown. A transfer command calls into the table, the fake logs the call and
// then runs the test's callback, which can call the bridge as ZELKMB would. Progress calls are
// recorded in the ZELKBG module and read back through its exports.
FakeZelkMb* g_fake = nullptr;

// Logging comes before the callback, so a callback already finds its own call in the lists. The
// callback runs on the driver's call stack, while the transfer is still in progress.
void record(const std::string& call) {
  g_fake->calls.push_back(call);
  g_fake->activeDuringCalls.push_back(zelk::transferActive());
  if (g_fake->during) g_fake->during();
}

std::int32_t ZELK_STDCALL fakeTransferData(std::int32_t channel, std::int32_t station,
                                           std::int32_t kind) {
  record("data " + std::to_string(channel) + " " + std::to_string(station) + " " +
         std::to_string(kind));
  return g_fake->result;
}
std::int32_t ZELK_STDCALL fakeIoDevNb(std::int32_t code, std::int32_t* channel) {
  // Announcing succeeds without writing a channel, and other unknown codes return 0. For the
  // current device the channel is written even when the answer is 0, so the driver has to judge by
  // the answer.
  if (code != zelk::zelkmb::kCurrentDevice) return code == zelk::zelkmb::kAnnounce ? 1 : 0;
  *channel = g_fake->currentDevice;
  return g_fake->deviceAnswer;
}
std::int32_t ZELK_STDCALL fakeTransferAlarme(std::int32_t channel, std::int32_t station) {
  record("alarms " + std::to_string(channel) + " " + std::to_string(station));
  return g_fake->result;
}
std::int32_t ZELK_STDCALL fakeAcqSlaveAlarmes(std::int32_t channel, std::int32_t station) {
  record("ack " + std::to_string(channel) + " " + std::to_string(station));
  return g_fake->result;
}
// Paths go into their own list and do not run the callback, but they do add to activeDuringCalls.
// A kind 3 transfer therefore leaves one entry there although calls stays empty.
std::int32_t ZELK_STDCALL fakePath(const char* directory) {
  g_fake->paths.push_back(directory);
  g_fake->activeDuringCalls.push_back(zelk::transferActive());
  return 1;
}

// The entries are matched to the table by position. The alarm and acknowledgement functions share
// a signature, so swapping them would still compile.
const zelk::zelkmb::Api kFakeApi = {fakeTransferData, fakeIoDevNb, fakeTransferAlarme,
                                    fakeAcqSlaveAlarmes, fakePath};

}  // namespace

FakeZelkMb& fakeZelkMb() {
  return *g_fake;
}
const zelk::zelkmb::Api& fakeZelkMbApi() {
  return kFakeApi;
}

std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
  return os << (c.function == 1 ? "SetProgBarDLL(" : "SetProgBarDLL_A(") << c.count << ", "
            << c.active << ", \"" << c.version << "\")";
}

void TransferFixture::SetUp() {
  zelk::resetDriverStateForTesting();
  g_fake = new FakeZelkMb;
  zelk::setZelkMbApi(&kFakeApi);
  zelkbg = plat::loadLibrary("ZELKBG");
  // A failed assertion here skips the test body but not TearDown, which is why TearDown checks
  // host and zelkbg for null.
  ASSERT_NE(zelkbg, nullptr) << "the ZELKBG stand-in is built beside the test";
  reinterpret_cast<void(ZELK_CDECL*)()>(plat::getProcAddress(zelkbg, "ZelkBgStandIn_Clear"))();

  model.addStation(1);
  peer = std::make_shared<CountingPeer>(model);
  iohost::HostOptions options;
  options.virtualClock = &clock;
  options.iniPath = "no-such-dir/none.ini";
  host.reset(new iohost::Host(options));
  host->addInProcessPort("COM1", peer);
  std::string error;
  ASSERT_TRUE(host->attachDriver(zelk::driverEntry, &error)) << error;
  iohost::ChannelOpen open = host->openChannel("COM1", 8);
  ASSERT_GE(open.channel, 0) << "error " << open.error;
  channel = open.channel;
  g_fake->currentDevice = channel;
  // Purges made while the channel was being opened are dropped, so tests can expect exact counts.
  peer->purges = 0;
}

void TransferFixture::TearDown() {
  if (host) {
    EXPECT_TRUE(host->faults().empty());
  }
  // The host goes first, while the fake and the ZELKBG module still exist. The table is then
  // withdrawn before g_fake is deleted, because its functions dereference that pointer.
  host.reset();
  zelk::setZelkMbApi(nullptr);
  delete g_fake;
  g_fake = nullptr;
  if (zelkbg != nullptr) plat::freeLibrary(zelkbg);
}

std::vector<ProgressCall> TransferFixture::progressCalls() {
  auto count = reinterpret_cast<std::int32_t(ZELK_CDECL*)()>(
      plat::getProcAddress(zelkbg, "ZelkBgStandIn_CallCount"));
  auto call = reinterpret_cast<std::int32_t(ZELK_CDECL*)(std::int32_t, ZelkBgCall*)>(
      plat::getProcAddress(zelkbg, "ZelkBgStandIn_Call"));
  std::vector<ProgressCall> out;
  for (std::int32_t i = 0; i < count(); ++i) {
    ZelkBgCall c{};
    if (call(i, &c) != 1) break;
    out.push_back(ProgressCall{c.function, c.count, c.active, c.version});
  }
  return out;
}

void TransferFixture::arrive(const std::vector<std::uint8_t>& bytes) {
  host->injectInput("COM1", bytes);
  host->settle();
}

}  // namespace zelk_transfer_test

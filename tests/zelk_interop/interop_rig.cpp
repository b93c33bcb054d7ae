// The driver against a libmodbus RTU server on a pty pair.
#include "interop_rig.h"

#include <chrono>
#include <thread>

namespace zelk_interop {
namespace {

// socat and the server start once for the binary; each test gets a fresh stand-in.
class PeerEnvironment : public ::testing::Environment {
 public:
  // A fatal assertion returns from here at once, so server_ stays null when the ptys could not be
  // linked. InteropRig::SetUp tests for exactly that before it touches the server.
  void SetUp() override {
    ptys_.reset(new LinkedPtys);
    ASSERT_TRUE(ptys_->ok()) << "socat did not link two ptys";
    server_.reset(new LibmodbusRtuServer(ptys_->serverSide()));
    ASSERT_TRUE(server_->ok()) << "libmodbus could not open " << ptys_->serverSide();
  }
  // The server goes first: its destructor joins the serving thread and closes the device, which
  // must happen while the pty pair still exists.
  void TearDown() override {
    server_.reset();
    ptys_.reset();
  }
  std::unique_ptr<LinkedPtys> ptys_;
  std::unique_ptr<LibmodbusRtuServer> server_;
};

// Registered during static initialization, so it is in place before the tests run. googletest owns
// and deletes the object; this pointer only lets server() and driverSideDevice() reach its
// members.
PeerEnvironment* const g_peer =
    static_cast<PeerEnvironment*>(::testing::AddGlobalTestEnvironment(new PeerEnvironment));

}  // namespace

// Dereferences without a check, so it may be called only after InteropRig::SetUp has confirmed
// that the server exists.
LibmodbusRtuServer& server() {
  return *g_peer->server_;
}

const std::string& driverSideDevice() {
  return g_peer->ptys_->driverSide();
}

void InteropRig::SetUp() {
  // The && keeps ok() from being called on a null server. A fatal failure here makes googletest
  // skip the test body but still run TearDown.
  ASSERT_TRUE(g_peer->server_ && g_peer->server_->ok());
  // Known contents for every test: registers 0x5000 + i and 0x6000 + i, no bits set.
  server().withMapping([](modbus_mapping_t& m) {
    // Each value tells its table and address: holding register 199 has 0x50C7, input register 3
    // has 0x6003. The refill also removes what an earlier test wrote, since the server is shared.
    for (int i = 0; i < LibmodbusRtuServer::kSize; ++i) {
      m.tab_registers[i] = static_cast<std::uint16_t>(0x5000 + i);
      m.tab_input_registers[i] = static_cast<std::uint16_t>(0x6000 + i);
      m.tab_bits[i] = 0;
      m.tab_input_bits[i] = 0;
    }
  });
}

void InteropRig::TearDown() {
  // host is null when a test never called start(), so there is nothing to close then.
  if (host) {
    // Closing comes before the check of faults, so a fault recorded while closing fails the test
    // too. channel is still -1 if start() stopped before the open succeeded.
    if (channel >= 0) host->closeChannel(channel);
    // The streamed operand is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(host->faults().empty()) << host->faults().front();
    host.reset();
  }
}

bool InteropRig::start(const std::map<std::string, std::string>& settings) {
  iohost::HostOptions options;
  // The host is given a pointer to the fixture's clock. That clock is declared before host and so
  // is destroyed after it.
  options.virtualClock = &clock;
  options.iniPath = "no-such-dir/none.ini";
  host.reset(new iohost::Host(options));
  // The driver's settings are process-wide and most keep their last value when the ini file
  // lacks them: every test names all those it depends on.
  std::map<std::string, std::string> ini = {{"FloatMode", "0"},
                                            {"LongDataType", "0"},
                                            {"SendBCDSwap", "1"},
                                            {"StringReverse", "0"},
                                            {"RegisterBitReverse", "0"},
                                            {"InitType", "2"},
                                            {"InitUnitAddress", "0"},
                                            {"MaxBits", "2000"},
                                            {"Pad", "0"},
                                            {"DoCRC", "1"}};
  // A test's value replaces the default of the same key, as "1000" does for InitUnitAddress; a key
  // missing from the defaults is added.
  for (const auto& s : settings) ini[s.first] = s.second;
  for (const auto& s : ini) host->ini().set("ZELK", s.first, s.second);
  host->addSerialPort(kPort, driverSideDevice());
  std::string error;
  bool loaded = host->loadDriver("ZELK", &error);
  // EXPECT with an explicit return, because the ASSERT macros need a function that returns void.
  EXPECT_TRUE(loaded) << error;
  if (!loaded) return false;
  iohost::ChannelOpen open = host->openChannel(kPort, 4);
  EXPECT_GE(open.channel, 0) << "channel open error " << open.error;
  if (open.channel < 0) return false;
  // Stored only after a successful open, so TearDown never closes an error value.
  channel = open.channel;
  std::shared_ptr<iohost::Request> probe = host->openUnit(channel, "1");
  bool done = pump([&probe] { return probe->completed(); });
  EXPECT_TRUE(done) << "the unit probe got no answer";
  EXPECT_EQ(probe->status(), 0) << "probe error " << probe->error();
  if (!done || probe->status() != 0) return false;
  unit = probe->record.unit;
  return true;
}

bool InteropRig::pump(const std::function<bool()>& pred) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyLimitMs);
  for (;;) {
    host->settle();  // reads what the pty holds and delivers the receive notification
    // Tested after each settle and before the limit, so a request that completes in the last pass
    // still counts as done.
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > limit) return false;
    // Gives the server's thread a chance to run between polls.
    std::this_thread::yield();
  }
}

std::shared_ptr<iohost::Request> InteropRig::read(const iohost::IoBlock& block) {
  std::shared_ptr<iohost::Request> r = host->read(channel, unit, block);
  // A request that does not complete fails the test but is returned all the same, so callers still
  // check its status.
  EXPECT_TRUE(pump([&r] { return r->completed(); }))
      << "read of " << block.address << ": " << host->written(kPort).size()
      << " frames written, libmodbus took " << server().receives() << " receives";
  return r;
}

std::shared_ptr<iohost::Request> InteropRig::write(const iohost::IoBlock& block,
                                                   const std::vector<std::uint8_t>& bytes) {
  std::shared_ptr<iohost::Request> r = host->write(channel, unit, block, bytes);
  EXPECT_TRUE(pump([&r] { return r->completed(); }))
      << "write of " << block.address << ": " << host->written(kPort).size()
      << " frames written, libmodbus took " << server().receives() << " receives";
  return r;
}

// Copies the registers under the server's lock, straight from the mapping and not through the
// driver. address + count must not exceed LibmodbusRtuServer::kSize.
std::vector<std::uint16_t> InteropRig::holding(int address, int count) {
  std::vector<std::uint16_t> out;
  server().withMapping([&](modbus_mapping_t& m) {
    for (int i = 0; i < count; ++i) out.push_back(m.tab_registers[address + i]);
  });
  return out;
}

}  // namespace zelk_interop

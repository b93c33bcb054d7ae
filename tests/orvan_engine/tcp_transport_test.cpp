// Connections, the socket table and its handle values.
#include "transport/tcp_transport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "loopback.h"
#include "platform/last_error.h"
#include "platform/sockets.h"
#if defined(_WIN32)
#include "platform/testing/recording_ui_sink.h"
#include "transport/winsock_loader.h"
#endif

namespace engine_test {
namespace {

// Opens Modbus/TCP connections to two simulated servers and checks the handle values, the slot
// bookkeeping and the messages on failure. Both servers answer from one model, so a working
// connection to either returns the same register. Tests go through Open and Close, which keep the
// list of handles that TearDown still has to close. On Windows a derived fixture also swaps the
// names of the WinSock libraries, which stay changed until its TearDown restores them.
const char kFirst[] = "127.0.0.42";
const char kSecond[] = "127.0.0.43";
const char kNobody[] = "127.0.0.44";  // nothing listens there

class TcpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the reload, so that messages from the reload reach ui_ too.
    plat::setUiSink(&ui_);
    ReloadLibrary();
    model_.addStation(1).registers[0] = 0x4242;
    first_ = std::make_unique<rtusim::TcpFrontEnd>(model_, kFirst, 502);
    second_ = std::make_unique<rtusim::TcpFrontEnd>(model_, kSecond, 502);
    ASSERT_TRUE(first_->start()) << first_->error();
    ASSERT_TRUE(second_->start()) << second_->error();
  }
  void TearDown() override {
    // Handles are closed while their servers still run.
    for (ComHandle h : open_) OrvanCloseCom(h);
    first_->stop();
    second_->stop();
    // ui_ dies with the fixture, so the platform must not keep its address.
    plat::setUiSink(nullptr);
  }
  ComHandle Open(const char* server) {
    ComHandle h = OrvanOpenCom(server, 0, 0, 0, 0);
    if (h != ORVAN_INVALID_HANDLE && h != 0) open_.push_back(h);
    return h;
  }
  bool Close(ComHandle h) {
    // Taken off the list first: a freed slot can be given out again with the same value, and
    // TearDown would otherwise close that value twice.
    open_.erase(std::remove(open_.begin(), open_.end(), h), open_.end());
    return OrvanCloseCom(h) == 1;
  }
  bool Works(ComHandle h) {
    std::uint8_t request[8] = {1, 0x03, 0x00, 0x00, 0x00, 0x01, 0, 0};
    std::uint8_t answer[260];
    std::uint32_t length = 0;
    // One register gives 3 + 2 + 2 = 7 bytes. The answer buffer starts uninitialised, so its bytes
    // are looked at only after the result and the length have passed.
    return OrvanJBusRequest(h, request, 8, answer, &length, 0) == 1 && length == 7 &&
           answer[3] == 0x42 && answer[4] == 0x42;
  }
  // Compares whole lines, so the text must include its trailing newline.
  bool DebugSaid(const std::string& text) {
    auto lines = ui_.debugLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  plat::RecordingUiSink ui_;
  rtusim::RtuModel model_;
  // Declared after model_, so the servers are destroyed before the model they were built on.
  std::unique_ptr<rtusim::TcpFrontEnd> first_, second_;
  std::vector<ComHandle> open_;
};

TEST_F(TcpTransportTest, HandlesTakeTheFirstFreeSlotAndComeBack) {
  const ComHandle a = Open(kFirst);
  const ComHandle b = Open(kSecond);
  EXPECT_EQ(a, ORVAN_TCP_HANDLE_BASE);
  EXPECT_EQ(b, ORVAN_TCP_HANDLE_BASE + 1);
  EXPECT_TRUE(orvan::IsTcpHandle(a));
  EXPECT_TRUE(orvan::IsTcpHandle(b));
  // Slots 0 and 1 are in use, so base + 2 lies just past the highest one.
  EXPECT_FALSE(orvan::IsTcpHandle(ORVAN_TCP_HANDLE_BASE + 2));
  EXPECT_FALSE(orvan::IsTcpHandle(ORVAN_TCP_HANDLE_BASE - 1));
  ASSERT_TRUE(Close(a));
  // Slot 0 is free while b still holds slot 1; the search starts from the bottom and does not
  // append.
  const ComHandle c = Open(kFirst);
  EXPECT_EQ(c, ORVAN_TCP_HANDLE_BASE) << "the freed slot is given again";
  EXPECT_TRUE(Works(b));
  EXPECT_TRUE(Works(c));
  EXPECT_EQ(orvan::OpenTcpConnections(), 2);
  // Closed in descending slot order, no value is a TCP handle any more.
  ASSERT_TRUE(Close(b));
  EXPECT_EQ(orvan::HighestSocketSlotInUse(), 0);
  ASSERT_TRUE(Close(c));
  EXPECT_EQ(orvan::HighestSocketSlotInUse(), -1);
  for (ComHandle h : {ORVAN_TCP_HANDLE_BASE, ORVAN_TCP_HANDLE_BASE + 1, 0u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(orvan::IsTcpHandle(h)) << std::hex << h;
  }
  EXPECT_EQ(orvan::OpenTcpConnections(), 0);
}

TEST_F(TcpTransportTest, ClosingALowerSlotKeepsTheHighestInUse) {
  const ComHandle a = Open(kFirst);
  const ComHandle b = Open(kFirst);
  const ComHandle c = Open(kSecond);
  ASSERT_EQ(c, ORVAN_TCP_HANDLE_BASE + 2);
  ASSERT_TRUE(Close(b));
  EXPECT_EQ(orvan::HighestSocketSlotInUse(), 2);
  // The freed slot in the middle is a TCP handle value with no socket: closing it fails.
  EXPECT_TRUE(orvan::IsTcpHandle(b));
  EXPECT_EQ(OrvanCloseCom(b), 0);
  ASSERT_TRUE(Close(c));
  // Slot 1 was freed earlier, yet the mark goes from 2 to 1 and not to 0, the only slot still in
  // use: a close does not search for the next used slot.
  EXPECT_EQ(orvan::HighestSocketSlotInUse(), 1) << "lowered by one only";
  EXPECT_TRUE(Works(a));
}

TEST_F(TcpTransportTest, ServerNamesAndAddresses) {
  plat::setLastError(0);
  EXPECT_EQ(Open(kNobody), ORVAN_INVALID_HANDLE);
  // A refused connection leaves the socket error as the last error; the address itself was
  // accepted, so the message about it is absent.
  EXPECT_EQ(plat::getLastError(), plat::kWsaEconnrefused);
  EXPECT_FALSE(DebugSaid("Fatal Error in command line : Incorrect server IP address\n"));
  // A field above 255 is not an address: the name look-up gets it and fails.
  EXPECT_EQ(Open("300.1.1.1"), ORVAN_INVALID_HANDLE);
  EXPECT_TRUE(DebugSaid("Fatal Error in command line : Incorrect server IP address\n"));
  EXPECT_EQ(Open("no-such-host.invalid"), ORVAN_INVALID_HANDLE);
  // Failed opens must not leave a slot taken.
  EXPECT_EQ(orvan::OpenTcpConnections(), 0);
  // A name that resolves.
  EXPECT_EQ(Open(test_support::kLoopbackName), ORVAN_INVALID_HANDLE)
      << "nothing of ours on 127.0.0.1:502";
  // Drops what the failed opens reported, so that only the successful one is judged.
  ui_.clear();
  EXPECT_NE(Open(kFirst), ORVAN_INVALID_HANDLE);
  EXPECT_TRUE(ui_.boxes().empty());
}

TEST_F(TcpTransportTest, TimeOutsDoNotApplyToTcpHandles) {
  const ComHandle a = Open(kFirst);
  // Refused for a TCP handle, and the connection stays usable.
  EXPECT_EQ(OrvanSetTimeout(a, 1000), 0);
  EXPECT_TRUE(Works(a));
}

#if defined(_WIN32)
// The run-time loading of WinSock.
class WinSockLoaderTest : public TcpTransportTest {
 protected:
  void TearDown() override {
    // Runs first, so open sockets are closed through the library that opened them, before the
    // names and the state are put back.
    TcpTransportTest::TearDown();
    orvan::ws::SetWinSockLibraryNames("WS2_32.DLL", "WSOCK32.DLL");
    orvan::ws::ResetWinSockState();
  }
};

TEST_F(WinSockLoaderTest, NoLibraryIsReportedOncePerProcess) {
  // Forgets the library loaded so far; the next open then loads by the names set here.
  orvan::ws::ResetWinSockState();
  orvan::ws::SetWinSockLibraryNames("NO_SUCH_WS2.DLL", "NO_SUCH_WSOCK.DLL");
  EXPECT_EQ(Open(kFirst), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(Open(kFirst), ORVAN_INVALID_HANDLE);
  auto boxes = ui_.boxes();
  // Two failed opens, one box: the second failure is silent.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to load TCP/IP DLL.\nPlease install TCP/IP on your computer.\n");
  EXPECT_EQ(boxes[0].caption, "Orvan Error");
  EXPECT_EQ(boxes[0].style, plat::kMbIconHand);
}

TEST_F(WinSockLoaderTest, TheOlderLibraryWorksWithoutStartUp) {
  orvan::ws::ResetWinSockState();
  // The first name cannot be loaded, so the loader falls back to the second.
  orvan::ws::SetWinSockLibraryNames("NO_SUCH_WS2.DLL", "WSOCK32.DLL");
  const ComHandle h = Open(kFirst);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE);
  EXPECT_TRUE(DebugSaid("WSOCK32.DLL loaded\n"));
  EXPECT_TRUE(Works(h));
}

TEST_F(WinSockLoaderTest, AMissingFunctionIsNamedAtEveryCall) {
  orvan::ws::ResetWinSockState();
  // A library that loads but has none of the functions.
  orvan::ws::SetWinSockLibraryNames("KERNEL32.DLL", "WSOCK32.DLL");
  EXPECT_EQ(Open(kFirst), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(Open(kFirst), ORVAN_INVALID_HANDLE);
  // Each open: WSAStartup is missing, and so is WSAGetLastError, asked for the failure's text.
  auto boxes = ui_.boxes();
  // Two opens with two missing functions each; the boxes alternate, so 0 and 2 name the same
  // function.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text,
            "Function 'WSAStartup' not found in WinSock DLL.\nIt is recommended that you "
            "reinstall TCP/IP or contact your distributor.\n");
  EXPECT_EQ(boxes[0].caption, "Orvan.dll");
  EXPECT_EQ(boxes[0].style, plat::kMbIconHand);
  EXPECT_NE(boxes[1].text.find("'WSAGetLastError'"), std::string::npos);
  EXPECT_EQ(boxes[2].text, boxes[0].text) << "reported again at the next call";
  // The message has a fixed name for the first choice, although KERNEL32.DLL was the library
  // loaded.
  EXPECT_TRUE(DebugSaid("WS2_32.DLL loaded\n"));
}
#endif

}  // namespace
}  // namespace engine_test

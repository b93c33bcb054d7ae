// The RTU library's Modbus/TCP connections under load, over loopback: every slot of the socket
// table taken (the next connection fails cleanly), many open/close cycles that leave no
// descriptor behind, and many threads opening and closing at once.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "orvan.h"
#include "orvan_library.h"
#include "platform/descriptors.h"
#include "platform/last_error.h"
#include "platform/sockets.h"
#include "transport/tcp_transport.h"

namespace load_test {
namespace {

// Open/close cycles of the descriptor test. Under the sanitizers and under wine a cycle costs
// several times more; fewer cycles still pass every path many thousand times.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr int kCycles = 20000;
#else
constexpr int kCycles = 100000;
#endif

class OrvanTcpLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every client socket and its accepted peer, the listener and the test's own files.
    ASSERT_TRUE(plat::raiseOpenFileLimit(2 * orvan::kSocketSlots + 256))
        << "the hard limit on open files is too low for this test";
    ReloadOrvan();
    ASSERT_TRUE(listener_.ok()) << plat::socketLastError();
  }
  void TearDown() override {
    for (ComHandle h : handles_) OrvanCloseCom(h);
    for (plat::Socket s : peers_) plat::socketClose(s);
  }
  // Connects and accepts the peer at once (so the listener's backlog never fills).
  ComHandle Connect() {
    const ComHandle h = OrvanOpenCom(listener_.name().c_str(), 0, 0, 0, 0);
    if (h == ORVAN_INVALID_HANDLE || h == 0) return h;
    handles_.push_back(h);
    peers_.push_back(listener_.accept());
    return h;
  }

  LoopbackListener listener_{2 * orvan::kSocketSlots};
  std::vector<ComHandle> handles_;
  std::vector<plat::Socket> peers_;
};

TEST_F(OrvanTcpLoad, TheConnectionBeyondTheLastSlotFailsCleanly) {
  for (int i = 0; i < orvan::kSocketSlots; ++i) {
    const ComHandle h = Connect();
    ASSERT_EQ(h, ORVAN_TCP_HANDLE_BASE + static_cast<std::uint32_t>(i)) << "connection " << i;
  }
  EXPECT_EQ(orvan::OpenTcpConnections(), orvan::kSocketSlots);
  const std::int64_t before = plat::openDescriptorCount();  // -1 where not counted (wine)
  plat::setLastError(0);
  EXPECT_EQ(OrvanOpenCom(listener_.name().c_str(), 0, 0, 0, 0), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(plat::getLastError(), plat::kWsaEmfile);
  EXPECT_EQ(plat::openDescriptorCount(), before) << "no socket is opened";
  EXPECT_FALSE(listener_.pending()) << "no connection is made";
  EXPECT_EQ(orvan::OpenTcpConnections(), orvan::kSocketSlots);

  // A slot in the middle comes free: the next connection takes it and works.
  const ComHandle freed = handles_[500];
  ASSERT_EQ(OrvanCloseCom(freed), 1);
  handles_.erase(handles_.begin() + 500);
  const ComHandle again = Connect();
  EXPECT_EQ(again, freed);
  ASSERT_NE(again, ORVAN_INVALID_HANDLE);
  const std::uint8_t request[] = {0, 0, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
  EXPECT_EQ(plat::socketSend(orvan::SocketOfHandle(again), request, sizeof request),
            static_cast<int>(sizeof request));
  std::uint8_t got[sizeof request] = {};
  EXPECT_EQ(plat::socketRecv(peers_.back(), got, sizeof got), static_cast<int>(sizeof got))
      << "the new connection reaches its peer";
}

// Runs f(i) on `threads` threads released together.
void AllAtOnce(int threads, const std::function<void(int)>& f) {
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      ++ready;
      while (ready < threads) std::this_thread::yield();
      f(i);
    });
  }
  for (std::thread& t : workers) t.join();
}

// 16 threads open a connection each at the same moment, then close them at the same moment:
// every thread gets a handle of its own and every close succeeds, round after round.
TEST_F(OrvanTcpLoad, ThreadsOpeningAtOnceGetHandlesOfTheirOwn) {
  constexpr int kThreads = 16;
  const std::string name = listener_.name();
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<ComHandle> opened(kThreads, ORVAN_INVALID_HANDLE);
    AllAtOnce(kThreads, [&](int i) { opened[i] = OrvanOpenCom(name.c_str(), 0, 0, 0, 0); });
    std::vector<plat::Socket> peers;
    for (ComHandle h : opened) {
      ASSERT_NE(h, ORVAN_INVALID_HANDLE);
      peers.push_back(listener_.accept());
    }
    EXPECT_EQ(std::set<ComHandle>(opened.begin(), opened.end()).size(),
              static_cast<std::size_t>(kThreads));
    EXPECT_EQ(orvan::OpenTcpConnections(), kThreads);
    std::vector<OrvanBool> closed(kThreads, 0);
    AllAtOnce(kThreads, [&](int i) { closed[i] = OrvanCloseCom(opened[i]); });
    EXPECT_EQ(std::vector<OrvanBool>(kThreads, 1), closed);
    EXPECT_EQ(orvan::OpenTcpConnections(), 0);
    for (plat::Socket s : peers) plat::socketClose(s);
    if (HasFailure()) break;
  }
}

TEST_F(OrvanTcpLoad, OpenCloseCyclesLeaveNoDescriptor) {
  const std::string name = listener_.name();
  // One cycle first: what the first connection sets up once (the socket library) is not a leak.
  ComHandle h = OrvanOpenCom(name.c_str(), 0, 0, 0, 0);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE);
  plat::socketClose(listener_.accept());
  ASSERT_EQ(OrvanCloseCom(h), 1);
  const std::int64_t before = plat::openDescriptorCount();
  const bool counted = before >= 0;
  if (counted) {
    // The count sees a connection: its socket and the accepted peer.
    h = OrvanOpenCom(name.c_str(), 0, 0, 0, 0);
    const plat::Socket peer = listener_.accept();
    EXPECT_EQ(plat::openDescriptorCount(), before + 2);
    plat::socketClose(peer);
    ASSERT_EQ(OrvanCloseCom(h), 1);
    ASSERT_EQ(plat::openDescriptorCount(), before);
  }
  int failures = 0;
  for (int i = 0; i < kCycles && failures < 10; ++i) {
    h = OrvanOpenCom(name.c_str(), 0, 0, 0, 0);
    if (h == ORVAN_INVALID_HANDLE || h == 0) {
      ADD_FAILURE() << "cycle " << i << ": open failed, error " << plat::getLastError();
      ++failures;
      continue;
    }
    // The listener's side closes first, so the waiting state after the close (TIME_WAIT) is
    // the listener's and the client's ephemeral ports do not run out.
    plat::socketClose(listener_.accept());
    if (OrvanCloseCom(h) != 1) {
      ADD_FAILURE() << "cycle " << i << ": close failed";
      ++failures;
    }
  }
  EXPECT_EQ(orvan::OpenTcpConnections(), 0);
  if (!counted) GTEST_SKIP() << "the cycles ran, but this system does not count descriptors";
  EXPECT_EQ(plat::openDescriptorCount(), before);
}

}  // namespace
}  // namespace load_test

// A port over TCP ("tcp:HOST:PORT"): the host connects and passes raw RTU frames through, as to a
// serial device server. The far end is a loopback peer of the test with the simulator's line
// session behind it. Real time: the test waits for completions, never sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host_rig.h"
#include "iohost/scan.h"
#include "platform/sockets.h"
#include "rtu_sim/model.h"
#include "rtu_sim/sessions.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001u;

// Accepts a connection and answers the RTU frames that come over it; with closeAfter set, it
// closes the connection after that many answers and waits for the next one (a device server
// that drops the connection).
class LoopbackRtuPeer {
 public:
  explicit LoopbackRtuPeer(rtusim::RtuModel& model, int closeAfter = 0)
      : session_(model, "tcp-line"), closeAfter_(closeAfter) {
    plat::socketsStartup();
    listener_ = plat::socketListen(plat::hostToNetwork32(kLoopback), 0, 1);
    port_ = plat::socketLocalPort(listener_);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackRtuPeer() {
    stop_.store(true);
    thread_.join();
    plat::socketClose(listener_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::uint8_t> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int connections() const { return connections_.load(); }

 private:
  void serve() {
    plat::Socket connection = plat::kInvalidSocket;
    while (!stop_.load()) {
      plat::Socket watched = connection == plat::kInvalidSocket ? listener_ : connection;
      bool ready = false;
      if (plat::socketsWaitReadable(&watched, &ready, 1, 20) > 0 && ready) {
        if (connection == plat::kInvalidSocket) {
          connection = plat::socketAccept(listener_);
          if (connection != plat::kInvalidSocket) ++connections_;
        } else {
          std::uint8_t bytes[256];
          int n = plat::socketRecv(connection, bytes, sizeof bytes);
          if (n <= 0) {
            plat::socketClose(connection);
            connection = plat::kInvalidSocket;
            continue;
          }
          {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.insert(received_.end(), bytes, bytes + n);
          }
          session_.feed(bytes, static_cast<std::size_t>(n));
        }
      }
      if (connection != plat::kInvalidSocket) {
        std::vector<std::uint8_t> answer = session_.collect();
        if (!answer.empty()) {
          plat::socketSend(connection, answer.data(), static_cast<int>(answer.size()));
          if (closeAfter_ > 0 && ++answers_ == closeAfter_) {
            plat::socketClose(connection);
            connection = plat::kInvalidSocket;
          }
        }
      }
    }
    if (connection != plat::kInvalidSocket) plat::socketClose(connection);
  }

  rtusim::RtuLineSession session_;
  int closeAfter_;
  int answers_ = 0;
  std::atomic<int> connections_{0};
  plat::Socket listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::uint8_t> received_;
};

// Three scans of unit 1's `tag` through the TCP port `name` of a host in real time, the channel
// left open.
void scanThreeTimes(iohost::Host& host, const std::string& name, const char* tag,
                    iohost::ScanOutcome* outcome) {
  host.addSerialPort(name, name);  // as the program does with --port
  ASSERT_TRUE(iohost_test::loadZelk(host));
  iohost::ScanConfig config;
  ASSERT_TRUE(iohost_test::unitScan(name, {tag}, &config));
  config.scans = 3;
  config.scanMs = 0;
  config.closeChannel = false;
  iohost::ScanRunner runner(host, config);
  *outcome = runner.run();
}

TEST(TcpPort, RawRtuFramesOverTcp) {
  rtusim::RtuModel model;
  model.addStation(1);
  model.withStation(1, [](rtusim::Station& s) {
    s.registers[0] = 4660;
    s.registers[1] = 22;
  });
  LoopbackRtuPeer peer(model);
  iohost::Host host(iohost_test::hostOptions());
  const std::string name = "tcp:127.0.0.1:" + std::to_string(peer.port());
  iohost::ScanOutcome outcome;
  ASSERT_NO_FATAL_FAILURE(scanThreeTimes(host, name, "400001:int[2]", &outcome));
  ASSERT_EQ(outcome.status, iohost::runstatus::kOk) << "channel error " << outcome.channel.error;
  ASSERT_EQ(outcome.scans.size(), 3u);
  EXPECT_EQ(outcome.scans[2][0].value, "4660 22");
  // What went over the connection is exactly what the driver wrote: RTU frames, no MBAP header.
  std::vector<std::uint8_t> written;
  for (const auto& frame : host.written(name))
    written.insert(written.end(), frame.begin(), frame.end());
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written[0], 1);  // the slave address leads the frame
  EXPECT_EQ(peer.received(), written);
  host.closeChannel(outcome.channel.channel);
  EXPECT_TRUE(host.faults().empty());
}

// The device server drops the connection after the probe's answer: the next read reports the
// line failure (once, whichever of the port's reader and the purge before a frame sees the close
// first), the next frame connects again, and the reads go on. The driver ends an exchange whose
// read failed by its response time-out and sends the frame again.
TEST(TcpPort, ConnectsAgainAfterThePeerClosed) {
  rtusim::RtuModel model;
  model.addStation(1);
  model.withStation(1, [](rtusim::Station& s) { s.registers[0] = 99; });
  LoopbackRtuPeer peer(model, 1);
  iohost::Host host(iohost_test::hostOptions());
  const std::string name = "tcp:localhost:" + std::to_string(peer.port());
  iohost::ScanOutcome outcome;
  ASSERT_NO_FATAL_FAILURE(scanThreeTimes(host, name, "400001:int", &outcome));
  ASSERT_EQ(outcome.unitProbes.size(), 1u);
  EXPECT_EQ(outcome.unitProbes[0].status, 0);
  ASSERT_EQ(outcome.scans.size(), 3u);
  EXPECT_EQ(outcome.scans[2][0].status, 0);
  EXPECT_EQ(outcome.scans[2][0].value, "99");
  EXPECT_EQ(peer.connections(), 2);
  const iohost::Statistics stats = host.statistics(outcome.channel.channel);
  EXPECT_EQ(stats.counters[0], 1u) << "response time-outs: the close is reported once";
  EXPECT_EQ(stats.counters[1], 1u) << "retransmissions";
  host.closeChannel(outcome.channel.channel);
  EXPECT_TRUE(host.faults().empty());
}

TEST(TcpPort, ChannelOpenFailures) {
  plat::socketsStartup();
  // A port nobody listens on: a listener's port, closed again.
  plat::Socket listener = plat::socketListen(plat::hostToNetwork32(kLoopback), 0, 1);
  const std::uint16_t freePort = plat::socketLocalPort(listener);
  plat::socketClose(listener);
  struct Case {
    std::string name;
    std::int32_t error;
  };
  const Case cases[] = {{"tcp:127.0.0.1:" + std::to_string(freePort), plat::kWsaEconnrefused},
                        {"tcp:127.0.0.1:99999", iohost::portcode::kBadName},
                        {"tcp:127.0.0.1", iohost::portcode::kBadName}};
  iohost::Host host(iohost_test::hostOptions());
  ASSERT_TRUE(iohost_test::loadZelk(host));
  for (const Case& c : cases) {
    host.addSerialPort(c.name, c.name);
    iohost::ChannelOpen open = host.openChannel(c.name);
    EXPECT_EQ(open.channel, -1) << c.name;
    EXPECT_EQ(open.error, c.error) << c.name;
  }
}

}  // namespace

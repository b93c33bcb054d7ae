// The traced Modbus/TCP connection: RTU frames from the library go out with the Modbus/TCP
// header, answers come back to it with check bytes.
#include <algorithm>
#include <cstring>

#include "platform/sockets.h"
#include "trace_channel.h"
#include "transport/server_address.h"

namespace orvantool {
namespace {

// Carries the library's Modbus RTU frames over a TCP socket and turns the answers back into RTU
// form. OpenTcpWire parses the server address, connects, and hands the socket to a TcpWire, which
// closes it when destroyed. Send swaps the two check bytes for a six-byte header with a new
// transaction number; Receive then reads the matching answer into answer_ and hands it out in
// pieces as small as the caller asks. The tracer is borrowed and must outlive the wire, since the
// destructor still flushes it.
class TcpWire : public Wire {
 public:
  TcpWire(plat::Socket socket, std::uint32_t timeoutMs, FrameTracer* tracer)
      : socket_(socket), timeoutMs_(timeoutMs), tracer_(tracer) {}
  ~TcpWire() override {
    tracer_->Flush();
    plat::socketClose(socket_);
  }

  bool Send(const std::uint8_t* frame, std::uint32_t size) override {
    // The shortest RTU frame is unit, function and two check bytes; anything smaller would leave
    // nothing to wrap.
    if (size < 4) return false;
    // The header's length field counts the unit byte and what follows it. The 8-byte frame 01 03
    // 00 00 00 01 84 0A gives 6, and as the first request goes out as 00 01 00 00 00 06 01 03 00
    // 00 00 01.
    const std::uint32_t pduAndUnit = size - 2;  // without the check bytes
    ++transaction_;
    std::vector<std::uint8_t> out = {
        static_cast<std::uint8_t>(transaction_ >> 8), static_cast<std::uint8_t>(transaction_), 0, 0,
        static_cast<std::uint8_t>(pduAndUnit >> 8),   static_cast<std::uint8_t>(pduAndUnit)};
    out.insert(out.end(), frame, frame + pduAndUnit);
    // Unread bytes of the previous answer would otherwise be delivered as the start of the next
    // one.
    answer_.clear();
    tracer_->Sent(out.data(), out.size());
    return SendAll(out);
  }

  bool Receive(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* done) override {
    *done = 0;
    if (answer_.empty() && !ReadAnswer()) return true;  // nothing within the time-out
    // The caller may take an answer in parts: with 7 bytes held, a read of 3 leaves 4, and the
    // next call serves those without touching the socket.
    const std::uint32_t n =
        std::min<std::uint32_t>(count, static_cast<std::uint32_t>(answer_.size()));
    std::memcpy(buffer, answer_.data(), n);
    answer_.erase(answer_.begin(), answer_.begin() + n);
    *done = n;
    return true;
  }

  // Drops only the decoded bytes. An answer still in the socket stays there, and ReadAnswer skips
  // it later by its transaction number.
  void Purge() override { answer_.clear(); }

 private:
  bool SendAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    // A socket may accept fewer bytes than offered, so the rest is offered again from where the
    // last call stopped.
    while (sent < bytes.size()) {
      const int n =
          plat::socketSend(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads exactly size bytes, each wait bounded by the time-out.
  bool ReadExactly(std::uint8_t* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      bool ready = false;
      if (plat::socketsWaitReadable(&socket_, &ready, 1, timeoutMs_) <= 0) return false;
      const int n = plat::socketRecv(socket_, into + got, static_cast<int>(size - got));
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  // One answer of this transaction, kept as an RTU frame with its check bytes.
  bool ReadAnswer() {
    for (;;) {
      std::uint8_t header[7];
      if (!ReadExactly(header, sizeof header)) return false;
      const std::size_t length = (static_cast<std::size_t>(header[4]) << 8) | header[5];
      // At least unit and function must be there, and 254 bytes plus two check bytes make 256, the
      // largest RTU frame.
      if (length < 2 || length > 254) return false;
      std::vector<std::uint8_t> frame(header, header + 7);
      // The length field starts counting at the unit byte, which is already in the 7-byte header.
      // For length 5 the frame is 11 bytes, of which 4 are still to be read.
      frame.resize(6 + length);
      if (!ReadExactly(frame.data() + 7, length - 1)) return false;
      // Traced before the transaction check, so that late answers show up in the trace too.
      tracer_->Received(frame.data(), frame.size());
      tracer_->Flush();
      const std::uint16_t id = static_cast<std::uint16_t>((header[0] << 8) | header[1]);
      if (id != transaction_) continue;  // a late answer to an earlier request
      answer_.assign(frame.begin() + 6, frame.end());
      // Computed before the first push_back, because the check bytes must not be part of their own
      // sum.
      const std::uint16_t crc = ModbusCrc(answer_.data(), answer_.size());
      answer_.push_back(static_cast<std::uint8_t>(crc & 0xFF));
      answer_.push_back(static_cast<std::uint8_t>(crc >> 8));
      return true;
    }
  }

  plat::Socket socket_;
  std::uint32_t timeoutMs_;
  FrameTracer* tracer_;
  std::uint16_t transaction_ = 0;
  std::vector<std::uint8_t> answer_;
};

// Returns a connected socket that the caller must close, or kInvalidSocket. A socket that was
// created but could not connect is closed here.
plat::Socket Connect(const orvan::ServerAddress& server) {
  if (server.ipv6) {
    std::uint8_t address[16];
    if (!plat::parseIpv6Address(server.host.c_str(), address)) return plat::kInvalidSocket;
    const plat::Socket s = plat::socketTcp6();
    if (s == plat::kInvalidSocket) return s;
    if (plat::socketConnect6(s, address, server.port) == 0) return s;
    plat::socketClose(s);
    return plat::kInvalidSocket;
  }
  std::uint32_t address = 0;
  if (!plat::resolveHostName(server.host.c_str(), &address)) return plat::kInvalidSocket;
  const plat::Socket s = plat::socketTcp();
  if (s == plat::kInvalidSocket) return s;
  if (plat::socketConnect(s, address, server.port) == 0) return s;
  plat::socketClose(s);
  return plat::kInvalidSocket;
}

}  // namespace

std::unique_ptr<Wire> OpenTcpWire(const ConnectionOptions& options, FrameTracer* tracer,
                                  Failure* failure) {
  orvan::ServerAddress server;
  if (!orvan::ParseServerAddress(options.tcp.c_str(), 502, &server)) {
    *failure = FailureOf("bad server " + options.tcp, ORVAN_E_INVALID_ARGUMENT);
    return nullptr;
  }
  plat::socketsStartup();
  const plat::Socket s = Connect(server);
  if (s == plat::kInvalidSocket) {
    *failure = FailureOf("cannot connect to " + options.tcp, plat::socketLastError());
    return nullptr;
  }
  plat::socketNoDelay(s);
  // From here the wire owns the socket.
  return std::make_unique<TcpWire>(s, options.timeoutMs, tracer);
}

}  // namespace orvantool

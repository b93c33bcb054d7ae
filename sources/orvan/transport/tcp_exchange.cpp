// Modbus/TCP connections: whole frames out, bytes in within a bound on the process clock.
#include "transport/tcp_exchange.h"

#include <atomic>
#include <cstring>

#include "platform/clock.h"
#include "platform/clock_wait.h"
#include "platform/last_error.h"
#include "platform/sockets.h"
#include "transport/socket_api.h"

namespace orvan {
namespace {

// The answer's first read: the MBAP header, the station, the function and the byte count (or
// exception code). No check bytes on the wire.
const FrameLayout kMbapFrameLayout = {kMbapHeaderSize + 3, kMbapHeaderSize, false};
const TransportCapabilities kModbusTcpCapabilities = {false, false, false};

// Transaction identifiers of the process: each request has its own, so a late answer to an
// earlier one is recognised.
std::atomic<std::uint16_t> g_lastTransaction{0};

// The error of the socket call that just failed; one that left no error is a general failure.
Status SocketStatus() {
  const Status code = static_cast<Status>(ws::WSAGetLastError());
  return code != kOk ? code : static_cast<Status>(plat::kErrorGenFailure);
}

}  // namespace

const FrameLayout& ModbusTcpTransport::Layout() const {
  return kMbapFrameLayout;
}

const TransportCapabilities& ModbusTcpTransport::Capabilities() const {
  return kModbusTcpCapabilities;
}

const std::uint8_t* ModbusTcpTransport::BuildFrame(const std::uint8_t* request, std::size_t length,
                                                   std::size_t* frameLength) {
  const std::size_t pduLength = length - 2;  // unit, function and data
  const std::uint16_t transaction = ++g_lastTransaction;
  frame_[0] = static_cast<std::uint8_t>(transaction >> 8);
  frame_[1] = static_cast<std::uint8_t>(transaction & 0xFF);
  frame_[2] = frame_[3] = 0;  // protocol identifier
  frame_[4] = static_cast<std::uint8_t>(pduLength >> 8);
  frame_[5] = static_cast<std::uint8_t>(pduLength & 0xFF);
  std::memcpy(frame_ + kMbapHeaderSize, request, pduLength);
  *frameLength = kMbapHeaderSize + pduLength;
  return frame_;
}

bool ModbusTcpTransport::AnswersAnotherRequest(const std::uint8_t* head, std::uint32_t* rest) {
  if (head[0] == frame_[0] && head[1] == frame_[1] && head[2] == 0 && head[3] == 0) return false;
  // The length counts the unit identifier and the PDU, of which 3 bytes are in.
  const std::uint32_t length = static_cast<std::uint32_t>(head[4] << 8 | head[5]);
  *rest = length > 3 ? length - 3 : 0;
  return true;
}

// Bytes of a late answer to an earlier request are dropped before the next request goes out.
void ModbusTcpTransport::Purge() {
  std::uint8_t scrap[260];
  while (ws::select_readable(socket_, 0) > 0) {
    if (ws::recv(socket_, scrap, sizeof scrap) <= 0) return;
  }
}

Status ModbusTcpTransport::Send(const std::uint8_t* frame, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    const int n = ws::send(socket_, frame + sent, static_cast<int>(size - sent));
    if (n <= 0) return SocketStatus();
    sent += static_cast<std::size_t>(n);
  }
  return kOk;
}

Status ModbusTcpTransport::Read(std::uint8_t* buffer, std::uint32_t count) {
  const std::uint32_t start = plat::tickCount();
  std::uint32_t got = 0;
  while (got < count) {
    const std::uint32_t elapsed = plat::tickCount() - start;
    const bool ready = elapsed < readTimeoutMs_ &&
                       plat::waitOnClock(readTimeoutMs_ - elapsed, [this](std::uint32_t budgetMs) {
                         return ws::select_readable(socket_, budgetMs) != 0;
                       });
    if (!ready) return plat::kWsaEtimedout;
    const int n = ws::recv(socket_, buffer + got, static_cast<int>(count - got));
    if (n < 0) return SocketStatus();
    if (n == 0) return ORVAN_E_COMM;  // the server closed the connection
    got += static_cast<std::uint32_t>(n);
  }
  return kOk;
}

}  // namespace orvan

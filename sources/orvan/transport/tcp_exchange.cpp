// Modbus/TCP connections: whole frames out, bytes in within a bound on the process clock.
#include "engine/request_engine.h"
#include "platform/clock.h"
#include "platform/clock_wait.h"
#include "platform/last_error.h"
#include "platform/sockets.h"
#include "transport/exchange_channel.h"
#include "transport/socket_api.h"

namespace orvan {
namespace {

// Bytes of a late answer to an earlier request are dropped before the next request goes out.
void DropStaleBytes(std::uint32_t socket) {
  std::uint8_t scrap[260];
  while (ws::select_readable(socket, 0) > 0) {
    if (ws::recv(socket, scrap, sizeof scrap) <= 0) return;
  }
}

}  // namespace

bool TcpExchangeChannel::Send(const std::uint8_t* frame, std::size_t size) {
  DropStaleBytes(socket_);
  std::size_t sent = 0;
  while (sent < size) {
    const int n = ws::send(socket_, frame + sent, static_cast<int>(size - sent));
    if (n <= 0) {
      plat::setLastError(static_cast<std::uint32_t>(ws::WSAGetLastError()));
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool TcpExchangeChannel::Read(std::uint8_t* buffer, std::uint32_t count) {
  const std::uint32_t start = plat::tickCount();
  std::uint32_t got = 0;
  while (got < count) {
    const std::uint32_t elapsed = plat::tickCount() - start;
    const bool ready =
        elapsed < kTcpAnswerTimeoutMs &&
        plat::waitOnClock(kTcpAnswerTimeoutMs - elapsed, [this](std::uint32_t budgetMs) {
          return ws::select_readable(socket_, budgetMs) != 0;
        });
    if (!ready) {
      plat::setLastError(plat::kWsaEtimedout);
      return false;
    }
    const int n = ws::recv(socket_, buffer + got, static_cast<int>(count - got));
    if (n < 0) {
      plat::setLastError(static_cast<std::uint32_t>(ws::WSAGetLastError()));
      return false;
    }
    if (n == 0) return false;  // the server closed the connection
    got += static_cast<std::uint32_t>(n);
  }
  return true;
}

}  // namespace orvan

// Raw line bytes over a TCP connection, through the platform's sockets seam.
#include "tcp_device.h"

#include <cstdlib>

#include "platform/clock.h"
#include "serial_device.h"

namespace iohost {

// Carries raw bytes over a TCP connection that a later write can replace while a read is still
// waiting. The address text is split and resolved once, and the numeric address is kept for
// reconnecting. A read counts itself in, waits without the mutex, then counts itself out; a
// replaced socket stays open until the last such read has left. The reader finds the peer's close
// and sets a flag, which makes the next write connect again.
bool parseTcpAddress(const std::string& text, std::string* host, std::uint16_t* port) {
  const std::string prefix = "tcp:";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  const std::size_t colon = text.rfind(':');
  // The last colon must lie past the prefix's own and leave room for a host: "tcp:502" finds
  // position 3 and "tcp::502" position 4, both refused. In "tcp:plc:502" it is at 7, so the host
  // has 7 - 4 = 3 characters.
  if (colon <= prefix.size()) return false;
  const std::string digits = text.substr(colon + 1);
  // At most five digits keep the conversion in range; values such as 70000 fall to the check after
  // it.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long n = std::strtol(digits.c_str(), nullptr, 10);
  if (n < 1 || n > 65535) return false;
  *host = text.substr(prefix.size(), colon - prefix.size());
  *port = static_cast<std::uint16_t>(n);
  return true;
}

plat::Socket TcpDevice::connect(std::uint32_t address, std::uint16_t port) {
  plat::Socket s = plat::socketTcp();
  if (s == plat::kInvalidSocket) return s;
  if (plat::socketConnect(s, address, port) != 0) {
    plat::socketClose(s);
    return plat::kInvalidSocket;
  }
  plat::socketNoDelay(s);
  return s;
}

std::unique_ptr<TcpDevice> TcpDevice::open(const std::string& address, std::int16_t* code) {
  std::string host;
  std::uint16_t port = 0;
  if (!parseTcpAddress(address, &host, &port)) {
    *code = portcode::kBadName;
    return nullptr;
  }
  plat::socketsStartup();
  std::uint32_t ip = 0;
  if (!plat::resolveHostName(host.c_str(), &ip)) {
    *code = portcode::kNotFound;
    return nullptr;
  }
  plat::Socket s = plat::socketTcp();
  if (s == plat::kInvalidSocket || plat::socketConnect(s, ip, port) != 0) {
    // Read before the close, which could change the last error.
    const std::uint32_t error = plat::socketLastError();
    if (s != plat::kInvalidSocket) plat::socketClose(s);
    *code = error != 0 && error <= 0x7FFF ? static_cast<std::int16_t>(error) : portcode::kNotFound;
    return nullptr;
  }
  plat::socketNoDelay(s);
  *code = portcode::kOk;
  return std::unique_ptr<TcpDevice>(new TcpDevice(ip, port, s));
}

// Takes no lock: reads and writes on other threads must have ended before the device is destroyed.
TcpDevice::~TcpDevice() {
  if (socket_ != plat::kInvalidSocket) plat::socketClose(socket_);
  for (plat::Socket s : retired_) plat::socketClose(s);
}

// The caller holds mutex_, so no read can start between the count check and the close.
void TcpDevice::retireLocked(plat::Socket s) {
  if (readers_ == 0) {
    plat::socketClose(s);
  } else {
    retired_.push_back(s);
  }
}

std::uint32_t TcpDevice::write(const std::uint8_t* bytes, std::uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closeReported_) {
    // The serial device server dropped the connection: a new one for this frame.
    if (socket_ != plat::kInvalidSocket) retireLocked(socket_);
    socket_ = connect(address_, port_);
    closeReported_ = false;
  }
  if (socket_ == plat::kInvalidSocket) return 0;
  std::uint32_t done = 0;
  while (done < size) {
    // A send may take only part of the bytes, so the loop goes on from where it stopped. On a
    // failure the caller gets the count sent so far.
    const int n = plat::socketSend(socket_, bytes + done, static_cast<int>(size - done));
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

bool TcpDevice::purge() {
  std::vector<std::uint8_t> discarded;
  // Discards pending input through read without waiting. The 64 rounds of up to 256 bytes, 16384
  // in all, bound the work when the peer keeps sending.
  for (int i = 0; i < 64; ++i) {
    const std::size_t before = discarded.size();
    if (!read(&discarded, 0)) return false;  // e.g. the close, seen here before the reader saw it
    if (discarded.size() == before) break;
  }
  return true;
}

// Each valid socket returned here must be matched by one endReadLocked, or retired sockets would
// stay open until the destructor.
plat::Socket TcpDevice::beginRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closeReported_ || socket_ == plat::kInvalidSocket) return plat::kInvalidSocket;
  ++readers_;
  return socket_;
}

void TcpDevice::endReadLocked() {
  if (--readers_ > 0) return;
  for (plat::Socket s : retired_) plat::socketClose(s);
  retired_.clear();
}

// Touches no member, so it can wait without the mutex and let a write go on meanwhile.
TcpDevice::Received TcpDevice::receive(plat::Socket s, std::vector<std::uint8_t>* out,
                                       std::uint32_t waitMs) {
  bool ready = false;
  const int n = plat::socketsWaitReadable(&s, &ready, 1, waitMs);
  if (n < 0) return Received::kWaitFailed;
  if (n == 0 || !ready) return Received::kNothing;
  std::uint8_t buffer[256];
  const int got = plat::socketRecv(s, buffer, sizeof buffer);
  if (got <= 0) return Received::kClosed;  // the peer closed (or reset) the connection
  out->insert(out->end(), buffer, buffer + got);
  return Received::kBytes;
}

bool TcpDevice::read(std::vector<std::uint8_t>* out, std::uint32_t waitMs) {
  const plat::Socket s = beginRead();
  if (s == plat::kInvalidSocket) {
    // Sleeping in place of the wait keeps a polling caller from spinning while there is no
    // connection.
    if (waitMs > 0) plat::sleepMs(waitMs);  // closed: nothing will come until a write
    return true;
  }
  const Received received = receive(s, out, waitMs);
  // Taken only after the wait. A replaced socket was still open when its successor was made, so
  // the two numbers differ and the comparison below can tell them apart.
  std::lock_guard<std::mutex> lock(mutex_);
  endReadLocked();
  if (received == Received::kNothing || received == Received::kBytes) return true;
  // A failure of a connection that a write has replaced meanwhile says nothing of the new one.
  if (socket_ != s) return true;
  if (received == Received::kClosed) closeReported_ = true;
  return false;
}

std::unique_ptr<LineDevice> openLineDevice(const std::string& path, const SerialSettings& settings,
                                           std::int16_t* code) {
  // The prefix alone decides: a malformed "tcp:" address fails as a bad name and is not tried as a
  // serial path. The serial settings play no part for TCP.
  if (path.compare(0, 4, "tcp:") == 0) return TcpDevice::open(path, code);
  return SerialDevice::open(path, settings, code);
}

}  // namespace iohost

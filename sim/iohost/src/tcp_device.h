// A TCP connection behind a host port, carrying the line's raw bytes (Modbus RTU frames as they
// go on the wire, no MBAP header), as serial device servers provide. Through the platform's
// sockets seam.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "line_device.h"
#include "platform/sockets.h"

namespace iohost {

// "tcp:HOST:PORT" split; false when the text is not of that form (port 1 to 65535).
bool parseTcpAddress(const std::string& text, std::string* host, std::uint16_t* port);

class TcpDevice : public LineDevice {
 public:
  // Connects; nullptr with *code set on failure (123 a bad address, 2 an unknown host, else the
  // socket error number, e.g. 10061 refused).
  static std::unique_ptr<TcpDevice> open(const std::string& address, std::int16_t* code);
  ~TcpDevice() override;
  TcpDevice(const TcpDevice&) = delete;
  TcpDevice& operator=(const TcpDevice&) = delete;

  // A write after the peer closed the connection connects again first.
  std::uint32_t write(const std::uint8_t* bytes, std::uint32_t size) override;
  bool purge() override;
  // The peer's close is reported once as a failure; then nothing arrives until a write
  // connects again.
  bool read(std::vector<std::uint8_t>* out, std::uint32_t waitMs) override;

 private:
  TcpDevice(std::uint32_t address, std::uint16_t port, plat::Socket socket)
      : address_(address), port_(port), socket_(socket) {}
  enum class Received { kNothing, kBytes, kClosed, kWaitFailed };
  static plat::Socket connect(std::uint32_t address, std::uint16_t port);
  static Received receive(plat::Socket s, std::vector<std::uint8_t>* out, std::uint32_t waitMs);
  // The socket a read uses now (counted as in use), or none while a close is reported.
  plat::Socket beginRead();
  void endReadLocked();
  // A socket replaced by a new connection is closed once no read is waiting on it: closed under
  // a waiting read, its number could go to the new connection while that read still holds it.
  void retireLocked(plat::Socket s);

  std::uint32_t address_;
  std::uint16_t port_;
  std::mutex mutex_;  // guards what follows against a write's reconnection
  plat::Socket socket_;
  int readers_ = 0;
  std::vector<plat::Socket> retired_;
  bool closeReported_ = false;
};

}  // namespace iohost

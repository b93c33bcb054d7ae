// Front ends that serve the model on real channels: Modbus/TCP at an address and port, and
// Modbus RTU on a serial device or on a pty that the front end creates.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial.h"
#include "platform/sockets.h"
#include "rtu_sim/line_pacing.h"
#include "rtu_sim/sessions.h"

namespace rtusim {

// Each accepted connection is served on a thread of its own with its own TcpSession; the model
// is the one place they share (it has its own lock).
class TcpFrontEnd {
 public:
  // address: an IPv4 address or host name, or an IPv6 literal ("::1", without brackets).
  TcpFrontEnd(RtuModel& model, std::string address = "127.0.0.1", std::uint16_t port = 502);
  ~TcpFrontEnd();
  TcpFrontEnd(const TcpFrontEnd&) = delete;
  TcpFrontEnd& operator=(const TcpFrontEnd&) = delete;

  // Binds and listens; false with error() set. Port 0 picks a free port (see port()).
  bool open();
  // Serves in a thread of its own until stop(), or in the calling thread until *stopFlag is set.
  // When serving ends every connection's thread is joined; the connections stay open (closed by
  // the destructor) and are served again by the next start() or run().
  bool start();
  void run(const std::atomic<bool>& stopFlag);
  void stop();

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:1502", or "[::1]:1505" for an IPv6 address (the port picked, once open).
  std::string endpoint() const;
  const std::string& error() const { return error_; }
  // Connections open now (a client that left no longer counts).
  std::size_t connections();
  // Waits (at most realLimitMs of real time) until every byte a client sent has been taken and
  // every answer that is due has been sent: what a test clock's settle() waits for, so that test
  // time moves on only when the server has nothing left to do now. True when it came to rest
  // (at once when it is not serving); false when the limit passed first.
  bool waitIdle(std::uint32_t realLimitMs);

 private:
  struct Client {
    plat::Socket socket;
    std::unique_ptr<TcpSession> session;
    std::thread thread;
    std::atomic<bool> done{false};  // the connection ended and its socket is closed
    std::atomic<bool> busy{false};  // between the wake-up of its thread and the end of the flush
  };
  bool idle();
  void accept(const std::atomic<bool>& stopFlag);
  void launch(Client& c, const std::atomic<bool>& stopFlag);
  void serveClient(Client& c, const std::atomic<bool>& stopFlag);
  // Joins and forgets the threads of connections that ended (all threads when everything).
  void reap(bool everything);
  bool serve(Client& c);  // false: the connection ends
  bool flush(Client& c);

  RtuModel& model_;
  std::string address_;
  std::uint16_t port_;
  std::string error_;
  plat::Socket listener_ = plat::kInvalidSocket;
  std::list<std::unique_ptr<Client>> clients_;
  std::mutex clientsMutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class LineFrontEnd {
 public:
  explicit LineFrontEnd(RtuModel& model) : model_(model) {}
  ~LineFrontEnd();
  LineFrontEnd(const LineFrontEnd&) = delete;
  LineFrontEnd& operator=(const LineFrontEnd&) = delete;

  // A new pty pair; slaveName() is what the master side opens. On a pty the model sees the speed
  // the other end chose (Linux ptys do not keep parity).
  bool openPty();
  // A serial device at the given settings (parity as a Win32 code 0..4).
  bool openDevice(const std::string& name, std::uint32_t baud, int parity, int dataBits,
                  int stopBits);
  const std::string& slaveName() const { return slaveName_; }
  const std::string& error() const { return error_; }
  // On: answers leave at the line's pace, each byte when a UART would have sent it (at the speed
  // and framing of openDevice, or on a pty those the other end set, read as each request comes).
  // Linux ptys do not keep parity: on a pty without one, ptyParity (a Win32 code) is counted.
  void setPaced(bool paced, int ptyParity = 0);
  // The character time answers are paced at now (0: not paced, or no speed known yet).
  std::uint64_t characterTimeNs() const { return pacer_.characterTimeNs(); }

  bool start();
  void run(const std::atomic<bool>& stopFlag);
  void stop();
  RtuLineSession* session() { return session_.get(); }

 private:
  void step(std::uint32_t waitMs);
  void readPtyPace();
  void send(const std::vector<std::uint8_t>& bytes);

  RtuModel& model_;
  plat::Handle handle_ = plat::kInvalidHandle;
  bool pty_ = false;
  bool paced_ = false;
  int ptyParity_ = 0;
  std::uint64_t deviceCharNs_ = 0;
  LinePacer pacer_;
  std::string slaveName_;
  std::string error_;
  std::unique_ptr<RtuLineSession> session_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace rtusim

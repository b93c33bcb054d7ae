// TcpFrontEnd: the simulator's Modbus/TCP server at an address and port.
#include <algorithm>

#include "platform/last_error.h"
#include "rtu_sim/front_ends.h"

namespace rtusim {
namespace {

constexpr std::uint32_t kIdleWaitMs = 50;
// While an answer waits for its due time the loop looks again this often.
constexpr std::uint32_t kDueWaitMs = 1;

std::string socketErrorText(const char* what) {
  return std::string(what) + " failed (socket error " + std::to_string(plat::socketLastError()) +
         ")";
}

}  // namespace

TcpFrontEnd::TcpFrontEnd(RtuModel& model, std::string address, std::uint16_t port)
    : model_(model), address_(std::move(address)), port_(port) {}

TcpFrontEnd::~TcpFrontEnd() {
  stop();
  for (Client& c : clients_) plat::socketClose(c.socket);
  if (listener_ != plat::kInvalidSocket) plat::socketClose(listener_);
}

bool TcpFrontEnd::open() {
  plat::socketsStartup();
  std::uint32_t address = 0;
  if (!plat::resolveHostName(address_.c_str(), &address)) {
    error_ = "cannot resolve the address '" + address_ + "'";
    return false;
  }
  listener_ = plat::socketListen(address, port_, 16);
  if (listener_ == plat::kInvalidSocket) {
    error_ = socketErrorText(("listening on " + address_ + ":" + std::to_string(port_)).c_str());
    return false;
  }
  port_ = plat::socketLocalPort(listener_);
  return true;
}

bool TcpFrontEnd::start() {
  if (listener_ == plat::kInvalidSocket && !open()) return false;
  stop_ = false;
  thread_ = std::thread([this] { run(stop_); });
  return true;
}

void TcpFrontEnd::run(const std::atomic<bool>& stopFlag) {
  while (!stopFlag) step(kIdleWaitMs);
}

void TcpFrontEnd::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::size_t TcpFrontEnd::connections() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  return clients_.size();
}

void TcpFrontEnd::step(std::uint32_t waitMs) {
  std::vector<plat::Socket> sockets{listener_};
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    for (Client& c : clients_) {
      sockets.push_back(c.socket);
      if (c.session->pending() > 0) waitMs = kDueWaitMs;
    }
  }
  std::unique_ptr<bool[]> ready(new bool[sockets.size()]());
  int n = plat::socketsWaitReadable(sockets.data(), ready.get(), sockets.size(), waitMs);
  if (n > 0 && ready[0]) accept();
  std::lock_guard<std::mutex> lock(clientsMutex_);
  for (std::size_t i = 0; i < clients_.size();) {
    Client& c = clients_[i];
    bool readable = n > 0 && i + 1 < sockets.size() && sockets[i + 1] == c.socket && ready[i + 1];
    bool keep = (!readable || serve(c)) && flush(c);
    if (keep) {
      ++i;
      continue;
    }
    plat::socketClose(c.socket);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
    // Indexes no longer match the readiness array: the others are served on the next step.
    n = 0;
  }
}

void TcpFrontEnd::accept() {
  plat::Socket s = plat::socketAccept(listener_);
  if (s == plat::kInvalidSocket) return;
  plat::socketNoDelay(s);
  std::lock_guard<std::mutex> lock(clientsMutex_);
  clients_.push_back(Client{s, std::make_unique<TcpSession>(model_, "tcp")});
}

bool TcpFrontEnd::serve(Client& c) {
  std::uint8_t buffer[512];
  int got = plat::socketRecv(c.socket, buffer, sizeof buffer);
  if (got <= 0) return false;
  c.session->feed(buffer, static_cast<std::size_t>(got));
  return true;
}

bool TcpFrontEnd::flush(Client& c) {
  std::vector<std::uint8_t> out = c.session->collect();
  std::size_t sent = 0;
  while (sent < out.size()) {
    int n = plat::socketSend(c.socket, out.data() + sent, static_cast<int>(out.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return !c.session->closed();
}

}  // namespace rtusim

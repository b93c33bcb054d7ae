// TcpFrontEnd: the simulator's Modbus/TCP server at an address and port.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "rtu_sim/front_ends.h"

namespace rtusim {
namespace {

constexpr std::uint32_t kIdleWaitMs = 50;
// While an answer waits for its due time a connection's loop looks again this often.
constexpr std::uint32_t kDueWaitMs = 1;

// "listening on 127.0.0.1:1505 failed: Address already in use" (the system's words).
std::string socketErrorText(const char* what) {
  return std::string(what) + " failed: " + plat::systemErrorWords(plat::socketLastError());
}

}  // namespace

TcpFrontEnd::TcpFrontEnd(RtuModel& model, std::string address, std::uint16_t port)
    : model_(model), address_(std::move(address)), port_(port) {}

TcpFrontEnd::~TcpFrontEnd() {
  stop();
  // Connections still open when serving stopped (those that ended were closed and forgotten).
  for (auto& c : clients_) plat::socketClose(c->socket);
  if (listener_ != plat::kInvalidSocket) plat::socketClose(listener_);
}

bool TcpFrontEnd::open() {
  plat::socketsStartup();
  std::uint8_t address6[16];
  if (plat::parseIpv6Address(address_.c_str(), address6)) {
    listener_ = plat::socketListen6(address6, port_, 16);
  } else {
    std::uint32_t address = 0;
    if (!plat::resolveHostName(address_.c_str(), &address)) {
      error_ = "cannot resolve the address '" + address_ + "'";
      return false;
    }
    listener_ = plat::socketListen(address, port_, 16);
  }
  if (listener_ == plat::kInvalidSocket) {
    error_ = socketErrorText(("listening on " + endpoint()).c_str());
    return false;
  }
  port_ = plat::socketLocalPort(listener_);
  return true;
}

std::string TcpFrontEnd::endpoint() const {
  std::uint8_t address6[16];
  const bool ipv6 = plat::parseIpv6Address(address_.c_str(), address6);
  return (ipv6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

bool TcpFrontEnd::start() {
  if (listener_ == plat::kInvalidSocket && !open()) return false;
  stop_ = false;
  thread_ = std::thread([this] { run(stop_); });
  return true;
}

void TcpFrontEnd::run(const std::atomic<bool>& stopFlag) {
  // Connections left open by an earlier stop() are served again. Only this thread adds to or
  // removes from clients_, so it reads the list without the lock.
  for (auto& c : clients_) launch(*c, stopFlag);
  while (!stopFlag) {
    bool ready = false;
    if (plat::socketsWaitReadable(&listener_, &ready, 1, kIdleWaitMs) > 0 && ready) {
      accept(stopFlag);
    }
    reap(false);
  }
  reap(true);
}

void TcpFrontEnd::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::size_t TcpFrontEnd::connections() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  return static_cast<std::size_t>(std::count_if(
      clients_.begin(), clients_.end(), [](const std::unique_ptr<Client>& c) { return !c->done; }));
}

void TcpFrontEnd::accept(const std::atomic<bool>& stopFlag) {
  plat::Socket s = plat::socketAccept(listener_);
  if (s == plat::kInvalidSocket) return;
  plat::socketNoDelay(s);
  std::unique_ptr<Client> client(
      new Client{s, std::make_unique<TcpSession>(model_, "tcp"), {}, {}, {}});
  const std::string peer = plat::socketPeerName(s);
  if (!peer.empty()) client->session->setClient(peer);
  Client& c = *client;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    clients_.push_back(std::move(client));
  }
  launch(c, stopFlag);
}

void TcpFrontEnd::launch(Client& c, const std::atomic<bool>& stopFlag) {
  c.thread = std::thread([this, &c, &stopFlag] { serveClient(c, stopFlag); });
}

void TcpFrontEnd::serveClient(Client& c, const std::atomic<bool>& stopFlag) {
  // The wait is bounded so that a client that never sends does not hold stop() up.
  while (!stopFlag) {
    const std::uint32_t waitMs = c.session->pending() > 0 ? kDueWaitMs : kIdleWaitMs;
    bool ready = false;
    const int n = plat::socketsWaitReadable(&c.socket, &ready, 1, waitMs);
    // Busy before the bytes are taken off the socket, idle again once the answer is out (see
    // idle(), which looks at the socket first and at this flag second).
    c.busy = true;
    const bool keep = n >= 0 && (!(n > 0 && ready) || serve(c)) && flush(c);
    if (!keep) {
      plat::socketClose(c.socket);
      c.done = true;
      c.busy = false;
      return;
    }
    c.busy = false;
  }
}

bool TcpFrontEnd::idle() {
  if (stop_ || !thread_.joinable()) return true;
  bool waiting = false;
  if (plat::socketsWaitReadable(&listener_, &waiting, 1, 0) > 0 && waiting) return false;
  std::lock_guard<std::mutex> lock(clientsMutex_);
  for (const auto& c : clients_) {
    if (c->done) continue;
    bool unread = false;
    if (plat::socketsWaitReadable(&c->socket, &unread, 1, 0) > 0 && unread) return false;
    if (c->busy) return false;
    std::uint32_t due = 0;
    if (c->session->nextDue(&due) && static_cast<std::int32_t>(due - plat::tickCount()) <= 0) {
      return false;
    }
  }
  return true;
}

bool TcpFrontEnd::waitIdle(std::uint32_t realLimitMs) {
  // Real time: the clock in force is the test's, which does not move while this waits.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(realLimitMs);
  while (!idle()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void TcpFrontEnd::reap(bool everything) {
  for (auto& c : clients_) {
    if ((everything || c->done) && c->thread.joinable()) c->thread.join();
  }
  // A connection that ended after the loop above keeps its thread until the next reap.
  std::lock_guard<std::mutex> lock(clientsMutex_);
  clients_.remove_if(
      [](const std::unique_ptr<Client>& c) { return c->done && !c->thread.joinable(); });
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

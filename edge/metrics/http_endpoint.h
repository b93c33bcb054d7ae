// A small HTTP endpoint that answers every GET with the node's metrics text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace edge {

class HttpEndpoint {
 public:
  explicit HttpEndpoint(std::function<std::string()> body) : body_(std::move(body)) {}
  ~HttpEndpoint() { stop(); }
  // listen: HOST:PORT (IPv4 or a name); port 0 picks a free one (see port()).
  bool start(const std::string& listen, std::string* why);
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  void run();
  void serve(std::uint32_t client);

  std::function<std::string()> body_;
  std::uint32_t listener_ = 0xFFFFFFFFu;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace edge

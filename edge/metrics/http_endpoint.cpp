// The metrics endpoint: one thread, one connection at a time, HTTP/1.0 answers.
#include "metrics/http_endpoint.h"

#include <platform/sockets.h>

namespace edge {

// Serves the metrics text from one background thread. start binds the listening socket and
// launches run, which accepts one client, lets serve read its request and send the answer, and
// closes it before it takes the next. stop raises the flag and joins the thread before it closes
// the listener, so run does not wait on a closed socket.
bool HttpEndpoint::start(const std::string& listen, std::string* why) {
  const auto colon = listen.rfind(':');
  const std::string host = listen.substr(0, colon);
  const int port = std::stoi(listen.substr(colon + 1));
  std::uint32_t address = 0;
  plat::socketsStartup();
  if (!plat::resolveHostName(host.c_str(), &address)) {
    *why = "metrics.listen: cannot resolve '" + host + "'";
    return false;
  }
  listener_ = plat::socketListen(address, static_cast<std::uint16_t>(port), 16);
  if (listener_ == plat::kInvalidSocket) {
    *why = "metrics.listen: cannot listen on " + listen + " (socket error " +
           std::to_string(plat::socketLastError()) + ")";
    return false;
  }
  // Asked of the socket, not copied from listen, since with port 0 the system chooses the number.
  port_ = plat::socketLocalPort(listener_);
  thread_ = std::thread([this] { run(); });
  return true;
}

void HttpEndpoint::stop() {
  stop_ = true;
  // A second call does nothing here, as the destructor relies on after an explicit stop().
  if (thread_.joinable()) thread_.join();
  if (listener_ != plat::kInvalidSocket) plat::socketClose(listener_);
  listener_ = plat::kInvalidSocket;
}

void HttpEndpoint::run() {
  while (!stop_) {
    bool ready = false;
    // The 200 ms limit is what lets an idle thread see stop_ soon after it is set.
    if (plat::socketsWaitReadable(&listener_, &ready, 1, 200) <= 0 || !ready) continue;
    const plat::Socket client = plat::socketAccept(listener_);
    if (client == plat::kInvalidSocket) continue;
    serve(client);
    plat::socketClose(client);
  }
}

void HttpEndpoint::serve(std::uint32_t client) {
  std::string request;
  char buf[1024];
  // The request's head, within two seconds; its content does not matter.
  for (int waits = 0;
       waits < 20 && request.find("\r\n\r\n") == std::string::npos && request.size() < 8192;) {
    bool ready = false;
    if (plat::socketsWaitReadable(&client, &ready, 1, 100) <= 0 || !ready) {
      ++waits;
      continue;
    }
    const int n = plat::socketRecv(client, buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::string status = "200 OK", body;
  // The path is not looked at; a client that sent nothing gets the 405 as well.
  if (request.rfind("GET ", 0) != 0) {
    status = "405 Method Not Allowed";
    body = "only GET\n";
  } else {
    // Runs on the endpoint's thread, so body_ must bear running beside the threads that update
    // what it reads.
    body = body_();
  }
  const std::string answer = "HTTP/1.0 " + status +
                             "\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  // One send may take only part of the answer; the next starts after the bytes already taken.
  while (sent < answer.size()) {
    const int n =
        plat::socketSend(client, answer.data() + sent, static_cast<int>(answer.size() - sent));
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace edge

// The library loaded for the load tests, and a loopback listener that takes their connections.
#include "orvan_library.h"

#include <cstring>

#include "orvan_test_support.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/shared_memory.h"

namespace load_test {
// Reloads the library under test and offers a loopback listener whose connections a load test
// accepts when it chooses; pending() tells beforehand whether one is waiting.
void ReloadOrvan() {
  orvan_test::ReloadLibrary();
}

LoopbackListener::LoopbackListener(int backlog) {
  plat::socketsStartup();
  // Port 0 lets the system pick a free port, which is read back for name().
  socket_ = plat::socketListen(plat::hostToNetwork32(0x7F000001u), 0, backlog);
  if (socket_ != plat::kInvalidSocket) port_ = plat::socketLocalPort(socket_);
}

LoopbackListener::~LoopbackListener() {
  if (socket_ != plat::kInvalidSocket) plat::socketClose(socket_);
}

std::string LoopbackListener::name() const {
  return "127.0.0.1:" + std::to_string(port_);
}

plat::Socket LoopbackListener::accept() {
  return plat::socketAccept(socket_);
}

bool LoopbackListener::pending() {
  bool ready = false;
  // The zero time-out makes this a poll that never blocks.
  return plat::socketsWaitReadable(&socket_, &ready, 1, 0) == 1 && ready;
}

}  // namespace load_test

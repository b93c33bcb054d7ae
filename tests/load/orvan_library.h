// The RTU library's state loaded afresh in this test program (its own shared section), and a
// loopback listener that takes the connections the library opens.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sockets.h"

namespace load_test {

// Runs the library's process-attach sequence (again) with a shared section of this program's own.
void ReloadOrvan();

// A listener on 127.0.0.1 at a free port.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool ok() const { return socket_ != plat::kInvalidSocket; }
  // "127.0.0.1:PORT", as OrvanOpenCom takes it.
  std::string name() const;
  // Takes the next connection (one that has connected already: no wait).
  plat::Socket accept();
  // True when a connection is waiting to be accepted now (looks without waiting).
  bool pending();

 private:
  plat::Socket socket_ = plat::kInvalidSocket;
  std::uint16_t port_ = 0;
};

}  // namespace load_test

// Pseudo-terminal pairs for tests, benchmarks and the RTU simulator (POSIX only; on Windows
// openPtyPair fails with kErrorNotSupported).
#pragma once

#include <string>

#include "platform/serial.h"
#include "platform/types.h"

namespace plat {

struct PtyPair {
  // The controlling side, as a seam handle: readFile/writeFile/purgeComm/setCommTimeouts and
  // closeHandle work on it as on a port (its line settings are not meant to be changed).
  Handle master = kInvalidHandle;
  // The path of the terminal side, for openSerial().
  std::string slaveName;
};

// Creates a pair in raw mode. The terminal side stays open inside the master's handle until it
// is closed, so the master never sees a hang-up while the port is reopened.
bool openPtyPair(PtyPair* out);

// The line settings the OS really holds for the terminal side of the pair (speed, data bits,
// parity, stop bits and flow control of termios, read through the master); other fields keep
// their defaults.
bool ptyLineSettings(Handle master, Dcb* out);

}  // namespace plat

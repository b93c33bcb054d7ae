// The standard streams on POSIX: terminal test and binary mode (nothing to do).
#include "platform/terminal.h"

#include <unistd.h>

namespace plat {

bool isTerminal(StandardStream stream) {
  const int fd = stream == StandardStream::kInput    ? STDIN_FILENO
                 : stream == StandardStream::kOutput ? STDOUT_FILENO
                                                     : STDERR_FILENO;
  return ::isatty(fd) == 1;
}

void setBinaryMode(StandardStream) {}

}  // namespace plat

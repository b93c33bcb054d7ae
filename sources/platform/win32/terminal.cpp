// The standard streams on Windows: console test and binary mode.
#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace plat {

// Queries and adjusts the process's standard streams. A stream counts as a terminal when
// GetConsoleMode accepts its handle, which it does not for a file or pipe.
bool isTerminal(StandardStream stream) {
  const DWORD which = stream == StandardStream::kInput    ? STD_INPUT_HANDLE
                      : stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE
                                                          : STD_ERROR_HANDLE;
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

void setBinaryMode(StandardStream stream) {
  std::FILE* file = stream == StandardStream::kInput    ? stdin
                    : stream == StandardStream::kOutput ? stdout
                                                        : stderr;
  // Flush first, so output already buffered is still written in the old mode.
  std::fflush(file);
  _setmode(_fileno(file), _O_BINARY);
}

}  // namespace plat

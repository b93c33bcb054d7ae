// One line per event on stderr, whole lines only (one write each, under a lock).
#include "app/log.h"

#include <cstdio>
#include <mutex>

namespace edge {

void logLine(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const std::string line = "zelk-edge: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace edge

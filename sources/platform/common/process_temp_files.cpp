// Temporary files named after the process that made them, and the removal of those whose
// process has gone.
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/files.h"

namespace plat {
namespace {

std::string stem(const std::string& prefix, std::uint32_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "-%X-", static_cast<unsigned>(pid));
  return prefix.substr(0, 3) + text;
}

std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '/' || last == '\\' ? dir + name : dir + pathSeparator() + name;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The process id of a name processTempFileName made with this prefix; false for other names.
bool parseName(const std::string& name, const std::string& prefix, std::uint32_t* pid) {
  const std::string head = prefix.substr(0, 3) + "-";
  const std::string tail = ".TMP";
  if (name.size() < head.size() + 3 + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 8 || dash + 1 == middle.size()) {
    return false;
  }
  for (std::size_t i = 0; i < middle.size(); ++i) {
    if (i != dash && !isHex(middle[i])) return false;
  }
  *pid = static_cast<std::uint32_t>(std::strtoul(middle.substr(0, dash).c_str(), nullptr, 16));
  return true;
}

}  // namespace

std::string processTempFileName(const std::string& dir, const std::string& prefix) {
  const std::string base = stem(prefix, processId());
  const std::uint32_t seed = tickCount() * 2654435761u;
  for (std::uint32_t i = 0; i < 0x10000; ++i) {
    char unique[16];
    std::snprintf(unique, sizeof unique, "%X.TMP", static_cast<unsigned>((seed + i) & 0xFFFFu));
    const std::string path = joined(dir, base + unique);
    if (createNewFile(path)) return path;
    if (fileExists(path)) continue;
    return std::string();
  }
  return std::string();
}

int removeStaleProcessTempFiles(const std::string& dir, const std::string& prefix) {
  int removed = 0;
  for (const std::string& name : directoryFileNames(dir)) {
    std::uint32_t pid = 0;
    if (!parseName(name, prefix, &pid) || processRunning(pid)) continue;
    if (deleteFile(joined(dir, name))) ++removed;
  }
  return removed;
}

}  // namespace plat

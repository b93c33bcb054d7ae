// Names of seam objects that live outside the process (lock files, shared sections).
#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace plat {
namespace detail {

// One function puts the run's namespace into a name, the other escapes a name byte by byte. The
// environment is read once, at the first scopedName call, so later changes to it have no effect.
std::string scopedName(const std::string& name) {
  static const std::string scope = [] {
    const char* value = std::getenv("ZELK_IPC_NAMESPACE");
    return std::string(value != nullptr ? value : "");
  }();
  if (scope.empty()) return name;
  std::size_t keep = 0;
  for (const char* prefix : {"Global\\", "Local\\"}) {
    std::string p = prefix;
    // With the scope "t1", "Global\Lock" gives keep 7 and the result "Global\t1.Lock".
    if (name.compare(0, p.size(), p) == 0) keep = p.size();
  }
  return name.substr(0, keep) + scope + "." + name.substr(keep);
}

std::string safeName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(name[i]);
    // '%' is not plain and becomes %25, which keeps the escaping one to one.
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                 u == '-' || u == '_' || (u == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(u);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", u);
      out += escaped;
    }
  }
  return out;
}

}  // namespace detail
}  // namespace plat

// Names of seam objects that live outside the process (lock files, shared sections).
#include <cstdio>

#include "internal.h"

namespace plat {
namespace detail {

std::string safeName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(name[i]);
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

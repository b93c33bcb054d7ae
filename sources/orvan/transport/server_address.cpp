// Splitting a Modbus/TCP server name into host and port.
#include "transport/server_address.h"

#include <cstring>

namespace orvan {
namespace {

// A decimal port 1..65535: digits only, no sign, no blanks.
bool ParsePort(const std::string& text, std::uint16_t* port) {
  // Five digits at most keep value at 99999 or below, so it cannot overflow; "65536" passes here
  // and fails the range check. Leading zeros are accepted: "00502" gives 502.
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

bool ParseBracketed(const std::string& text, std::uint16_t defaultPort, ServerAddress* out) {
  const std::size_t close = text.find(']');
  // A close of 1 means "[]", an empty host.
  if (close == std::string::npos || close == 1) return false;
  out->host = text.substr(1, close - 1);
  out->ipv6 = true;
  const std::string rest = text.substr(close + 1);
  if (rest.empty()) {
    out->port = defaultPort;
    return true;
  }
  // For "[::1]:502" close is 4, the host is "::1" and rest is ":502". A lone ":" leaves ParsePort
  // an empty text, which it refuses.
  return rest[0] == ':' && ParsePort(rest.substr(1), &out->port);
}

}  // namespace

bool ParseServerAddress(const char* text, std::uint16_t defaultPort, ServerAddress* out) {
  if (text == nullptr || *text == '\0') return false;
  const std::string name = text;
  // Filled first and copied to out only on success, because ParseBracketed may set the host before
  // it finds a bad port.
  ServerAddress result;
  if (name[0] == '[') {
    if (!ParseBracketed(name, defaultPort, &result)) return false;
    *out = result;
    return true;
  }
  // The number of colons decides: none is a bare host, one splits host and port, more mean IPv6.
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos) {
    result.host = name;
    result.port = defaultPort;
  } else if (name.find(':', colon + 1) != std::string::npos) {
    result.host = name;  // an IPv6 address without brackets, hence without a port
    result.port = defaultPort;
    result.ipv6 = true;
  } else {
    result.host = name.substr(0, colon);
    if (result.host.empty() || !ParsePort(name.substr(colon + 1), &result.port)) return false;
  }
  if (result.host.find(']') != std::string::npos) return false;
  *out = result;
  return true;
}

}  // namespace orvan

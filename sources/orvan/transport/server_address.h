// The server name of a Modbus/TCP connection: HOST, HOST:PORT, [IPV6] or [IPV6]:PORT.
#pragma once

#include <cstdint>
#include <string>

namespace orvan {

struct ServerAddress {
  std::string host;        // a name, a dotted IPv4 address or an IPv6 address (no brackets)
  std::uint16_t port = 0;  // 1..65535
  bool ipv6 = false;       // host is an IPv6 literal (it was bracketed or holds several colons)
};

// Splits text into host and port; defaultPort when the text has none. False for an empty host, a
// port that is not a decimal number 1..65535, an unclosed bracket or text behind the bracket
// other than ":PORT". An IPv6 address without a port may be written without brackets ("::1").
bool ParseServerAddress(const char* text, std::uint16_t defaultPort, ServerAddress* out);

}  // namespace orvan

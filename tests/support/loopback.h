// The loopback addresses the tests connect to, listen on or expect as a default.
#pragma once

namespace test_support {

constexpr const char* kLoopbackIpv4 = "127.0.0.1";
constexpr const char* kLoopbackIpv6 = "::1";
constexpr const char* kLoopbackName = "localhost";

}  // namespace test_support

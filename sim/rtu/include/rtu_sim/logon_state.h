// What a simulated RTU answers to a log-on (function 0x1F): its identity, in the extended layout
// or the older one, and the credentials it may require. Kept per station (Station::state()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace rtusim {

// The operating system version an RTU reports at log-on unless configured otherwise, and the one
// its sampling tables are laid out for: a client lays out its requests by what the log-on said.
constexpr std::uint16_t kDefaultOsVersion = 5300;

enum class LogonLayout { kExtended, kOlder };

struct LogonState {
  LogonLayout layout = LogonLayout::kExtended;
  std::uint16_t deviceType = 0;  // 0, 1, 2, 256, 257 or 512 (extended layout only)
  std::uint8_t version = 1;      // layout version of the extended answer
  std::uint8_t rtuByte = 0;
  std::uint8_t statusBits = 0;     // 0..0x3F
  std::string model = "ZELK-SIM";  // 12 characters in the extended answer, blank-padded
  std::array<std::uint8_t, 6> rawInfo{};
  std::uint16_t osVersion = kDefaultOsVersion;
  std::uint16_t wordA = 0, wordB = 0, wordC = 0;
  std::string textA, textB;  // 12 characters (extended) or 8 (older), blank-padded
  std::uint32_t time = 0;    // extended: seconds since 1970, sent least significant byte first
  // Older layout: year since 1900, month 1..12, day, hour, minute, second.
  std::array<std::uint8_t, 6> date{100, 1, 1, 0, 0, 0};
  // Data bytes of the answer (the byte count); unset: 65 (extended) or 88 (older). Shorter cuts
  // the answer, longer pads it with zero bytes.
  std::optional<std::size_t> length;

  // Credentials the RTU requires; a log-on with others gets exception refuseException.
  std::optional<std::string> password;  // upper case, at most 8 characters
  std::optional<std::uint16_t> code;
  std::uint8_t refuseException = 0x84;

  // The last log-on received: password (NULs removed), code digits as sent, mode.
  struct Received {
    std::string password;
    std::string codeDigits;
    std::uint8_t mode = 0;
  };
  std::optional<Received> last;
  std::uint32_t logons = 0;
};

// The answer's data bytes (what follows the byte count) for a station's log-on state.
std::string logonAnswerData(const LogonState& state);

}  // namespace rtusim

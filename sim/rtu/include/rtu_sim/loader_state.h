// The loader and the application program of a simulated RTU: loader commands (function 0x16),
// program stop (0x16 command 0) and start (0x15) with the running coil 0x6E01. Kept per station
// (Station::state()); the program's run state lives in the station where the program answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rtusim {

constexpr std::uint16_t kProgramRunningCoil = 0x6E01;

struct LoaderState {
  bool osRunning = true;
  bool modulesRunning = true;
  // The state the loader reports (answer byte 3 of command 0xFF). Unset: 0x01 with the operating
  // system stopped, 0x02 with it running and the modules stopped, 0x04 with both running.
  std::optional<std::uint8_t> stateByte;
  std::array<std::uint8_t, 7> status{};  // answer bytes 4..10 of command 0xFF
  std::size_t statusLength = 8;          // data bytes of the 0xFF answer (shorter cuts it)
  // Answer data of command 9: the PC card's texts, each NUL-terminated.
  std::string card = std::string(
      "ZELK CARD\0SIM\0"
      "1.0\0",
      18);
  std::optional<std::uint8_t> terminalChannel;  // the channel command 5 handed to a terminal

  // Line bytes of commands 3 and 4: clock select, divisor, option byte, parity code.
  struct Line {
    std::uint8_t clock = 0, divisor = 0, option = 0, parity = 0;
  };
  std::map<std::uint8_t, Line> defaultLines;  // by channel (command 3)

  // Every loader request received: the bytes after the function code.
  std::vector<std::vector<std::uint8_t>> requests;
};

// The program as the loader station sees it.
struct ProgramConfig {
  std::optional<std::uint8_t> programStation;  // unset: the loader's own station
  bool startRuns = true;                       // false: the program never comes to run
  std::uint32_t startAfterMs = 0;              // the running bit is set this long after a start
  std::uint32_t stopAfter = 1;                 // stop requests until the program stops; 0 never
  // The line the program uses once started (baud rate, Win32 parity code); unset: unchanged.
  std::optional<std::pair<std::uint32_t, int>> programLine;

  std::uint32_t stopRequests = 0;  // since the program last stopped
  std::uint32_t starts = 0;
  std::optional<std::uint8_t> lastStartOption;
  std::optional<std::pair<std::uint32_t, int>> lineBeforeStart;
};

// The program's run state in the station where it answers.
struct ProgramRun {
  bool pending = false;
  std::uint32_t runAtTick = 0;
};

}  // namespace rtusim

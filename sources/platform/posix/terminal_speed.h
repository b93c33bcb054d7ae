// Line speeds given as a number of bits per second (Linux termios2 with BOTHER), for the speeds
// that have no Bnnn code in <termios.h> (14400, 28800, ...). Kept apart from the termios code:
// the kernel's <asm/termbits.h> and the C library's <termios.h> cannot be included together.
#pragma once

#include <cstdint>

namespace plat {
namespace detail {

// Sets the input and output speed of the terminal to baud, leaving every other setting. False
// with errno set when the system or the driver refuses it (or has no such request).
bool setTerminalSpeed(int fd, std::uint32_t baud);

// The terminal's output speed in bits per second. False with errno set when it cannot be read.
bool terminalSpeed(int fd, std::uint32_t* baud);

}  // namespace detail
}  // namespace plat

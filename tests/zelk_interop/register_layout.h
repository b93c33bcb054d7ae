// What the RTU's registers must hold for a value of each driver type under the [ZELK] settings,
// and what the host reads back from given registers, worked out here from the documented
// layouts (docs/zelk.md and the settings' descriptions) without the driver's conversion code.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace zelk_interop {

struct OrderSettings {
  const char* name;
  int floatMode;
  int longDataType;
  int sendBcdSwap;
  int stringReverse;
  int registerBitReverse;
  std::map<std::string, std::string> ini() const;
};
void PrintTo(const OrderSettings& s, std::ostream* os);

using Registers = std::vector<std::uint16_t>;
using HostBytes = std::vector<std::uint8_t>;

// Registers of each value, first register first.
Registers floatRegisters(float value, int floatMode);
Registers longRegisters(std::int32_t value, int longDataType);
Registers bcd16Register(std::uint16_t value, int sendBcdSwap);
Registers bcd32Registers(std::uint32_t value);
// The text with its NUL, padded with 0 to whole registers.
Registers textRegisters(const std::string& text, int stringReverse);

// The host's value buffer as it reads the registers.
HostBytes int16Host(const std::vector<std::int16_t>& values);
HostBytes floatHost(const std::vector<float>& values);
HostBytes int32Host(const std::vector<std::int32_t>& values);
HostBytes uint16Host(const std::vector<std::uint16_t>& values);
HostBytes uint32Host(const std::vector<std::uint32_t>& values);
// A BCD16 read takes each register's nibbles at face value (whatever SendBCDSwap says).
HostBytes bcd16Read(const Registers& registers);
// Text read: each register's two bytes, high first with StringReverse 1, exchanged with 0.
HostBytes textRead(const Registers& registers, int stringReverse);

// Register bit of element k of a register: k with RegisterBitReverse 1, else 15 - k.
int registerBit(int element, int registerBitReverse);
// Bits of registers as the host reads them: element 16 j + k is registerBit(k) of register j,
// element i in host byte i / 8, bit i % 8.
HostBytes bitsOfRegisters(const Registers& registers, int registerBitReverse);
// Bits (0 or 1 each) packed as the host holds them.
HostBytes packBits(const std::vector<std::uint8_t>& bits);

}  // namespace zelk_interop

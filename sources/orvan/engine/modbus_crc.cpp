// The Modbus CRC-16 of request and answer frames (the platform's table-driven one).
#include "engine/modbus_crc.h"

#include "platform/modbus_crc.h"

namespace orvan {

std::uint16_t ModbusCrc16(const std::uint8_t* bytes, std::size_t length) {
  return plat::modbusCrc16(bytes, length);
}

}  // namespace orvan

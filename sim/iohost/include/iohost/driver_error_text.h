// The texts of the driver's DriverError numbers, as the settings guide lists them.
#pragma once

#include <cstdint>
#include <string>

namespace iohost {

// The meaning of a DriverError number ("" for 0 and for numbers the driver does not give;
// 256 + n: the Modbus exception n; other numbers the driver passes on from the host's port).
std::string driverErrorText(std::int32_t error);
// "DriverError 24 (value type not supported (or a read of no register))", "DriverError 0".
std::string describeDriverError(std::int32_t error);

}  // namespace iohost

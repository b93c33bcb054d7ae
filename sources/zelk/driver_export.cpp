// The library's export table: `Driver`.
#include "driver_entry.h"
#include "zelk/driver.h"

extern "C" ZELK_EXPORT std::int32_t ZELK_CDECL Driver(zelk::CommandRecord* record) {
  return zelk::driverEntry(record);
}

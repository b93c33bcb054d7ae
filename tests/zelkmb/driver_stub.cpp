// A library that stands where the driver's module stands for the bridge's run-time binding: the
// four channel functions under their names (and, on Windows, their ordinals 3 to 6), each leaving
// a mark of its own so that a test sees which one it reached.
#include <cstdint>

#include "orvan.h"

extern "C" {

OrvanBool ORVAN_API ctZELKReadComm(ComHandle, void*, std::uint32_t, std::uint32_t* done,
                                   OrvanOverlapped*) {
  *done = 0x51;
  return 1;
}

OrvanBool ORVAN_API ctZELKWriteComm(ComHandle, const void*, std::uint32_t, std::uint32_t* done,
                                    OrvanOverlapped*) {
  *done = 0x52;
  return 1;
}

OrvanBool ORVAN_API ctZELKPurgeComm(ComHandle channel, std::uint32_t) {
  return static_cast<OrvanBool>(channel + 0x53);
}

OrvanBool ORVAN_API ctZELKCommGetStatus(ComHandle, std::uint32_t*) {
  return 0x54;
}
}

// The simulator's line session behind an in-process port.
#include "iohost/rtu_sim_peer.h"

namespace iohost {

void RtuSimPeer::feed(const std::uint8_t* bytes, std::size_t size) {
  session_.feed(bytes, size);
}

std::vector<std::uint8_t> RtuSimPeer::collect(std::size_t max) {
  return session_.collect(max);
}

bool RtuSimPeer::nextDue(std::uint32_t* dueTick) {
  return session_.nextDue(dueTick);
}

void RtuSimPeer::purge() {
  session_.purgeArrived();
}

}  // namespace iohost

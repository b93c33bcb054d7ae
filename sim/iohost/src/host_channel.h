// A channel as the host keeps it: the memory it lent the driver and the port it opened.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "iohost/host.h"
#include "iohost/request.h"

namespace iohost {

struct Host::Channel {
  int number = -1;
  std::string portName;
  // The PortState area (portStateSize bytes, cleared, aligned for its pointers) and the unit table.
  std::unique_ptr<std::uint64_t[]> portState;
  std::size_t portStateSize = 0;
  std::unique_ptr<std::uint8_t[]> unitTable;
  int unitCapacity = 0;
  std::size_t unitRecordSize = 0;
  std::shared_ptr<Request> openRecord;
};
// Closed channels keep their memory until the host ends (Host::retired_): a timer or a
// notification that was already on its way may still look at it.

}  // namespace iohost

// The host's service entry (command 0 hands it to the driver): timers and time.
#include <cstdarg>
#include <string>

#include "host_parts.h"
#include "platform/clock.h"

namespace iohost {

// Runs one numbered service for the driver against the current Host: the switch picks the timer
// table or the tick clock, and each case takes its own arguments from the variable list. The
// argument types and their order must match what the driver passes for that number, since the list
// carries no type information.
std::int32_t ZELK_CDECL hostServiceEntry(std::int32_t service, ...) {
  Host* host = Host::current();
  // Without a host there is nowhere to report a fault, so the answer alone tells: 0 for the two
  // time services, -1 for the rest.
  if (host == nullptr)
    return service == zelk::kServiceTime || service == zelk::kServiceElapsed ? 0 : -1;
  TimerTable& timers = host->parts().timers;
  std::va_list args;
  va_start(args, service);
  std::int32_t result = 0;
  switch (service) {
    case zelk::kServiceCreateTimer: {
      // A 16-bit argument is promoted to int in a variable list, so it is read as int and narrowed
      // afterwards.
      int channel = va_arg(args, int);
      zelk::ChannelFunction f = va_arg(args, zelk::ChannelFunction);
      result = timers.create(static_cast<std::int16_t>(channel), f);
      break;
    }
    case zelk::kServiceArmTimer: {
      int handle = va_arg(args, int);
      int duration = va_arg(args, int);
      timers.arm(static_cast<std::int16_t>(handle), duration);
      break;
    }
    case zelk::kServiceDisarmTimer:
      timers.disarm(static_cast<std::int16_t>(va_arg(args, int)));
      break;
    case zelk::kServiceDeleteTimer:
      timers.remove(static_cast<std::int16_t>(va_arg(args, int)));
      break;
    case zelk::kServiceTime:
      // Milliseconds of the host's clock.
      result = static_cast<std::int32_t>(plat::tickCount());
      break;
    case zelk::kServiceElapsed: {
      // Has to be taken from the list even though unused, or the next va_arg would return it as
      // the start time.
      va_arg(args, int);  // always 0
      std::int32_t then = va_arg(args, std::int32_t);
      // Milliseconds since the time the driver took with service 4.
      result = static_cast<std::int32_t>(plat::tickCount() - static_cast<std::uint32_t>(then));
      break;
    }
    default:
      result = -1;
      break;
  }
  va_end(args);
  if (service < zelk::kServiceCreateTimer || service > zelk::kServiceElapsed) {
    host->noteFault("host service " + std::to_string(service) + " does not exist");
  }
  return result;
}

}  // namespace iohost

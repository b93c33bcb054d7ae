// The components of a Host, shared by its source files.
#pragma once

#include "event_scheduler.h"
#include "iohost/host.h"
#include "port_table.h"
#include "receive_notifier.h"
#include "record_queues.h"
#include "timer_table.h"

namespace iohost {

struct Host::Parts {
  Parts(plat::Clock& clock, bool realTime, const std::function<void(const std::string&)>& fault,
        const ReceiveNotifier::Deliver& deliver)
      : scheduler(clock),
        timers(scheduler, fault),
        queues(fault),
        notifier(deliver),
        ports(scheduler, notifier, fault, realTime) {}
  EventScheduler scheduler;
  TimerTable timers;
  RecordQueues queues;
  ReceiveNotifier notifier;
  PortTable ports;
};

// The host functions handed to the driver (host_services.cpp, region_functions.cpp).
std::int32_t ZELK_CDECL hostServiceEntry(std::int32_t service, ...);
const zelk::ctregion::Api& regionFunctions();
// Binds the host functions into the CTRegion module (nullptr: unbinds).
void bindRegion(const zelk::ctregion::Api* api);
// The callbacks a Host puts into records (host_capture.cpp).
void ZELK_CDECL hostCompletion(zelk::CommandRecord* record);
void ZELK_CDECL hostTrace(const char* title, const std::uint8_t* bytes, std::int16_t length);
void ZELK_CDECL hostReport(zelk::CommandRecord* record);

}  // namespace iohost

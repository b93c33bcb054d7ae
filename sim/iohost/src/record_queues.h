// The host's record queues: the queue objects inside PortState, linked through the host's part
// of each CommandRecord.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "zelk/host_interface.h"

namespace iohost {

// A record in a queue has hostLink[0] = next record, hostLink[1] = previous record and
// hostLink[2] = its queue object; a record in no queue has all three empty. One lock serves
// every queue of the process, so the operations are atomic towards each other.
class RecordQueues {
 public:
  using FaultSink = std::function<void(const std::string&)>;
  explicit RecordQueues(FaultSink fault) : fault_(std::move(fault)) {}

  void append(zelk::HostQueue* queue, zelk::CommandRecord* record);
  zelk::CommandRecord* takeHead(zelk::HostQueue* queue);
  bool remove(zelk::HostQueue* queue, zelk::CommandRecord* record);
  bool notEmpty(zelk::HostQueue* queue);
  zelk::CommandRecord* head(zelk::HostQueue* queue);
  zelk::CommandRecord* next(zelk::CommandRecord* record);

  // The queue object a record is linked into, or nullptr.
  zelk::HostQueue* queueOf(const zelk::CommandRecord* record);
  // Clears the host's links of a record that is in no queue (a new or reused record).
  static void clearLinks(zelk::CommandRecord* record);

 private:
  void unlink(zelk::HostQueue* queue, zelk::CommandRecord* record);
  FaultSink fault_;
  std::mutex mutex_;
};

}  // namespace iohost

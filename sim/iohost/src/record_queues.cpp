// Doubly linked record queues in the host's part of each CommandRecord.
#include "record_queues.h"

namespace iohost {
namespace {

// Keeps doubly linked queues without allocating: the links and the owning queue live in three
// untyped slots of each record, and the small accessors here view those slots and the queue's ends
// as record pointers. append() links at the tail, while takeHead() and remove() both go through
// unlink(), which empties the slots again. The owner slot decides whether a record counts as
// queued, so a record's slots must be empty before its first append().
zelk::CommandRecord*& nextOf(zelk::CommandRecord* r) {
  return reinterpret_cast<zelk::CommandRecord*&>(r->hostLink[0]);
}
zelk::CommandRecord*& prevOf(zelk::CommandRecord* r) {
  return reinterpret_cast<zelk::CommandRecord*&>(r->hostLink[1]);
}
zelk::HostQueue* ownerOf(const zelk::CommandRecord* r) {
  return static_cast<zelk::HostQueue*>(r->hostLink[2]);
}
zelk::CommandRecord*& headOf(zelk::HostQueue* q) {
  return reinterpret_cast<zelk::CommandRecord*&>(q->head);
}
zelk::CommandRecord*& tailOf(zelk::HostQueue* q) {
  return reinterpret_cast<zelk::CommandRecord*&>(q->tail);
}

}  // namespace

void RecordQueues::clearLinks(zelk::CommandRecord* record) {
  record->hostLink[0] = record->hostLink[1] = record->hostLink[2] = nullptr;
}

void RecordQueues::append(zelk::HostQueue* queue, zelk::CommandRecord* record) {
  if (queue == nullptr || record == nullptr) {
    fault_("queue append with no queue or no record");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A non-null owner means the record is linked somewhere, and relinking it would break that
  // queue's chain. The fault sink runs with mutex_ held here, so it must not call back into these
  // queues.
  if (ownerOf(record) != nullptr) {
    fault_("queue append of a record that is already queued (ignored)");
    return;
  }
  nextOf(record) = nullptr;
  prevOf(record) = tailOf(queue);
  record->hostLink[2] = queue;
  if (tailOf(queue) != nullptr) {
    nextOf(tailOf(queue)) = record;
  } else {
    headOf(queue) = record;
  }
  tailOf(queue) = record;
  ++queue->count;
}

zelk::CommandRecord* RecordQueues::takeHead(zelk::HostQueue* queue) {
  if (queue == nullptr) {
    fault_("queue take with no queue");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  zelk::CommandRecord* record = headOf(queue);
  if (record != nullptr) unlink(queue, record);
  return record;
}

bool RecordQueues::remove(zelk::HostQueue* queue, zelk::CommandRecord* record) {
  if (queue == nullptr || record == nullptr) {
    fault_("queue remove with no queue or no record");
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Covers a record in no queue as well as one in another queue; neither is reported as a fault.
  if (ownerOf(record) != queue) return false;
  unlink(queue, record);
  return true;
}

bool RecordQueues::notEmpty(zelk::HostQueue* queue) {
  if (queue == nullptr) {
    fault_("queue test with no queue");
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return headOf(queue) != nullptr;
}

zelk::CommandRecord* RecordQueues::head(zelk::HostQueue* queue) {
  if (queue == nullptr) {
    fault_("queue head with no queue");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return headOf(queue);
}

zelk::CommandRecord* RecordQueues::next(zelk::CommandRecord* record) {
  if (record == nullptr) {
    fault_("queue next with no record");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A record that has been unlinked gives nullptr, the same answer as the last record of a queue,
  // so a walk ends there.
  return ownerOf(record) != nullptr ? nextOf(record) : nullptr;
}

zelk::HostQueue* RecordQueues::queueOf(const zelk::CommandRecord* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ownerOf(record);
}

// The caller holds mutex_ and has made sure that the record is in this queue. Taking B out of A,
// B, C sets A's next to C and C's previous to A; a missing neighbour means the queue's head or
// tail moves instead.
void RecordQueues::unlink(zelk::HostQueue* queue, zelk::CommandRecord* record) {
  zelk::CommandRecord* next = nextOf(record);
  zelk::CommandRecord* prev = prevOf(record);
  if (prev != nullptr) {
    nextOf(prev) = next;
  } else {
    headOf(queue) = next;
  }
  if (next != nullptr) {
    prevOf(next) = prev;
  } else {
    tailOf(queue) = prev;
  }
  if (queue->count > 0) --queue->count;
  // Comes last, since it wipes the links read above; the record can then be appended again.
  clearLinks(record);
}

}  // namespace iohost

// The host's ports and the port functions of the host interface.
#include "port_table.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace iohost {
namespace {

// Keeps the configured ports by name and the open ones by handle, and moves bytes between them and
// the driver. Input arrives from an in-process peer through scheduled polls, from a device through
// pollDevices() or a reader thread, or from inject(); arriveLocked() buffers it, a notification is
// posted, and the driver fetches it with read(). mutex_ guards both maps and the state of the
// ports; methods ending in Locked, and the two find functions, expect the caller to hold it.
constexpr std::size_t kMaxOpenPorts = 256;
// Bounds the reader's wait for a first byte, and so how soon it sees its stop flag; it is also the
// pause after a failed read.
constexpr std::uint32_t kReaderWaitMs = 50;

}  // namespace

PortTable::PortTable(EventScheduler& scheduler, ReceiveNotifier& notifier, FaultSink fault,
                     bool realTime)
    : scheduler_(scheduler), notifier_(notifier), fault_(std::move(fault)), realTime_(realTime) {}

PortTable::~PortTable() {
  closeAll();
}

// Clearing the device path turns a name configured as serial into an in-process one. Ports already
// open keep the copy of the configuration they took in open().
void PortTable::addInProcess(const std::string& name, std::shared_ptr<InProcessPeer> peer,
                             const InProcessOptions& options) {
  std::lock_guard<std::mutex> lock(mutex_);
  Config& c = configs_[name];
  c.peer = std::move(peer);
  c.options = options;
  c.devicePath.clear();
}

void PortTable::addSerial(const std::string& name, const std::string& devicePath,
                          const SerialSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  Config& c = configs_[name];
  // open() prefers a peer over a device, so a peer left from an earlier configuration would hide
  // the device path.
  c.peer.reset();
  c.devicePath = devicePath;
  c.settings = settings;
}

// The shared pointer returned keeps the port alive for its user even if close() removes it from
// open_ meanwhile.
std::shared_ptr<PortTable::Port> PortTable::find(std::int16_t handle) {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second;
}

// At most one open port can match, as open() refuses a name that is in use.
std::shared_ptr<PortTable::Port> PortTable::findByName(const std::string& name) {
  for (auto& entry : open_) {
    if (entry.second->name == name) return entry.second;
  }
  return nullptr;
}

// Checks the name, builds the port, opens its device if it has no peer, and only then assigns a
// handle. A failure before that point leaves open_, lastHandle_ and *handle unchanged. The lookup
// and the insertion share one lock, so two threads cannot open the same name together.
std::int16_t PortTable::open(const char* name, std::int16_t* handle) {
  if (handle == nullptr) {
    fault_("port open with no handle variable");
    return portcode::kBadParameter;
  }
  if (name == nullptr) return portcode::kBadName;
  // The name is a NUL-terminated text inside the open block; never read past that array.
  std::size_t length = 0;
  while (length < zelk::kPortNameSize && name[length] != '\0') ++length;
  if (length == 0 || length == zelk::kPortNameSize) return portcode::kBadName;
  std::string portName(name, length);

  std::shared_ptr<Port> port;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_.size() >= kMaxOpenPorts) return portcode::kTooManyOpen;
    if (findByName(portName) != nullptr) return portcode::kInUse;
    port = std::make_shared<Port>();
    port->name = portName;
    auto c = configs_.find(portName);
    if (c != configs_.end()) {
      port->config = c->second;
    } else {
      port->config.devicePath = portName;  // an unconfigured name is a device path
    }
    if (!port->config.peer) {
      std::int16_t code = portcode::kOk;
      port->device = openLineDevice(port->config.devicePath, port->config.settings, &code);
      if (!port->device) return code;
    }
    // Handles run from 1 to 32767 and then start again at 1, skipping those in use, so a closed
    // handle is not reused at once. The loop ends because kMaxOpenPorts is far below the number of
    // handles.
    std::int16_t h = lastHandle_;
    do {
      h = h >= 32767 ? 1 : static_cast<std::int16_t>(h + 1);
    } while (open_.count(h) != 0);
    lastHandle_ = h;
    port->handle = h;
    open_[h] = port;
    *handle = h;
  }
  // Without real time, a device is read by pollDevices() instead. The thread holds its own
  // reference to the port, which therefore outlives its entry in open_.
  if (realTime_ && port->device) {
    port->reader = std::thread([this, port] { readerMain(port); });
  }
  return portcode::kOk;
}

// A null function removes the registration, and mode is then not checked; a registration is
// accepted with mode 1 alone.
std::int16_t PortTable::notify(std::int16_t handle, zelk::ChannelFunction f, std::int16_t channel,
                               std::int16_t mode) {
  bool owed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Port> port = find(handle);
    if (!port) {
      fault_("notify registration on unknown port handle " + std::to_string(handle));
      return portcode::kBadHandle;
    }
    if (f != nullptr && mode != 1) return portcode::kBadParameter;
    port->notifyFunction = f;
    port->notifyChannel = f != nullptr ? channel : -1;
    owed = f != nullptr && !port->input.empty();
  }
  // Posted after the lock is released, because a delivery reaches receiver(), which locks mutex_
  // itself.
  if (owed) notifier_.post(handle);  // bytes that came before the registration are not stranded
  return portcode::kOk;
}

// Drops the buffered input and passes the purge on to the peer or the device.
std::int16_t PortTable::purge(std::int16_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Port> port = find(handle);
  if (!port) {
    fault_("purge of unknown port handle " + std::to_string(handle));
    return portcode::kBadHandle;
  }
  port->input.clear();
  ++port->counters.purges;
  if (port->config.peer) {
    port->config.peer->purge();
    // The old poll has to go first: schedulePeerPollLocked() keeps an earlier one, which could
    // belong to an answer just purged.
    if (port->peerPollScheduled) scheduler_.cancel(port->peerPollKey);
    port->peerPollScheduled = false;
    schedulePeerPollLocked(port);  // answers the peer has still to send
  }
  // The failure is not returned here; the flag makes the next read() report it.
  if (port->device && !port->device->purge()) port->deviceFailed = true;
  return portcode::kOk;
}

// *count holds the wanted size on entry and the delivered size on return. It is zeroed early, so
// each failure after that reports no bytes.
std::int16_t PortTable::read(std::int16_t handle, std::uint8_t* buffer, std::int16_t* count) {
  if (count == nullptr) {
    fault_("port read with no count variable");
    return portcode::kBadParameter;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Port> port = find(handle);
  std::int16_t wanted = *count;
  *count = 0;
  if (!port) {
    fault_("read of unknown port handle " + std::to_string(handle));
    return portcode::kBadHandle;
  }
  ++port->counters.reads;
  // Failures set by failReads() come first, one per call, then a device failure, which is reported
  // once. Both leave the buffered bytes in place for a later read.
  if (port->failTimes > 0) {
    --port->failTimes;
    return port->failCode;
  }
  if (port->deviceFailed) {
    port->deviceFailed = false;
    return portcode::kLineError;
  }
  if (wanted <= 0) return portcode::kOk;
  if (buffer == nullptr) {
    fault_("port read with no buffer");
    return portcode::kBadParameter;
  }
  // With 10 wanted and 4 buffered, 4 bytes are copied and the result is kOk; a further read of the
  // empty buffer gives kNoData. As n never exceeds the wanted count, it fits the 16-bit *count.
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), port->input.size());
  std::copy(port->input.begin(), port->input.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  port->input.erase(port->input.begin(), port->input.begin() + static_cast<std::ptrdiff_t>(n));
  port->counters.bytesRead += n;
  *count = static_cast<std::int16_t>(n);
  return n > 0 ? portcode::kOk : portcode::kNoData;
}

// Returns the number of bytes taken, and 0 for an unknown handle, a missing buffer or a length
// that is not positive.
std::int16_t PortTable::write(std::int16_t handle, const std::uint8_t* bytes, std::int16_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Port> port = find(handle);
  if (!port) {
    fault_("write to unknown port handle " + std::to_string(handle));
    return 0;
  }
  if (length <= 0) return 0;
  if (bytes == nullptr) {
    fault_("port write with no bytes");
    return 0;
  }
  std::size_t size = static_cast<std::size_t>(length);
  ++port->counters.writes;
  // Logged before sending, so written() shows the whole block even when the device takes only part
  // of it. The oldest block is dropped beyond the limit.
  port->writes.emplace_back(bytes, bytes + size);
  if (port->writes.size() > kWriteLogLimit) port->writes.pop_front();
  // A peer counts as taking the whole block; only a device can change this number.
  std::uint32_t taken = static_cast<std::uint32_t>(size);
  if (port->config.peer) {
    port->config.peer->feed(bytes, size);
    // Feeding comes first, since the bytes may have given the peer an answer whose due time is
    // needed here.
    schedulePeerPollLocked(port);
  } else if (port->device) {
    taken = port->device->write(bytes, static_cast<std::uint32_t>(size));
  }
  port->counters.bytesWritten += taken;
  return static_cast<std::int16_t>(taken);
}

// Unknown handles are ignored, so closing twice does no harm.
void PortTable::close(std::int16_t handle) {
  std::shared_ptr<Port> port;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    port = find(handle);
    if (!port) return;
    // Once the port is out of open_, a poll or injection still to run finds that it is closed and
    // drops its bytes.
    open_.erase(handle);
    if (port->peerPollScheduled) scheduler_.cancel(port->peerPollKey);
    port->peerPollScheduled = false;
  }
  // Joined outside the lock: the reader takes mutex_ to store its bytes, and would otherwise wait
  // for this thread while this thread waits for it.
  stopReader(*port);
}

void PortTable::closeAll() {
  std::vector<std::int16_t> handles;
  {
    // The handles are copied first because close() locks mutex_ itself and erases from the map
    // being walked.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : open_) handles.push_back(entry.first);
  }
  for (std::int16_t h : handles) close(h);
}

// Returns -1 when the name is not open, which no real handle can equal.
std::int16_t PortTable::handleOf(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Port> port = findByName(name);
  return port ? port->handle : static_cast<std::int16_t>(-1);
}

// Copies the registration under the lock so that the caller can run the function without it; the
// driver may then call read() from inside. Returns false, with the outputs untouched, when the
// handle is not open.
bool PortTable::receiver(std::int16_t handle, zelk::ChannelFunction* f, std::int16_t* channel,
                         std::int16_t* pollChannel) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Port> port = find(handle);
  if (!port) return false;
  *f = port->notifyFunction;
  *channel = port->notifyChannel;
  *pollChannel = port->pollChannel;
  return true;
}

// Host::deliverNotification uses this channel when no notify function is registered.
void PortTable::setPollChannel(std::int16_t handle, std::int16_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::shared_ptr<Port> port = find(handle)) port->pollChannel = channel;
}

// Returns whether at least one byte was stored, which decides whether a notification is posted.
// With room for 10 bytes, an arrival of 25 stores the first 10 and counts 15 as dropped.
bool PortTable::arriveLocked(Port& port, const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return false;
  ++port.counters.arrivals;
  port.counters.bytesArrived += size;
  // The inner minimum keeps the unsigned subtraction from wrapping below zero.
  std::size_t room = kInputLimit - std::min(kInputLimit, port.input.size());
  std::size_t kept = std::min(room, size);
  port.counters.bytesDropped += size - kept;  // a full buffer loses the newest bytes
  port.input.insert(port.input.end(), bytes, bytes + kept);
  return kept > 0;
}

// Plans one peerArrival() for the time the peer's next bytes are due; does nothing when the peer
// has none to come.
void PortTable::schedulePeerPollLocked(const std::shared_ptr<Port>& port) {
  std::uint32_t dueTick = 0;
  if (!port->config.peer || !port->config.peer->nextDue(&dueTick)) return;
  std::uint64_t now = scheduler_.now();
  // The signed difference of 32-bit ticks stays right across their wrap: due at 16 with the clock
  // at 4294967280 gives 32 ms ahead. A time already past gives a negative number and is taken as
  // now.
  std::int32_t ahead = static_cast<std::int32_t>(dueTick - plat::tickCount());
  std::uint64_t due = now + static_cast<std::uint64_t>(ahead > 0 ? ahead : 0);
  if (port->peerPollScheduled) {
    // The first part of the key is the due time. A poll planned no later than this one is kept, as
    // it plans the next when it runs; a later one is replaced.
    if (port->peerPollKey.first <= due) return;
    scheduler_.cancel(port->peerPollKey);
  }
  // A weak reference lets a closed port be freed while its event is still in the scheduler.
  std::weak_ptr<Port> weak = port;
  port->peerPollScheduled = true;
  port->peerPollKey = scheduler_.schedule(due, [this, weak] {
    if (std::shared_ptr<Port> p = weak.lock()) peerArrival(p);
  });
}

void PortTable::peerArrival(const std::shared_ptr<Port>& port) {
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared first, because this event has now run and its key must not hold back or be cancelled
    // by the next planning.
    port->peerPollScheduled = false;
    // Compares the port itself, not just the handle, since the number may have been given to
    // another port after a close.
    if (find(port->handle) != port) return;  // closed meanwhile
    std::size_t piece = port->config.options.pieceSize;
    // A piece size of 0 means no splitting: whatever the peer has ready is taken at once.
    std::vector<std::uint8_t> bytes = port->config.peer->collect(piece == 0 ? SIZE_MAX : piece);
    kept = arriveLocked(*port, bytes.data(), bytes.size());
    std::uint32_t dueTick = 0;
    if (piece != 0 && !bytes.empty() && port->config.peer->nextDue(&dueTick)) {
      // The rest of the answer comes as further pieces, pieceGapMs apart.
      std::weak_ptr<Port> weak = port;
      std::int32_t ahead = static_cast<std::int32_t>(dueTick - plat::tickCount());
      // The later of the two times wins: with a gap of 5 ms, bytes due now come in 5 ms and bytes
      // due in 20 ms come in 20 ms.
      std::uint64_t due = scheduler_.now() + std::max<std::uint64_t>(
                                                 port->config.options.pieceGapMs,
                                                 static_cast<std::uint64_t>(ahead > 0 ? ahead : 0));
      port->peerPollScheduled = true;
      port->peerPollKey = scheduler_.schedule(due, [this, weak] {
        if (std::shared_ptr<Port> p = weak.lock()) peerArrival(p);
      });
    } else {
      schedulePeerPollLocked(port);
    }
  }
  if (kept) notifier_.post(port->handle);
}

// The port is looked up at the time of the call, so it must be open already. If it is closed
// before the delay ends, the bytes are dropped, even when the same name has been opened again.
void PortTable::inject(const std::string& name, std::vector<std::uint8_t> bytes,
                       std::uint32_t delayMs) {
  std::shared_ptr<Port> port;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    port = findByName(name);
  }
  if (!port) {
    fault_("bytes injected into port " + name + ", which is not open");
    return;
  }
  std::weak_ptr<Port> weak = port;
  scheduler_.schedule(scheduler_.now() + delayMs, [this, weak, bytes] {
    std::shared_ptr<Port> p = weak.lock();
    if (!p) return;
    bool kept = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (find(p->handle) != p) return;
      kept = arriveLocked(*p, bytes.data(), bytes.size());
    }
    if (kept) notifier_.post(p->handle);
  });
}

// Replaces an earlier setting; a count of 0 ends it.
void PortTable::failReads(const std::string& name, std::int16_t code, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::shared_ptr<Port> port = findByName(name)) {
    port->failCode = code;
    port->failTimes = times;
  } else {
    fault_("read failure set on port " + name + ", which is not open");
  }
}

// Returns a copy, oldest block first. The log belongs to the open port, so the result is empty
// once the port is closed.
std::vector<std::vector<std::uint8_t>> PortTable::written(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Port> port = findByName(name);
  if (!port) return {};
  return std::vector<std::vector<std::uint8_t>>(port->writes.begin(), port->writes.end());
}

void PortTable::clearWritten(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::shared_ptr<Port> port = findByName(name)) port->writes.clear();
}

std::size_t PortTable::buffered(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Port> port = findByName(name);
  return port ? port->input.size() : 0;
}

PortCounters PortTable::counters(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Port> port = findByName(name);
  return port ? port->counters : PortCounters();
}

// Reads without waiting, so that a pass over the devices does not hold up the caller's time.
void PortTable::pollDevices() {
  std::vector<std::shared_ptr<Port>> devices;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : open_) {
      if (entry.second->device) devices.push_back(entry.second);
    }
  }
  // The devices are read outside the lock; the collected references keep the ports alive if one is
  // closed meanwhile.
  for (const std::shared_ptr<Port>& port : devices) {
    std::vector<std::uint8_t> bytes;
    bool ok = port->device->read(&bytes, 0);
    bool kept = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ok) port->deviceFailed = true;
      kept = arriveLocked(*port, bytes.data(), bytes.size());
    }
    // A failure is posted even without bytes, so that the driver reads the port and receives
    // kLineError.
    if (kept || !ok) notifier_.post(port->handle);
  }
}

void PortTable::readerMain(std::shared_ptr<Port> port) {
  while (!port->stopReader.load()) {
    std::vector<std::uint8_t> bytes;
    // Waits without holding mutex_, so other threads can use the table meanwhile.
    bool ok = port->device->read(&bytes, kReaderWaitMs);
    bool kept = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ok) port->deviceFailed = true;
      kept = arriveLocked(*port, bytes.data(), bytes.size());
    }
    if (kept) notifier_.post(port->handle);
    if (!ok) plat::sleepMs(kReaderWaitMs);  // a failing device is not polled in a tight loop
  }
}

// Sets the flag before joining; the thread sees it after its current read and any pause. A port
// without a reader is not joinable and returns at once.
void PortTable::stopReader(Port& port) {
  port.stopReader.store(true);
  if (port.reader.joinable()) port.reader.join();
}

}  // namespace iohost

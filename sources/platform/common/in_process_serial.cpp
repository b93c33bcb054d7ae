// Serial ports served in process (InProcessSerialPort), reached through ordinary seam handles.
#include <map>
#include <mutex>

#include "internal.h"
#include "platform/last_error.h"
#include "platform/process_seam.h"

namespace plat {
namespace detail {
namespace {

// Ports sit by name in one mutex-guarded map, and opening a name wraps its port in a new device
// object that goes into the handle table. Reads and writes then run from readDevice or writeDevice
// through that device to the port, and a successful transfer completes the overlapped record
// before the call returns. Each open keeps its own Dcb and timeouts, while the port behind them is
// shared. Unregistering drops only the map's reference, so handles already open keep their port
// alive.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<InProcessSerialPort>> ports;
};

Registry& registry() {
  // Allocated once and never destroyed, so the map stays usable while static objects are torn down
  // at exit.
  static Registry* instance = new Registry;
  return *instance;
}

class InProcessDevice : public SerialDevice {
 public:
  explicit InProcessDevice(std::shared_ptr<InProcessSerialPort> port) : port_(std::move(port)) {}

  bool getState(Dcb* dcb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *dcb = dcb_;
    return true;
  }
  bool setState(const Dcb& dcb) override {
    // The port is asked first: a refused Dcb leaves the stored one unchanged, so getState keeps
    // returning the last accepted settings.
    if (!port_->setState(dcb)) {
      setLastError(kErrorInvalidParameter);
      return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    dcb_ = dcb;
    return true;
  }
  bool purge(std::uint32_t flags) override {
    port_->purge(flags);
    return true;
  }
  bool read(void* buffer, std::uint32_t count, std::uint32_t* done) override {
    // The port's own count is capped at the request: for count 8 and a reported 10, *done becomes
    // 8, so callers never look past their buffer.
    std::uint32_t got = port_->read(buffer, count, timeouts());
    *done = got > count ? count : got;
    return true;
  }
  bool write(const void* buffer, std::uint32_t count, std::uint32_t* done) override {
    std::uint32_t put = port_->write(buffer, count);
    *done = put > count ? count : put;
    return true;
  }
  bool modemStatus(std::uint32_t* status) override {
    *status = port_->modemStatus();
    return true;
  }

 private:
  std::shared_ptr<InProcessSerialPort> port_;
  // Guards dcb_ only; the timeouts have a separate mutex in the base class, which timeouts()
  // takes.
  std::mutex mutex_;
  Dcb dcb_;
};

}  // namespace

bool SerialDevice::getTimeouts(CommTimeouts* t) {
  std::lock_guard<std::mutex> lock(mutex_);
  *t = timeouts_;
  return true;
}

bool SerialDevice::setTimeouts(const CommTimeouts& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeouts_ = t;
  return true;
}

std::shared_ptr<InProcessSerialPort> findInProcessSerialPort(const std::string& name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.ports.find(name);
  return it == r.ports.end() ? nullptr : it->second;
}

// A port registered in this copy of the seam, else one the program registered when it shares its
// seam.
Handle openInProcessSerial(const std::string& name) {
  std::shared_ptr<InProcessSerialPort> port = findInProcessSerialPort(name);
  const ProcessSeam* program = sharedProcessSeam();
  if (port == nullptr && program != nullptr) program->findInProcessSerialPort(name.c_str(), &port);
  if (port == nullptr) return kInvalidHandle;
  return addHandle(std::make_shared<InProcessDevice>(std::move(port)));
}

void completeOverlapped(Overlapped* ov, std::uint32_t done) {
  if (ov == nullptr) return;
  ov->internal = 0;
  ov->internalHigh = done;
  // Signalled last, so that a waiter woken by the event finds the status and count already filled
  // in.
  if (ov->hEvent != nullptr) setEvent(eventHandle(ov->hEvent));
}

namespace {

// What ReadFile / WriteFile report of a transfer of n bytes through a device.
bool transferred(bool ok, std::uint32_t n, std::uint32_t* done, Overlapped* ov) {
  // The count is stored even after a failure, whereas the overlapped record and its event are then
  // left untouched.
  if (done != nullptr) *done = n;
  if (ok) completeOverlapped(ov, n);
  return ok;
}

}  // namespace

bool readDevice(SerialDevice& d, void* buffer, std::uint32_t count, std::uint32_t* done,
                Overlapped* ov) {
  std::uint32_t n = 0;
  const bool ok = d.read(buffer, count, &n);
  return transferred(ok, n, done, ov);
}

bool writeDevice(SerialDevice& d, const void* buffer, std::uint32_t count, std::uint32_t* done,
                 Overlapped* ov) {
  std::uint32_t n = 0;
  const bool ok = d.write(buffer, count, &n);
  return transferred(ok, n, done, ov);
}

}  // namespace detail

void registerInProcessSerialPort(const std::string& name,
                                 std::shared_ptr<InProcessSerialPort> port) {
  detail::Registry& r = detail::registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Registering a name again replaces the port for later opens only.
  r.ports[name] = std::move(port);
}

void unregisterInProcessSerialPort(const std::string& name) {
  detail::Registry& r = detail::registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.ports.erase(name);
}

}  // namespace plat

// EmulatedPort: a serial port in process (plat::FakeSerialPort) with the model behind it.
#include "rtu_sim/emulated_port.h"

#include <algorithm>

namespace rtusim {

std::shared_ptr<EmulatedPort> EmulatedPort::install(const std::string& name, RtuModel& model) {
  auto port = std::make_shared<EmulatedPort>(model);
  plat::registerFakeSerialPort(name, port);
  return port;
}

bool EmulatedPort::setState(const plat::Dcb& dcb) {
  // What a serial driver refuses: an unknown parity code or character size.
  if (dcb.parity > plat::kSpaceParity || dcb.byteSize < 5 || dcb.byteSize > 8 ||
      dcb.baudRate == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  dcb_ = dcb;
  session_.setLineSettings(dcb.baudRate, dcb.parity);
  return true;
}

plat::Dcb EmulatedPort::lastState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dcb_;
}

std::uint32_t EmulatedPort::read(void* buffer, std::uint32_t count, const plat::CommTimeouts& t) {
  // The total time-out bounds the read; without any time-out a read waits for the asked bytes,
  // which an emulated line can only give at once or never: it then waits one second.
  std::uint32_t total = t.readTotalTimeoutConstant + t.readTotalTimeoutMultiplier * count;
  if (total == 0) total = t.readIntervalTimeout ? t.readIntervalTimeout : 1000;
  std::vector<std::uint8_t> bytes = session_.collectWithin(count, total);
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(buffer));
  return static_cast<std::uint32_t>(bytes.size());
}

std::uint32_t EmulatedPort::write(const void* buffer, std::uint32_t count) {
  ++writes_;
  session_.feed(static_cast<const std::uint8_t*>(buffer), count);
  return count;
}

void EmulatedPort::purge(std::uint32_t flags) {
  if (flags & plat::kPurgeRxClear) session_.purge();
}

std::uint32_t EmulatedPort::modemStatus() {
  std::uint32_t status = plat::kMsCtsOn | plat::kMsDsrOn;
  if (session_.model().carrier()) status |= plat::kMsRlsdOn;
  return status;
}

}  // namespace rtusim

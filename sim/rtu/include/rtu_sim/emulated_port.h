// A serial port emulated in process (plat::FakeSerialPort) with the model behind it: the library
// opens it by name as if it were a COM port, the RTU sees the speed and parity it was given, and
// read time-outs run on the injectable clock.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/serial.h"
#include "platform/testing/fake_serial_port.h"
#include "rtu_sim/sessions.h"

namespace rtusim {

class EmulatedPort : public plat::FakeSerialPort {
 public:
  explicit EmulatedPort(RtuModel& model) : session_(model, "port") {}
  // Registers a port under name; openSerial(name) then reaches it.
  static std::shared_ptr<EmulatedPort> install(const std::string& name, RtuModel& model);

  bool setState(const plat::Dcb& dcb) override;
  std::uint32_t read(void* buffer, std::uint32_t count, const plat::CommTimeouts& t) override;
  std::uint32_t write(const void* buffer, std::uint32_t count) override;
  void purge(std::uint32_t flags) override;
  std::uint32_t modemStatus() override;

  RtuLineSession& session() { return session_; }
  plat::Dcb lastState();
  int writes() const { return writes_; }

 private:
  RtuLineSession session_;
  std::mutex mutex_;
  plat::Dcb dcb_;
  std::atomic<int> writes_{0};
};

}  // namespace rtusim

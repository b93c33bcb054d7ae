// Fake serial ports, registered with the seam as in-process ports.
#include "platform/testing/fake_serial_port.h"

namespace plat {

void registerFakeSerialPort(const std::string& name, std::shared_ptr<FakeSerialPort> port) {
  registerInProcessSerialPort(name, std::move(port));
}

void unregisterFakeSerialPort(const std::string& name) {
  unregisterInProcessSerialPort(name);
}

}  // namespace plat

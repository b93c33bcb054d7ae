// A serial port a test serves in process: openSerial() of the registered name reaches the object
// (see plat::InProcessSerialPort in platform/serial.h for what the seam calls).
#pragma once

#include <memory>
#include <string>

#include "platform/serial.h"

namespace plat {

// The base of the scripted ports of tests, benchmarks and the RTU simulator's emulated port.
class FakeSerialPort : public InProcessSerialPort {};

void registerFakeSerialPort(const std::string& name, std::shared_ptr<FakeSerialPort> port);
void unregisterFakeSerialPort(const std::string& name);

}  // namespace plat

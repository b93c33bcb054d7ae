// The host's port configuration and the test controls of its ports.
#include "host_parts.h"

namespace iohost {

// Hands port setup and test controls to the PortTable held in parts_, keeping no state here.
// PortTable::open copies the configuration that addInProcessPort or addSerialPort stored under the
// name, so a change made later reaches the port at its next open.
void Host::addInProcessPort(const std::string& name, std::shared_ptr<InProcessPeer> peer,
                            const InProcessOptions& options) {
  parts_->ports.addInProcess(name, std::move(peer), options);
}

void Host::addSerialPort(const std::string& name, const std::string& devicePath,
                         const SerialSettings& settings) {
  parts_->ports.addSerial(name, devicePath, settings);
}

void Host::injectInput(const std::string& portName, std::vector<std::uint8_t> bytes,
                       std::uint32_t delayMs) {
  parts_->ports.inject(portName, std::move(bytes), delayMs);
}

// Counts read calls on a port that is already open; for a name that is not open the table reports
// a fault.
void Host::failPortReads(const std::string& portName, std::int16_t code, int times) {
  parts_->ports.failReads(portName, code, times);
}

std::vector<std::vector<std::uint8_t>> Host::written(const std::string& portName) {
  return parts_->ports.written(portName);
}

void Host::clearWritten(const std::string& portName) {
  parts_->ports.clearWritten(portName);
}

std::size_t Host::buffered(const std::string& portName) {
  return parts_->ports.buffered(portName);
}

}  // namespace iohost

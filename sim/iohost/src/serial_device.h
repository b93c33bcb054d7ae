// A serial device (a real line or a pty) behind a host port, through the platform seam.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iohost/port.h"
#include "line_device.h"
#include "platform/types.h"

namespace iohost {

class SerialDevice : public LineDevice {
 public:
  // Opens and configures the device; nullptr with *code set (a port code) on failure.
  static std::unique_ptr<SerialDevice> open(const std::string& path, const SerialSettings& settings,
                                            std::int16_t* code);
  ~SerialDevice() override;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Sends the bytes; returns how many the device took.
  std::uint32_t write(const std::uint8_t* bytes, std::uint32_t size) override;
  // Discards the device's input and output; a serial device reports no failure here.
  bool purge() override;
  // Appends what has arrived, waiting at most waitMs for a first byte (0: no waiting at all).
  // False when the device reported a failure.
  bool read(std::vector<std::uint8_t>* out, std::uint32_t waitMs) override;

 private:
  explicit SerialDevice(plat::Handle handle) : handle_(handle) {}
  plat::Handle handle_;
  std::mutex timeoutsMutex_;
  std::uint32_t timeoutsFor_ = 0xFFFFFFFFu;  // the wait the device's time-outs are set for
};

}  // namespace iohost

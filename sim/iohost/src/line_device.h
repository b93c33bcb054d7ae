// What carries a host port's bytes: a serial device (a real line or a pty), or a TCP connection
// carrying the line's raw bytes (a serial device server).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iohost/port.h"

namespace iohost {

class LineDevice {
 public:
  virtual ~LineDevice() = default;
  // Sends the bytes; returns how many the device took.
  virtual std::uint32_t write(const std::uint8_t* bytes, std::uint32_t size) = 0;
  // Discards the device's input and output; false when the device reported a failure meanwhile
  // (which the next read of the port then reports).
  virtual bool purge() = 0;
  // Appends what has arrived, waiting at most waitMs for a first byte (0: no waiting at all).
  // False when the device reported a failure.
  virtual bool read(std::vector<std::uint8_t>* out, std::uint32_t waitMs) = 0;
};

// Opens the device of a port: "tcp:HOST:PORT" a TCP connection, anything else a serial device
// with the settings. nullptr with *code set (a port code) on failure.
std::unique_ptr<LineDevice> openLineDevice(const std::string& path, const SerialSettings& settings,
                                           std::int16_t* code);

}  // namespace iohost

// An emulated serial port that keeps every line setting the library gives it, for the services
// that move the line (program start, slave detection).
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "rtu_sim/emulated_port.h"

namespace services_test {

struct LineSetting {
  std::uint32_t baud;
  std::uint8_t parity;
  bool parityCheck;
  bool operator==(const LineSetting& o) const {
    return baud == o.baud && parity == o.parity && parityCheck == o.parityCheck;
  }
};

inline std::ostream& operator<<(std::ostream& out, const LineSetting& s) {
  return out << s.baud << "/" << int(s.parity) << (s.parityCheck ? "+check" : "");
}

class RecordingPort : public rtusim::EmulatedPort {
 public:
  using EmulatedPort::EmulatedPort;
  bool setState(const plat::Dcb& dcb) override {
    {
      std::lock_guard<std::mutex> lock(statesMutex_);
      states_.push_back(dcb);
    }
    return EmulatedPort::setState(dcb);
  }
  // Line settings given since the last call.
  std::vector<LineSetting> TakeLines() {
    std::lock_guard<std::mutex> lock(statesMutex_);
    std::vector<LineSetting> out;
    for (const plat::Dcb& d : states_) out.push_back({d.baudRate, d.parity, d.fParity});
    states_.clear();
    return out;
  }

 private:
  std::mutex statesMutex_;
  std::vector<plat::Dcb> states_;
};

}  // namespace services_test

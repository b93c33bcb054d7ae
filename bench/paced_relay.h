// A paced relay for the benches: a pty that the master opens, whose request bytes reach the RTU
// simulator's pty at the pace of a real UART (the speed the master set on its pty, the framing
// given), and whose answers come back as the simulator sends them (the simulator paces those
// itself with LineFrontEnd::setPaced). Together a pty pair then behaves like a line in time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/pty.h"
#include "rtu_sim/line_pacing.h"

namespace bench {

class PacedRelay {
 public:
  PacedRelay() = default;
  ~PacedRelay();
  PacedRelay(const PacedRelay&) = delete;
  PacedRelay& operator=(const PacedRelay&) = delete;

  // Opens the master's pty and the simulator's pty (simulatorPty: its terminal side); parity is
  // the Win32 code counted in a character (Linux ptys do not keep it). Starts relaying.
  bool open(const std::string& simulatorPty, int parity);
  // What the master opens.
  const std::string& masterPty() const { return pair_.slaveName; }
  // The character time requests are paced at (0 until the master's first bytes).
  std::uint64_t characterTimeNs() const { return charNs_; }
  void stop();

 private:
  void requests();  // master -> simulator, paced
  void answers();   // simulator -> master, as they come
  void followSpeed();

  plat::PtyPair pair_;
  plat::Handle simulator_ = plat::kInvalidHandle;
  int parity_ = 0;
  std::uint32_t baud_ = 0;
  std::atomic<std::uint64_t> charNs_{0};
  rtusim::LinePacer pacer_;
  std::atomic<bool> stop_{false};
  std::thread requests_, answers_;
};

}  // namespace bench

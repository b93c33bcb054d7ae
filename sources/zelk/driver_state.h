// Process-wide state of the driver: the information block handed to the host, the settings read
// from the ini file, the host's service entry and the TransferActive flag.
#pragma once

#include <atomic>
#include <cstdint>

#include "zelk/host_interface.h"

namespace zelk {

constexpr std::int32_t kDefaultLineSpeed = 9600;
constexpr std::int32_t kGuardOfThreeTimeouts = -1;

// Settings of the ini section named by the protocol name; the last value read holds for all
// channels. Atomic because channel opens and exchange cycles run on different host threads.
struct Settings {
  std::atomic<std::int16_t> stringReverse{0};
  std::atomic<std::int16_t> floatMode{0};
  std::atomic<std::int16_t> initType{2};
  std::atomic<std::int16_t> pad{0};
  std::atomic<std::uint8_t> padChar{255};
  std::atomic<std::int16_t> maxBits{2000};
  std::atomic<std::int32_t> initUnitAddress{0};
  std::atomic<std::int32_t> doCrc{1};
  std::atomic<std::int32_t> sendBcdSwap{1};
  std::atomic<std::int16_t> longDataType{0};
  std::atomic<std::int32_t> registerBitReverse{0};
  // The quiet after an exchange without an accepted answer: the line's speed in bits per second
  // (sets the silence span) and the late-answer guard in ms (-1: three response time-outs).
  std::atomic<std::int32_t> lineSpeed{kDefaultLineSpeed};
  std::atomic<std::int32_t> lateAnswerGuard{kGuardOfThreeTimeouts};
};

Settings& settings();
DriverInfoBlock& driverInfo();

// The entry delivered by command 0, or nullptr.
HostServiceEntry hostServiceEntry();
void setHostServiceEntry(HostServiceEntry entry);

// Set while a transfer holds a channel; the exchange cycle then does nothing.
bool transferActive();
// Sets or clears TransferActive; clearing it resumes every channel that has requests left.
void setTransferActive(bool active);

// Returns the whole process state to what it is when the library is loaded (tests).
void resetDriverStateForTesting();

}  // namespace zelk

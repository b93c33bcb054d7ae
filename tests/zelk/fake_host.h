// A small in-process I/O server for the driver's unit tests: queues, a port whose input the test
// feeds and whose output it inspects, timers on a virtual clock, ini values, and records of every
// callback.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"
#include "zelk/host_interface.h"

namespace zelk::test {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t modbusCrc(const std::uint8_t* bytes, std::size_t length);
// The bytes followed by their CRC, low byte first.
Bytes withCrc(Bytes frame);

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  const ctregion::Api& api() const { return api_; }
  HostServiceEntry serviceEntry() const;

  // Port.
  std::vector<Bytes> writes;       // every port write, pad writes included
  std::deque<std::uint8_t> input;  // bytes the port holds
  std::int16_t openResult = 0;
  std::int16_t notifyResult = 0;
  std::int16_t purgeResult = 0;
  std::int16_t readCode = 0;        // result code of the next reads
  std::int16_t writeShortBy = 0;    // the port takes this many bytes fewer than asked
  std::int16_t extraReadBytes = 0;  // a misbehaving port that reports more than asked
  int purges = 0;
  std::vector<std::int16_t> readRequests;  // the count asked for at each read
  ChannelFunction receiveHandler = nullptr;
  std::int16_t receiveChannel = -1;
  int notifyCalls = 0;
  std::string openedPortName;

  // Delivers bytes to the port and calls the receive handler once.
  void deliver(const Bytes& bytes);
  // Frames written since the last call, pad writes removed.
  std::vector<Bytes> takeFrames();

  // Timers on the virtual clock.
  struct Timer {
    std::int16_t channel = 0;
    ChannelFunction handler = nullptr;
    bool alive = false;
    bool armed = false;
    std::uint64_t due = 0;
    std::int32_t lastDuration = 0;
  };
  std::vector<Timer> timers;
  bool failTimerCreation = false;
  int failTimerCreationAfter = -1;  // creations that succeed before failures start
  std::uint64_t now = 0;            // milliseconds of the virtual clock since the test began
  plat::VirtualClock clock;
  // Moves time on, firing every timer that falls due, in order.
  void advance(std::uint32_t ms);
  int armedTimers() const;
  int aliveTimers() const;

  // Ini values of the driver's section.
  std::map<std::string, std::int32_t> iniNumbers;
  std::vector<std::string> iniKeysRead;

  // Other callbacks.
  std::vector<CommandRecord*> reported;  // ordinal 13
  std::int32_t command2Result = 77;
  std::vector<std::int16_t*> command2Handles;

  // Implementations behind the C function pointers.
  std::int32_t service(std::int32_t number, std::int32_t a, std::intptr_t b);
  std::int16_t portRead(std::uint8_t* buffer, std::int16_t* count);
  std::int16_t portWrite(const std::uint8_t* bytes, std::int16_t length);

 private:
  ctregion::Api api_{};
};

// The fake installed for the current test (the C callbacks reach it through this).
FakeHost& host();

}  // namespace zelk::test

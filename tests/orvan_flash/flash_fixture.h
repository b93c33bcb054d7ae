// The device services' fixture with what the flash tests look at: the simulated flash, the
// progress events, and a serial port that records the read time-out in force for each request.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rtu_sim/flash_state.h"
#include "services_fixture.h"

namespace flash_test {

using services_test::Bytes;

// One call of the progress callback.
struct ProgressEvent {
  std::int32_t event;
  std::uint32_t value1;
  std::uintptr_t value2;
};

// What the progress callback saw, and when it asks to stop.
struct ProgressLog {
  std::vector<ProgressEvent> events;
  std::int32_t stopAtEvent = -1;     // return 0 at this event ...
  std::int64_t stopAtValue1 = -1;    // ... with this value1 (-1: any)
  std::uint32_t lineParameters = 0;  // written through the address of event 5
};

// The callback that records into the log given to FlashTest::Track().
OrvanBool ORVAN_API RecordProgress(std::int32_t event, std::uint32_t value1, std::uintptr_t value2);

// An emulated serial port that keeps, for each request, its first bytes and the read time-out
// (total constant) of the first read that followed it.
class TimeoutPort : public rtusim::EmulatedPort {
 public:
  using EmulatedPort::EmulatedPort;
  std::uint32_t read(void* buffer, std::uint32_t count, const plat::CommTimeouts& t) override;
  std::uint32_t write(const void* buffer, std::uint32_t count) override;
  struct Seen {
    Bytes head;  // station, function, two address bytes
    std::uint32_t timeout;
  };
  std::vector<Seen> Take();

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
  bool answered_ = true;
};

class FlashTest : public services_test::ServicesTest {
 protected:
  void TearDown() override;
  // A copy of the flash state of station 1.
  rtusim::FlashState Flash();
  template <class Change>
  void ChangeFlash(Change change) {
    model_.withStation(1, [&](rtusim::Station& st) { change(st.state<rtusim::FlashState>()); });
  }
  // The callback records into log from now on.
  void Track(ProgressLog* log);
  // Replaces the lent channel by an emulated serial port (1000 ms reply time-out) as handle_.
  void UseSerialPort();
  // The serial port's read time-outs now.
  plat::CommTimeouts Timeouts();
  // Writes the flash codes and checks they were accepted.
  void PrepareFlash();
  // How many of requests carry function.
  static std::size_t CountOf(const std::vector<Bytes>& requests, std::uint8_t function);

  std::shared_ptr<TimeoutPort> serial_;
};

// A test image: byte i is (i * 7 + seed) & 0xFF.
std::vector<std::uint8_t> Image(std::size_t size, std::uint8_t seed = 3);

}  // namespace flash_test

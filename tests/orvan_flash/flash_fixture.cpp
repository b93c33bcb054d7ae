// The flash rig: the simulator's flash, recorded progress events and a port that records time-outs.
#include "flash_fixture.h"

#include "platform/serial.h"
#include "platform/testing/fake_serial_port.h"

namespace flash_test {
namespace {

// Supplies the shared parts of the flash tests: a progress callback that logs and can ask to stop,
// a serial port that notes time-outs, and helpers around the simulated station. RecordProgress()
// reaches its log through g_log, which Track() sets and TearDown() clears. UseSerialPort() must
// come before PrepareFlash() when a test wants the codes sent over that port.
const char kSerialName[] = "ZELKFLASHCOM";
// Not owned: it points at a log that must outlive the calls recording into it.
ProgressLog* g_log = nullptr;

}  // namespace

OrvanBool ORVAN_API RecordProgress(std::int32_t event, std::uint32_t value1,
                                   std::uintptr_t value2) {
  if (g_log == nullptr) return 1;
  g_log->events.push_back({event, value1, value2});
  if (event == ORVAN_FLASH_EVENT_WRITTEN && value2 != 0) {
    *reinterpret_cast<std::uint32_t*>(value2) = g_log->lineParameters;
  }
  // The event is already logged here, so a stop at block 2 leaves three events.
  const bool stop =
      event == g_log->stopAtEvent && (g_log->stopAtValue1 < 0 || value1 == g_log->stopAtValue1);
  return stop ? 0 : 1;
}

std::uint32_t TimeoutPort::read(void* buffer, std::uint32_t count, const plat::CommTimeouts& t) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first read after a write counts; later reads of the same answer leave the value
    // alone.
    if (!answered_ && !seen_.empty()) seen_.back().timeout = t.readTotalTimeoutConstant;
    answered_ = true;
  }
  // Called outside the lock, so a waiting read does not block write() or Take().
  return EmulatedPort::read(buffer, count, t);
}

std::uint32_t TimeoutPort::write(const void* buffer, std::uint32_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint8_t* b = static_cast<const std::uint8_t*>(buffer);
    // Recorded before the bytes go out, so the entry exists before its answer is read.
    seen_.push_back({Bytes(b, b + (count < 4 ? count : 4)), 0});
    answered_ = false;
  }
  return EmulatedPort::write(buffer, count);
}

std::vector<TimeoutPort::Seen> TimeoutPort::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Seen> out;
  out.swap(seen_);
  return out;
}

void FlashTest::TearDown() {
  g_log = nullptr;
  if (serial_) {
    OrvanCloseCom(handle_);
    handle_ = ORVAN_INVALID_HANDLE;
    plat::unregisterFakeSerialPort(kSerialName);
  }
  ServicesTest::TearDown();
}

rtusim::FlashState FlashTest::Flash() {
  rtusim::FlashState copy;
  model_.withStation(1, [&](rtusim::Station& st) { copy = st.state<rtusim::FlashState>(); });
  return copy;
}

void FlashTest::Track(ProgressLog* log) {
  g_log = log;
}

void FlashTest::UseSerialPort() {
  serial_ = std::make_shared<TimeoutPort>(model_);
  plat::registerFakeSerialPort(kSerialName, serial_);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);  // the fixture's lent channel
  handle_ = OrvanOpenCom(kSerialName, 9600, 'N', 8, 1);
  ASSERT_NE(handle_, ORVAN_INVALID_HANDLE);
  ASSERT_EQ(OrvanSetTimeout(handle_, 1000), 1);
}

plat::CommTimeouts FlashTest::Timeouts() {
  plat::CommTimeouts t;
  EXPECT_TRUE(plat::getCommTimeouts(handle_, &t));
  return t;
}

void FlashTest::PrepareFlash() {
  ASSERT_EQ(OrvanSendFlashCodes(handle_, 0, 1, 0), 1) << std::hex << LastError();
  // Drops the records of the codes exchange, so tests count only their own requests.
  TakeRequests();
  if (serial_) serial_->Take();
}

std::size_t FlashTest::CountOf(const std::vector<Bytes>& requests, std::uint8_t function) {
  std::size_t n = 0;
  for (const Bytes& b : requests) n += b.size() > 1 && b[1] == function ? 1 : 0;
  return n;
}

std::vector<std::uint8_t> Image(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> image(size);
  // Neighbouring 128-byte blocks differ in every byte, by 7 * 128 mod 256 = 128, so a swap of the
  // two shows.
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return image;
}

}  // namespace flash_test

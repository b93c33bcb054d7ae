// The program shares its platform seam (zelk_add_test opts every test program in): ZELK and
// Orvan, loaded as the built libraries, sleep and count ticks on the program's VirtualClock,
// show their message boxes in its RecordingUiSink and open the serial ports it registered.
#include "platform/process_seam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvan.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/serial.h"
#include "platform/testing/fake_serial_port.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/virtual_clock.h"
#include "platform/ui.h"
#include "zelk/host_interface.h"
#include "zelk/transfer.h"

namespace {

std::string programDirectory() {
  std::string path = plat::moduleFileName(nullptr);
  auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

class ProcessSeam : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zelk_ = plat::loadLibrary(programDirectory() + ZELK_LIBRARY_FILE);
    orvan_ = plat::loadLibrary(programDirectory() + ORVAN_LIBRARY_FILE);
  }
  void SetUp() override {
    ASSERT_NE(zelk_, nullptr) << ZELK_LIBRARY_FILE;
    ASSERT_NE(orvan_, nullptr) << ORVAN_LIBRARY_FILE;
    plat::setClock(&clock);
    plat::setUiSink(&ui);
  }
  void TearDown() override {
    plat::setUiSink(nullptr);
    plat::setClock(nullptr);
  }
  template <typename F>
  static F orvan(const char* name) {
    auto f = reinterpret_cast<F>(plat::getProcAddress(orvan_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  plat::VirtualClock clock;
  plat::RecordingUiSink ui;
  static plat::Module zelk_;
  static plat::Module orvan_;
};

plat::Module ProcessSeam::zelk_ = nullptr;
plat::Module ProcessSeam::orvan_ = nullptr;

TEST_F(ProcessSeam, TheProgramsOwnCopyDoesNotDelegateToItself) {
  EXPECT_EQ(plat::sharedProcessSeam(), nullptr);
  EXPECT_EQ(plat::ownProcessSeam()->version, plat::kProcessSeamVersion);
}

TEST_F(ProcessSeam, ZelksMessageBoxReachesTheProgramsSink) {
  auto driver =
      reinterpret_cast<zelk::DriverFunction>(plat::getProcAddress(zelk_, zelk::kDriverExportName));
  ASSERT_NE(driver, nullptr);
  zelk::CommandRecord record;
  std::memset(&record, 0, sizeof record);
  record.command = 18;  // asks for a card: the driver answers with a message box
  driver(&record);
  auto boxes = ui.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No card needed for serial driver\n");
  EXPECT_EQ(boxes[0].caption, "Error");
}

// A transfer of kind 3 moves nothing but pauses 2000 ms after it: on the program's clock.
TEST_F(ProcessSeam, ZelksPauseAfterATransferRunsOnTheProgramsClock) {
  using TransferFn = decltype(&ctZelkTransferData);
  auto transfer = reinterpret_cast<TransferFn>(plat::getProcAddress(zelk_, "ctZelkTransferData"));
  ASSERT_NE(transfer, nullptr);
  const std::uint64_t before = clock.totalSlept();
  EXPECT_EQ(transfer(31, 1, 3, 1, 300), 1);  // channel 31 is not open: no port is touched
  EXPECT_EQ(clock.totalSlept() - before, 2000u);
}

// A lent channel that takes every write and never answers.
OrvanBool ORVAN_API silentRead(ComHandle, void*, uint32_t, uint32_t* done, OrvanOverlapped*) {
  *done = 0;
  return 1;
}
OrvanBool ORVAN_API acceptingWrite(ComHandle, const void*, uint32_t count, uint32_t* done,
                                   OrvanOverlapped*) {
  *done = count;
  return 1;
}

TEST_F(ProcessSeam, OrvansInterFrameGapRunsOnTheProgramsClock) {
  auto setSet = orvan<decltype(&OrvanSetAlternateCommAPISet)>("OrvanSetAlternateCommAPISet");
  auto setGap = orvan<decltype(&OrvanSetInterFrameGap)>("OrvanSetInterFrameGap");
  auto setRetries = orvan<decltype(&OrvanSetNumberOfRetries)>("OrvanSetNumberOfRetries");
  auto request = orvan<decltype(&OrvanJBusRequest)>("OrvanJBusRequest");
  ASSERT_TRUE(setSet && setGap && setRetries && request);
  AlternateCommApiSet set{};
  set.dwSize = sizeof set;
  set.pfnReadFile = silentRead;
  set.pfnWriteFile = acceptingWrite;
  ASSERT_EQ(setSet(&set), 1);
  setRetries(0);
  // The gap starts at the program's tick count; the next request waits it out by sleeping on
  // the program's clock (on a clock of its own it would sleep 700 ms of real time instead).
  setGap(700);
  const std::uint64_t before = clock.totalSlept();
  std::uint8_t frame[8] = {1, 3, 0, 0, 0, 1, 0, 0};
  std::uint8_t answer[256];
  std::uint32_t answerLength = sizeof answer;
  EXPECT_EQ(request(1, frame, sizeof frame, answer, &answerLength, 0), 0);  // nobody answers
  EXPECT_GE(clock.totalSlept() - before, 700u);
  setGap(0);
  ASSERT_EQ(setSet(nullptr), 1);
}

// An in-process serial port of the program that keeps what it is sent.
class RecordingPort : public plat::FakeSerialPort {
 public:
  bool setState(const plat::Dcb&) override { return true; }
  std::uint32_t read(void*, std::uint32_t, const plat::CommTimeouts&) override { return 0; }
  std::uint32_t write(const void* buffer, std::uint32_t count) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto bytes = static_cast<const std::uint8_t*>(buffer);
    sent.insert(sent.end(), bytes, bytes + count);
    return count;
  }
  void purge(std::uint32_t) override {}
  std::uint32_t modemStatus() override { return 0x30; }
  std::mutex mutex;
  std::vector<std::uint8_t> sent;
};

TEST_F(ProcessSeam, OrvanOpensTheProgramsInProcessPort) {
  auto open = orvan<decltype(&OrvanOpenComA)>("OrvanOpenComA");
  auto close = orvan<decltype(&OrvanCloseCom)>("OrvanCloseCom");
  auto setRetries = orvan<decltype(&OrvanSetNumberOfRetries)>("OrvanSetNumberOfRetries");
  auto request = orvan<decltype(&OrvanJBusRequest)>("OrvanJBusRequest");
  ASSERT_TRUE(open && close && setRetries && request);
  auto port = std::make_shared<RecordingPort>();
  plat::registerFakeSerialPort("SEAMPORT1", port);
  ComHandle h = open("SEAMPORT1", 9600, 'N', 8, 1);
  plat::unregisterFakeSerialPort("SEAMPORT1");
  ASSERT_NE(h, ORVAN_INVALID_HANDLE);
  setRetries(0);
  std::uint8_t frame[8] = {1, 3, 0, 0, 0, 1, 0, 0};
  std::uint8_t answer[256];
  std::uint32_t answerLength = sizeof answer;
  EXPECT_EQ(request(h, frame, sizeof frame, answer, &answerLength, 0), 0);  // nobody answers
  close(h);
  std::lock_guard<std::mutex> lock(port->mutex);
  const std::vector<std::uint8_t> expected = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
  ASSERT_GE(port->sent.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(port->sent.begin(), port->sent.begin() + 8), expected);
}

}  // namespace

// The services rig: the simulator behind a lent channel, a serial port, a pty or TCP.
#include "services_fixture.h"

#include <cstring>

#include "orvan_test_support.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/serial.h"
#include "platform/shared_memory.h"
#include "platform/testing/fake_serial_port.h"
#include "rtu_sim/config_file.h"
#include "rtu_sim/faults.h"

namespace services_test {
namespace {

const char kPortName[] = "ZELKSIMCOM9";
}  // namespace

const char kTcpAddress[] = "127.0.0.45";

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::kLent:
      return "LentChannel";
    case Kind::kSerial:
      return "SerialPort";
    case Kind::kPty:
      return "Pty";
    default:
      return "ModbusTcp";
  }
}

void ServicesTest::SetUp() {
  plat::setUiSink(&ui_);
  plat::setClock(&clock_);
  orvan_test::ReloadLibrary();
  model_.addStation(1);
  model_.setFrameLog([this](const std::string&, const char* direction, const std::uint8_t* bytes,
                            std::size_t size) {
    if (std::strcmp(direction, "rx") != 0) return;
    Bytes content;
    if (kind() == Kind::kTcp) {
      if (size > 6) content.assign(bytes + 6, bytes + size);  // unit identifier onwards
    } else if (size >= 2) {
      content.assign(bytes, bytes + size - 2);  // without the check bytes
    }
    std::lock_guard<std::mutex> lock(requestsMutex_);
    requests_.push_back(content);
  });
  switch (kind()) {
    case Kind::kLent: {
      lent_ = std::make_unique<rtusim::LentChannel>(model_, 0x00000042u);
      AlternateCommApiSet set = lent_->apiSet();
      ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
      handle_ = lent_->handle();
      break;
    }
    case Kind::kSerial:
      port_ = rtusim::EmulatedPort::install(kPortName, model_);
      handle_ = OrvanOpenCom(kPortName, 9600, 'N', 8, 1);
      ASSERT_NE(handle_, ORVAN_INVALID_HANDLE);
      ASSERT_EQ(OrvanSetTimeout(handle_, 1000), 1);
      break;
    case Kind::kPty:
      pty_ = std::make_unique<rtusim::LineFrontEnd>(model_);
      if (!pty_->openPty()) GTEST_SKIP() << "no pty: " << pty_->error();
      ASSERT_TRUE(pty_->start());
      handle_ = OrvanOpenCom(pty_->slaveName().c_str(), 9600, 'N', 8, 1);
      ASSERT_NE(handle_, ORVAN_INVALID_HANDLE) << plat::getLastError();
      ASSERT_EQ(OrvanSetTimeout(handle_, 1000), 1);
      break;
    case Kind::kTcp:
      server_ = std::make_unique<rtusim::TcpFrontEnd>(model_, kTcpAddress, 502);
      ASSERT_TRUE(server_->start()) << server_->error();
      handle_ = OrvanOpenCom(kTcpAddress, 0, 0, 0, 0);
      ASSERT_EQ(handle_, ORVAN_TCP_HANDLE_BASE) << std::hex << plat::getLastError();
      break;
  }
}

void ServicesTest::TearDown() {
  if (kind() != Kind::kLent && handle_ != ORVAN_INVALID_HANDLE) OrvanCloseCom(handle_);
  OrvanSetAlternateCommAPISet(nullptr);
  if (server_) server_->stop();
  if (pty_) pty_->stop();
  pty_.reset();
  server_.reset();
  if (port_) plat::unregisterFakeSerialPort(kPortName);
  model_.setFrameLog(nullptr);
  plat::setClock(nullptr);
  plat::setUiSink(nullptr);
}

void ServicesTest::Configure(const std::string& text) {
  std::string error;
  ASSERT_TRUE(rtusim::loadConfigText(text, model_, &error)) << error;
}

std::vector<Bytes> ServicesTest::TakeRequests() {
  std::lock_guard<std::mutex> lock(requestsMutex_);
  std::vector<Bytes> out;
  out.swap(requests_);
  return out;
}

std::uint32_t ServicesTest::LastError() {
  return plat::getLastError();
}

void ServicesTest::ClearLastError() {
  plat::setLastError(0);
}

void ServicesTest::Inject(const char* fault, int times) {
  rtusim::Fault f;
  ASSERT_TRUE(rtusim::parseFault(fault, &f)) << fault;
  model_.injectFault(f, times);
}

}  // namespace services_test

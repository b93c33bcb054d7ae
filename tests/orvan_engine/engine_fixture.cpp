// The request engine rig: the simulator behind each kind of transport.
#include "engine_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvan_test_support.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/serial.h"
#include "platform/shared_memory.h"
#include "platform/testing/fake_serial_port.h"
#include "rtu_sim/faults.h"

namespace engine_test {
namespace {

const char kPortName[] = "ZELKSIMCOM7";
}  // namespace

const char kTcpAddress[] = "127.0.0.41";

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::kLent:
      return "LentChannel";
    case Kind::kSerial:
      return "SerialPort";
    default:
      return "ModbusTcp";
  }
}

std::string LogFile() {
  static const std::string path = [] {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("orvan-engine-tests-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(dir);
    return (dir / "OrvanErr.txt").string();
  }();
  return path;
}

void ReloadLibrary() {
  orvan_test::ReloadLibrary();
  std::remove(LogFile().c_str());
  ASSERT_EQ(OrvanSetDiagnosticFilename(LogFile().c_str()), 1);
  ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
}

std::string ReadLog() {
  std::ifstream in(LogFile(), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

int CountInLog(const std::string& text) {
  const std::string log = ReadLog();
  int n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

void EngineTest::SetUp() {
  plat::setUiSink(&ui_);
  plat::setClock(&clock_);
  ReloadLibrary();
  rtusim::Station& s = model_.addStation(1);
  for (int i = 0; i < 16; ++i) s.registers[i] = static_cast<std::uint16_t>(0x0100 + i);
  s.bits[3] = 1;
  model_.setFrameLog(
      [this](const std::string&, const char* direction, const std::uint8_t*, std::size_t) {
        if (std::strcmp(direction, "rx") != 0) return;
        std::lock_guard<std::mutex> lock(arrivalsMutex_);
        arrivals_.push_back(plat::tickCount());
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
    case Kind::kTcp:
      server_ = std::make_unique<rtusim::TcpFrontEnd>(model_, kTcpAddress, 502);
      ASSERT_TRUE(server_->start()) << server_->error();
      handle_ = OrvanOpenCom(kTcpAddress, 0, 0, 0, 0);
      ASSERT_EQ(handle_, ORVAN_TCP_HANDLE_BASE) << std::hex << plat::getLastError();
      break;
  }
}

void EngineTest::TearDown() {
  if (kind() != Kind::kLent && handle_ != ORVAN_INVALID_HANDLE) OrvanCloseCom(handle_);
  OrvanSetAlternateCommAPISet(nullptr);
  if (server_) server_->stop();
  server_.reset();
  if (port_) plat::unregisterFakeSerialPort(kPortName);
  plat::setClock(nullptr);
  plat::setUiSink(nullptr);
}

Reply EngineTest::Call(const Bytes& content, bool checkCarrier) {
  Reply r;
  r.request = content;
  r.request.push_back(0);
  r.request.push_back(0);
  std::uint8_t answer[260];
  std::memset(answer, 0xEE, sizeof answer);
  r.length = 0xDEADu;
  plat::setLastError(0);
  r.result =
      OrvanJBusRequest(handle_, r.request.data(), static_cast<std::int32_t>(r.request.size()),
                       answer, &r.length, checkCarrier ? 1 : 0);
  r.error = plat::getLastError();
  std::size_t shown = (r.length > 0 && r.length <= sizeof answer) ? r.length : sizeof answer;
  r.answer.assign(answer, answer + shown);
  return r;
}

std::vector<std::uint32_t> EngineTest::ArrivalTicks() {
  std::lock_guard<std::mutex> lock(arrivalsMutex_);
  return arrivals_;
}

void EngineTest::Inject(const char* fault, int times) {
  rtusim::Fault f;
  ASSERT_TRUE(rtusim::parseFault(fault, &f)) << fault;
  model_.injectFault(f, times);
}

}  // namespace engine_test

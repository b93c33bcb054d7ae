// The rig of Orvan's tests: the library loaded afresh and the simulator behind each transport.
#include "rtu_rig.h"

#include "orvan_test_support.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/testing/fake_serial_port.h"
#include "platform/ui.h"
#include "rtu_sim/faults.h"

namespace orvan_test {
namespace {

// Connects one simulated RTU model to the library over any of four transports and takes the
// connection down again. StartLibrary comes first, so that the load already runs on the virtual
// clock and the recording sink; OpenHandle then starts a front end and opens handle_ to it, and
// StopRig undoes both. The front ends share model_, so an injected fault does not depend on the
// transport.
constexpr std::uint32_t kSettleLimitMs = 5000;

}  // namespace

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  // In the order of Kind.
  static const char* const kNames[] = {"LentChannel", "SerialPort", "Pty", "ModbusTcp"};
  // Indexed by the enumerator's value (kPty is 2, "Pty"), so a new kind needs its name at the same
  // position.
  return kNames[static_cast<int>(info.param)];
}

void RtuRig::StartLibrary() {
  plat::setUiSink(&ui_);
  plat::setClock(&clock_);
  ReloadLibrary();
}

void RtuRig::InstallSerialPort(const char* name) {
  portName_ = name;
  port_ = rtusim::EmulatedPort::install(portName_, model_);
}

void RtuRig::StartTcpServer(const char* address, std::uint16_t port) {
  server_ = std::make_unique<rtusim::TcpFrontEnd>(model_, address, port);
  ASSERT_TRUE(server_->start()) << server_->error();
  // Test time passes in the library's socket waits only once the server thread has answered
  // what it was sent (a safety limit of real time against a hung server, not a time-out).
  clock_.setSettle([this] {
    if (server_) server_->waitIdle(kSettleLimitMs);
  });
}

void RtuRig::StartPty() {
  pty_ = std::make_unique<rtusim::LineFrontEnd>(model_);
  if (!pty_->openPty()) GTEST_SKIP() << "no pty: " << pty_->error();
  ASSERT_TRUE(pty_->start());
}

void RtuRig::OpenHandle(Kind kind, const RtuEndpoints& endpoints) {
  // Noted before anything can fail, because StopRig decides by it whether handle_ is the library's
  // to close.
  opened_ = kind;
  switch (kind) {
    case Kind::kLent: {
      lent_ = std::make_unique<rtusim::LentChannel>(model_, 0x00000042u);
      AlternateCommApiSet set = lent_->apiSet();
      ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
      handle_ = lent_->handle();
      break;
    }
    case Kind::kSerial:
      InstallSerialPort(endpoints.serialPort);
      handle_ = OrvanOpenCom(endpoints.serialPort, 9600, 'N', 8, 1);
      ASSERT_NE(handle_, ORVAN_INVALID_HANDLE);
      ASSERT_EQ(OrvanSetTimeout(handle_, 1000), 1);
      break;
    case Kind::kPty:
      StartPty();
      // A skip or failed assertion in StartPty returns only from StartPty; without this check the
      // code would go on to open a pty that is not there.
      if (IsSkipped() || HasFatalFailure()) return;
      handle_ = OrvanOpenCom(pty_->slaveName().c_str(), 9600, 'N', 8, 1);
      ASSERT_NE(handle_, ORVAN_INVALID_HANDLE) << plat::getLastError();
      ASSERT_EQ(OrvanSetTimeout(handle_, 1000), 1);
      break;
    case Kind::kTcp:
      StartTcpServer(endpoints.tcpAddress, 502);
      if (HasFatalFailure()) return;
      handle_ = OrvanOpenCom(endpoints.tcpAddress, 0, 0, 0, 0);
      ASSERT_EQ(handle_, ORVAN_TCP_HANDLE_BASE) << std::hex << plat::getLastError();
      break;
  }
}

void RtuRig::StopRig() {
  // Closed while the front ends still run. The lent channel's handle was not opened through
  // OrvanOpenCom, so it is left alone.
  if (opened_ != Kind::kLent && handle_ != ORVAN_INVALID_HANDLE) OrvanCloseCom(handle_);
  OrvanSetAlternateCommAPISet(nullptr);
  // The settle hook uses server_, so it goes before the server is stopped and destroyed.
  clock_.setSettle(nullptr);
  if (server_) server_->stop();
  if (pty_) pty_->stop();
  pty_.reset();
  server_.reset();
  if (port_) plat::unregisterFakeSerialPort(portName_);
  // A frame log may capture a derived fixture, as that of ServicesTest does, whose members are
  // destroyed before model_.
  model_.setFrameLog(nullptr);
  plat::setClock(nullptr);
  plat::setUiSink(nullptr);
}

void RtuRig::Inject(const char* fault, int times) {
  rtusim::Fault f;
  ASSERT_TRUE(rtusim::parseFault(fault, &f)) << fault;
  model_.injectFault(f, times);
}

}  // namespace orvan_test

// libmodbus as the master against the RTU simulator: in process on a pty and on Modbus/TCP, and
// the zelk-rtu-sim program itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "interop_fixture.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "rtu_sim/faults.h"
#include "rtu_sim/front_ends.h"

namespace interop {
namespace {

// Each server has a loopback address of its own, because they all listen on port 502.
const char kSimAddress[] = "127.0.0.52";
const char kProgramAddress[] = "127.0.0.53";

class LibmodbusVsSim : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    rtusim::Station& s = model_.addStation(1);
    // The value carries the address, so a read that is off by one shows: register 19 holds 0x5013.
    for (int i = 0; i < 20; ++i) s.registers[i] = static_cast<std::uint16_t>(0x5000 + i);
    s.bits[2] = s.bits[4] = 1;
    if (tcp()) {
      tcp_ = std::make_unique<rtusim::TcpFrontEnd>(model_, kSimAddress, 502);
      ASSERT_TRUE(tcp_->start()) << tcp_->error();
      ctx_ = modbus_new_tcp(kSimAddress, 502);
    } else {
      // The pty must be open before its slave name can be handed to libmodbus, and the front end
      // must run before the first request.
      line_ = std::make_unique<rtusim::LineFrontEnd>(model_);
      ASSERT_TRUE(line_->openPty()) << line_->error();
      ASSERT_TRUE(line_->start());
      ctx_ = modbus_new_rtu(line_->slaveName().c_str(), 9600, 'N', 8, 1);
    }
    ASSERT_NE(ctx_, nullptr);
    modbus_set_slave(ctx_, 1);
    modbus_set_response_timeout(ctx_, 1, 0);
    ASSERT_EQ(modbus_connect(ctx_), 0) << modbus_strerror(errno);
  }
  // Googletest calls this even when an ASSERT in SetUp has failed, hence the null checks. The
  // client closes before the front end it talks to stops.
  void TearDown() override {
    if (ctx_) {
      modbus_close(ctx_);
      modbus_free(ctx_);
    }
    if (tcp_) tcp_->stop();
    if (line_) line_->stop();
  }
  bool tcp() const { return GetParam(); }

  rtusim::RtuModel model_;
  std::unique_ptr<rtusim::TcpFrontEnd> tcp_;
  std::unique_ptr<rtusim::LineFrontEnd> line_;
  modbus_t* ctx_ = nullptr;
};

TEST_P(LibmodbusVsSim, EveryStandardFunctionAgrees) {
  std::uint8_t bits[8];
  ASSERT_EQ(modbus_read_bits(ctx_, 0, 6, bits), 6) << modbus_strerror(errno);
  // Bits 2 and 4 are the ones set, so the sum is 1 + 2 with zeros from the other four.
  EXPECT_EQ(bits[2] + bits[4] * 2 + bits[0] + bits[1] + bits[3] + bits[5], 3);
  ASSERT_EQ(modbus_read_input_bits(ctx_, 4, 1, bits), 1);
  EXPECT_EQ(bits[0], 1) << "inputs share the bit space";
  std::uint16_t regs[10];
  ASSERT_EQ(modbus_read_registers(ctx_, 3, 10, regs), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(regs[i], 0x5003 + i);
  // Input registers come from the same table as the holding registers: 19 is 0x13, so SetUp's
  // value is 0x5013.
  ASSERT_EQ(modbus_read_input_registers(ctx_, 19, 1, regs), 1);
  EXPECT_EQ(regs[0], 0x5013);
  ASSERT_EQ(modbus_write_bit(ctx_, 100, 1), 1);
  ASSERT_EQ(modbus_write_register(ctx_, 200, 0xCAFE), 1);
  const std::uint8_t many[] = {1, 1, 0, 1};
  ASSERT_EQ(modbus_write_bits(ctx_, 300, 4, many), 4);
  const std::uint16_t values[] = {7, 8, 9};
  ASSERT_EQ(modbus_write_registers(ctx_, 400, 3, values), 3);
  // The writes are checked in the model itself and not read back over Modbus, so two errors in the
  // protocol that cancel out cannot hide.
  rtusim::Station* s = model_.station(1);
  EXPECT_EQ(s->bits[100], 1);
  EXPECT_EQ(s->registers[200], 0xCAFE);
  // Three of the four values written are ones: 1 + 1 + 0 + 1.
  EXPECT_EQ(s->bits[300] + s->bits[301] + s->bits[302] + s->bits[303], 3);
  EXPECT_EQ(s->registers[402], 9);
}

TEST_P(LibmodbusVsSim, ExceptionCodesAgree) {
  std::uint16_t regs[2];
  // The second register would be 0x10000, past the 16-bit address space. libmodbus checks only the
  // quantity before it sends, so the exception comes from the simulator.
  EXPECT_EQ(modbus_read_registers(ctx_, 0xFFFF, 2, regs), -1);
  EXPECT_EQ(errno, EMBXILADD);
  rtusim::Fault f;
  // A fault is injected just before the request it is meant for; libmodbus turns exception code 4
  // into EMBXSFAIL and code 6 into EMBXSBUSY.
  ASSERT_TRUE(rtusim::parseFault("exception:4", &f));
  model_.injectFault(f);
  EXPECT_EQ(modbus_read_registers(ctx_, 0, 1, regs), -1);
  EXPECT_EQ(errno, EMBXSFAIL);
  ASSERT_TRUE(rtusim::parseFault("exception:6", &f));
  model_.injectFault(f);
  EXPECT_EQ(modbus_write_register(ctx_, 0, 1), -1);
  EXPECT_EQ(errno, EMBXSBUSY);
  // Function 0x42 has no call of its own in libmodbus, so the request goes out raw: station,
  // function and two data bytes, to which libmodbus adds the header or the check bytes.
  std::uint8_t raw[] = {1, 0x42, 0, 0};
  ASSERT_GT(modbus_send_raw_request(ctx_, raw, sizeof raw), 0);
  std::uint8_t answer[MODBUS_TCP_MAX_ADU_LENGTH];
  const int n = modbus_receive_confirmation(ctx_, answer);
  const int at = tcp() ? 6 : 0;  // the MBAP header comes first on TCP
  // An exception answer is station, function and code. TCP puts 6 header bytes before these three
  // (9); the serial line puts 2 check bytes after them (5).
  ASSERT_EQ(n, tcp() ? 9 : 5);
  // An exception repeats the function code with the top bit set: 0x42 + 0x80 = 0xC2.
  EXPECT_EQ(answer[at + 1], 0xC2);
  // Code 1 here also shows that the injected code 6 no longer applies.
  EXPECT_EQ(answer[at + 2], MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
}

// The parameter is what tcp() returns: false runs each test on the pty, true on Modbus/TCP.
INSTANTIATE_TEST_SUITE_P(PtyAndTcp, LibmodbusVsSim, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("ModbusTcp") : std::string("Pty");
                         });

TEST(LibmodbusVsSimOnPty, AWrongSpeedGetsNoAnswer) {
  rtusim::RtuModel model;
  model.addStation(1);
  model.setRequiredLine(19200, -1);
  rtusim::LineFrontEnd line(model);
  ASSERT_TRUE(line.openPty());
  ASSERT_TRUE(line.start());
  // The wrong speed comes first, so the second pass also shows that the same line still answers
  // after a garbled request.
  for (int baud : {9600, 19200}) {
    modbus_t* ctx = modbus_new_rtu(line.slaveName().c_str(), baud, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    // The silent case ends on libmodbus's own (real) time-out: kept short.
    modbus_set_response_timeout(ctx, 0, 200000);
    ASSERT_EQ(modbus_connect(ctx), 0);
    std::uint16_t reg;
    EXPECT_EQ(modbus_read_registers(ctx, 0, 1, &reg), baud == 19200 ? 1 : -1) << baud;
    modbus_close(ctx);
    modbus_free(ctx);
  }
  // Shows that the request at 9600 did arrive and was counted as garbled, so the silence was not a
  // lost frame.
  EXPECT_GE(model.garbledFrames(), 1u);
  line.stop();
}

TEST(LibmodbusVsSimProgram, TheProgramServesModbusTcp) {
  // The register's value is given on the command line, so reading it back below covers the
  // program's option parsing as well as its server.
  plat::Handle p =
      plat::startProcess({ZELK_RTU_SIM_PROGRAM, "--tcp", std::string(kProgramAddress) + ":502",
                          "--station", "3", "--register", "3:10=0x1234"});
  ASSERT_NE(p, plat::kInvalidHandle);
  modbus_t* ctx = modbus_new_tcp(kProgramAddress, 502);
  modbus_set_slave(ctx, 3);
  // The program needs a moment to listen: connect again until it does (with a safety limit).
  bool connected = false;
  // 500 tries with 10 ms between them allow the program about 5 seconds to start.
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = modbus_connect(ctx) == 0;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(connected);
  std::uint16_t reg = 0;
  EXPECT_EQ(modbus_read_registers(ctx, 10, 1, &reg), 1);
  EXPECT_EQ(reg, 0x1234);
  modbus_close(ctx);
  modbus_free(ctx);
  plat::terminateProcess(p);
  int status = 0;
  // The handle is still needed for this wait, so it is closed only afterwards.
  plat::waitForProcess(p, 5000, &status);
  plat::closeHandle(p);
}

}  // namespace
}  // namespace interop

// OrvanJBusRequest against a libmodbus server on a pty and on Modbus/TCP: every standard function
// code, the answers, the check bytes and the exception codes must agree.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "interop_fixture.h"
#include "orvan.h"
#include "platform/last_error.h"
#include "rtu_sim/crc.h"

namespace interop {
namespace {

using Bytes = std::vector<std::uint8_t>;
const char kServerAddress[] = "127.0.0.51";

class EngineVsLibmodbus : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ReloadLibrary();
    if (tcp()) {
      server_ = std::make_unique<LibmodbusServer>(modbus_new_tcp(kServerAddress, 502), true);
      ASSERT_TRUE(server_->ok());
      handle_ = OrvanOpenCom(kServerAddress, 0, 0, 0, 0);
    } else {
      ptys_ = std::make_unique<LinkedPtys>();
      ASSERT_TRUE(ptys_->ok());
      server_ = std::make_unique<LibmodbusServer>(
          modbus_new_rtu(ptys_->a().c_str(), 9600, 'N', 8, 1), false);
      ASSERT_TRUE(server_->ok());
      handle_ = OrvanOpenCom(ptys_->b().c_str(), 9600, 'N', 8, 1);
      ASSERT_NE(handle_, ORVAN_INVALID_HANDLE);
      ASSERT_EQ(OrvanSetTimeout(handle_, 1000), 1);
    }
    ASSERT_NE(handle_, ORVAN_INVALID_HANDLE);
  }
  void TearDown() override {
    if (handle_ != ORVAN_INVALID_HANDLE) OrvanCloseCom(handle_);
    server_.reset();
    ptys_.reset();
  }
  bool tcp() const { return GetParam(); }

  // The answer's content bytes (check bytes verified and removed on a serial line).
  bool Request(const Bytes& content, Bytes* answer, std::uint32_t* error) {
    Bytes request = content;
    request.resize(content.size() + 2);
    std::uint8_t buffer[260];
    std::uint32_t length = 0;
    plat::setLastError(0);
    OrvanBool ok = OrvanJBusRequest(handle_, request.data(), static_cast<int>(request.size()),
                                    buffer, &length, 0);
    *error = plat::getLastError();
    if (!ok) return false;
    EXPECT_GE(length, 4u);
    if (!tcp()) {
      EXPECT_TRUE(rtusim::crcMatches(buffer, length)) << "libmodbus's check bytes";
    }
    answer->assign(buffer, buffer + length - 2);
    return true;
  }

  std::unique_ptr<LinkedPtys> ptys_;
  std::unique_ptr<LibmodbusServer> server_;
  ComHandle handle_ = ORVAN_INVALID_HANDLE;
};

TEST_P(EngineVsLibmodbus, EveryStandardFunctionAgrees) {
  modbus_mapping_t* m = server_->mapping();
  Bytes a;
  std::uint32_t error = 0;
  // 1 and 2: bits 0..9 (every third set), input bits 0..9 (every fifth set).
  ASSERT_TRUE(Request({1, 0x01, 0, 0, 0, 10}, &a, &error)) << std::hex << error;
  EXPECT_EQ(a, (Bytes{1, 0x01, 2, 0x49, 0x02}));
  ASSERT_TRUE(Request({1, 0x02, 0, 0, 0, 10}, &a, &error));
  EXPECT_EQ(a, (Bytes{1, 0x02, 2, 0x21, 0x00}));
  // 3 and 4: ten registers.
  ASSERT_TRUE(Request({1, 0x03, 0, 5, 0, 10}, &a, &error));
  ASSERT_EQ(a.size(), 23u);
  EXPECT_EQ(a[2], 20);
  for (int i = 0; i < 10; ++i) EXPECT_EQ((a[3 + 2 * i] << 8) | a[4 + 2 * i], 0x3005 + i);
  ASSERT_TRUE(Request({1, 0x04, 0, 0, 0, 2}, &a, &error));
  EXPECT_EQ(a, (Bytes{1, 0x04, 4, 0x40, 0x00, 0x40, 0x01}));
  // 5, 6, 15, 16: echoes, and the mapping changed.
  ASSERT_TRUE(Request({1, 0x05, 0, 1, 0xFF, 0x00}, &a, &error));
  EXPECT_EQ(a, (Bytes{1, 0x05, 0, 1, 0xFF, 0x00}));
  EXPECT_EQ(m->tab_bits[1], 1);
  ASSERT_TRUE(Request({1, 0x06, 0, 7, 0xBE, 0xEF}, &a, &error));
  EXPECT_EQ(a, (Bytes{1, 0x06, 0, 7, 0xBE, 0xEF}));
  EXPECT_EQ(m->tab_registers[7], 0xBEEF);
  ASSERT_TRUE(Request({1, 0x0F, 0, 20, 0, 4, 1, 0x0A}, &a, &error));
  EXPECT_EQ(a, (Bytes{1, 0x0F, 0, 20, 0, 4}));
  EXPECT_EQ(m->tab_bits[20] + 2 * m->tab_bits[21] + 4 * m->tab_bits[22] + 8 * m->tab_bits[23],
            0x0A);
  ASSERT_TRUE(Request({1, 0x10, 0, 30, 0, 2, 4, 0x12, 0x34, 0x56, 0x78}, &a, &error));
  EXPECT_EQ(a, (Bytes{1, 0x10, 0, 30, 0, 2}));
  EXPECT_EQ(m->tab_registers[30], 0x1234);
  EXPECT_EQ(m->tab_registers[31], 0x5678);
}

TEST_P(EngineVsLibmodbus, ExceptionCodesAgree) {
  Bytes a;
  std::uint32_t error = 0;
  // Past the end of libmodbus's mapping: illegal data address.
  EXPECT_FALSE(Request({1, 0x03, 0, 99, 0, 2}, &a, &error));
  EXPECT_EQ(error, ORVAN_E_ILLEGAL_DATA_ADDRESS);
  // A function libmodbus does not know (without data bytes, so that its RTU side can frame it).
  EXPECT_FALSE(Request({1, 0x63}, &a, &error));
  EXPECT_EQ(error, ORVAN_E_ILLEGAL_FUNCTION);
  // A quantity past the Modbus limit: illegal data value.
  EXPECT_FALSE(Request({1, 0x04, 0, 0, 0, 126}, &a, &error));
  EXPECT_EQ(error, ORVAN_E_ILLEGAL_DATA_VALUE);
}

INSTANTIATE_TEST_SUITE_P(PtyAndTcp, EngineVsLibmodbus, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("ModbusTcp") : std::string("Pty");
                         });

}  // namespace
}  // namespace interop

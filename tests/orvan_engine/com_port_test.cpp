// The serial path through a real line: natively a pty whose other side the simulator serves in
// process; on Windows a COM port that the test script links to a pty (see com_port_over_pty.sh),
// served by zelk-rtu-sim on a second COM port. Real time: a real line cannot run on a test clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine_fixture.h"
#include "platform/last_error.h"
#include "rtu_sim/front_ends.h"

namespace engine_test {
namespace {

struct Answer {
  OrvanBool result;
  std::uint32_t error;
  std::uint32_t length;
  std::uint8_t bytes[260];
};

Answer Exchange(ComHandle h, Bytes content) {
  Answer a{};
  content.resize(content.size() + 2);
  plat::setLastError(0);
  a.result = OrvanJBusRequest(h, content.data(), static_cast<std::int32_t>(content.size()), a.bytes,
                              &a.length, 0);
  a.error = plat::getLastError();
  return a;
}

// The RTU at station 1 holds 0x0102 and 0x0103 in registers 0 and 1.
void ExerciseLine(ComHandle h) {
  ASSERT_NE(h, ORVAN_INVALID_HANDLE) << plat::getLastError();
  ASSERT_EQ(OrvanSetTimeout(h, 1000), 1);
  Answer a = Exchange(h, {1, 0x04, 0x00, 0x00, 0x00, 0x02});
  ASSERT_EQ(a.result, 1) << std::hex << a.error;
  EXPECT_EQ(a.length, 9u);
  EXPECT_EQ(Bytes(a.bytes, a.bytes + 7), (Bytes{1, 0x04, 4, 0x01, 0x02, 0x01, 0x03}));
  a = Exchange(h, {1, 0x06, 0x00, 0x10, 0xAB, 0xCD});
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.length, 8u);
  a = Exchange(h, {1, 0x03, 0xFF, 0xFF, 0x00, 0x02});
  EXPECT_EQ(a.error, ORVAN_E_ILLEGAL_DATA_ADDRESS);
  // A station nobody has: every attempt waits out the port's time-out.
  ASSERT_EQ(OrvanSetTimeout(h, 100), 1);
  OrvanSetNumberOfRetries(2);
  a = Exchange(h, {9, 0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(a.error, ORVAN_E_COMM);
  EXPECT_EQ(CountInLog("Modbus : No answer from device (2 retries)"), 1);
  OrvanSetNumberOfRetries(6);
}

class ComPortOverPty : public ::testing::Test {
 protected:
  void SetUp() override { ReloadLibrary(); }
};

#if !defined(_WIN32)
TEST_F(ComPortOverPty, ExchangesOnAPty) {
  rtusim::RtuModel model;
  model.addStation(1).registers[0] = 0x0102;
  model.station(1)->registers[1] = 0x0103;
  rtusim::LineFrontEnd line(model);
  ASSERT_TRUE(line.openPty()) << line.error();
  ASSERT_TRUE(line.start());
  const ComHandle h = OrvanOpenCom(line.slaveName().c_str(), 19200, 'N', 8, 1);
  ExerciseLine(h);
  EXPECT_EQ(model.station(1)->registers[0x10], 0xABCD);
  EXPECT_EQ(OrvanCloseCom(h), 1);
  line.stop();
}
#endif

// Run by com_port_over_pty.sh, which names the port in ZELK_TEST_COM_PORT.
TEST_F(ComPortOverPty, ExchangesOnTheNamedPort) {
  const char* port = std::getenv("ZELK_TEST_COM_PORT");
  if (port == nullptr || *port == '\0') GTEST_SKIP() << "run through com_port_over_pty.sh";
  const ComHandle h = OrvanOpenCom(port, 19200, 'N', 8, 1);
  ExerciseLine(h);
  EXPECT_EQ(OrvanCloseCom(h), 1);
}

}  // namespace
}  // namespace engine_test

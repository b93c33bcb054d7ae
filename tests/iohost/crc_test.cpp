// The host's CRC service against the standard Modbus CRC-16 vectors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host_rig.h"
#include "iohost/crc16.h"

namespace {

struct CrcCase {
  std::vector<std::uint8_t> bytes;
  std::uint16_t crc;
};

const CrcCase kCases[] = {
    {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},  // the CRC-16/MODBUS check value
    {{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},           // goes out as C5 CD
    {{0x01, 0x05, 0x00, 0x10, 0xFF, 0x00}, 0xFF8D},           // goes out as 8D FF
    {{0x01, 0x83, 0x02}, 0xF1C0},                             // goes out as C0 F1
    {{}, 0xFFFF},
};

TEST(Crc, StandardVectors) {
  for (const CrcCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "CRC " << std::hex << c.crc);
    EXPECT_EQ(iohost::modbusCrc16(c.bytes.data(), c.bytes.size()), c.crc);
  }
}

TEST(Crc, ThroughTheRegionFunctionAsTheDriverCallsIt) {
  iohost_test::VirtualTimeHost rig;
  ASSERT_TRUE(rig.apiLoaded);
  const zelk::ctregion::Api& api = rig.api;
  iohost::Host& host = rig.host;
  for (const CrcCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "CRC " << std::hex << c.crc);
    EXPECT_EQ(api.crc16(zelk::ctregion::kCrcMethodModbus, zelk::ctregion::kCrcInitial,
                        c.bytes.data(), static_cast<std::int16_t>(c.bytes.size())),
              c.crc);
  }
  EXPECT_TRUE(host.faults().empty());
  // Another method is not the host's: no CRC, and the misuse is on record.
  EXPECT_EQ(api.crc16(1, 0xFFFF, kCases[0].bytes.data(), 9), 0);
  EXPECT_EQ(host.faults().size(), 1u);
}

}  // namespace

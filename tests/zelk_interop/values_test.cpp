// Every value type of the driver written to and read from a libmodbus server, under every value
// of the byte, word and bit order settings: the registers libmodbus holds after a write are
// those worked out in register_layout.cpp, and reads give the host the values back.
#include <gtest/gtest.h>

#include "interop_rig.h"
#include "register_layout.h"

namespace zelk_interop {
namespace {

// Each value of each setting appears at least once.
const OrderSettings kOrders[] = {
    {"Float0Long0BcdPlainText0Bits0", 0, 0, 1, 0, 0},
    {"Float1Long1BcdSwapText1Bits1", 1, 1, 0, 1, 1},
    {"Float2Long2BcdPlainText1Bits0", 2, 2, 1, 1, 0},
    {"Float3Long3BcdSwapText0Bits1", 3, 3, 0, 0, 1},
};

// The cases fill this by position, so the order of the fields matters. registers and readBack are
// separate because a read need not return the bytes that were written.
struct RegisterCase {
  const char* name;
  std::uint8_t dataType;
  std::int32_t address;
  // Equals registers.size() in each case; the test uses this one for the request and the vector's
  // size for the checks.
  std::int16_t count;     // registers
  HostBytes write;        // the host's value buffer of the write
  Registers registers;    // what libmodbus must hold afterwards
  HostBytes readBack;     // what a read of those registers gives the host
  // 6 for a single register, 16 for several.
  std::uint8_t function;  // function code of the write frame
};

Registers concat(std::initializer_list<Registers> parts) {
  Registers out;
  for (const Registers& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// No padding is added: "ABCD" gives 5 bytes for a block of three registers. The expected registers
// still require the sixth byte to arrive as 0.
HostBytes textHost(const std::string& text) {
  HostBytes out(text.size() + 1, 0);  // the text and its NUL
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<std::uint8_t>(text[i]);
  return out;
}

// The cases of one run share the mapping, which is not refilled between them. Their address ranges
// must not overlap, and the register just after each range must stay free, because the test checks
// that it still has its initial value. The case at 10, for example, needs 11 untouched, so the
// next one starts at 12.
std::vector<RegisterCase> registerCases(const OrderSettings& s) {
  std::vector<RegisterCase> cases;
  // The only case with a single register, and so the only one that expects function 6. -2 is
  // 0xFFFE in two's complement.
  cases.push_back({"int16 one", 1, 10, 1, int16Host({-2}), {0xFFFE}, int16Host({-2}), 6});
  cases.push_back({"int16 three",
                   1,
                   12,
                   3,
                   int16Host({1, -1, 12345}),
                   {0x0001, 0xFFFF, 12345},
                   int16Host({1, -1, 12345}),
                   16});
  cases.push_back({"float one", 2, 20, 2, floatHost({1.0f}), floatRegisters(1.0f, s.floatMode),
                   floatHost({1.0f}), 16});
  cases.push_back(
      {"float two", 2, 24, 4, floatHost({-123.456f, 3.0e-5f}),
       concat({floatRegisters(-123.456f, s.floatMode), floatRegisters(3.0e-5f, s.floatMode)}),
       floatHost({-123.456f, 3.0e-5f}), 16});
  // 1234 and 7 show a byte swap (0x3412 and 0x0700), while 9999 looks the same either way.
  const Registers bcd =
      concat({bcd16Register(1234, s.sendBcdSwap), bcd16Register(9999, s.sendBcdSwap),
              bcd16Register(7, s.sendBcdSwap)});
  // The expected read is worked out from the registers, not from the written values: with
  // SendBCDSwap 0, 1234 is held as 0x3412 and reads back as 3412, and 7 as 700.
  cases.push_back({"bcd16 three", 3, 30, 3, uint16Host({1234, 9999, 7}), bcd, bcd16Read(bcd), 16});
  // LongDataType 0 and 2 split at 10000: the ten-thousands must fit a register.
  const bool binary = s.longDataType == 1 || s.longDataType == 3;
  // 99999999 splits into 9999 and 9999. A negative number can be tested only with the binary
  // types, since -123456789 taken as unsigned and divided by 10000 gives 417151, too large for a
  // register.
  const std::vector<std::int32_t> longs = {123456, binary ? -123456789 : 99999999};
  cases.push_back(
      {"long two", 4, 40, 4, int32Host(longs),
       concat({longRegisters(longs[0], s.longDataType), longRegisters(longs[1], s.longDataType)}),
       int32Host(longs), 16});
  // The expected registers take no setting, so this case must give the same result under all the
  // orders.
  cases.push_back({"bcd32 two", 5, 50, 4, uint32Host({12345678, 99999999}),
                   concat({bcd32Registers(12345678), bcd32Registers(99999999)}),
                   uint32Host({12345678, 99999999}), 16});
  const Registers even = textRegisters("ABCD", s.stringReverse);
  // Five bytes are written but six are expected back: the text, its NUL and the padding byte.
  cases.push_back(
      {"text even", 7, 60, 3, textHost("ABCD"), even, textRead(even, s.stringReverse), 16});
  // Three characters and the NUL fill two registers exactly, so here nothing is padded.
  const Registers odd = textRegisters("XYZ", s.stringReverse);
  cases.push_back({"text odd", 7, 70, 2, textHost("XYZ"), odd, textRead(odd, s.stringReverse), 16});
  return cases;
}

// The space is a parameter so that the same case can be read from holding and from input
// registers.
iohost::IoBlock registerBlock(std::int32_t space, const RegisterCase& c) {
  iohost::IoBlock b;
  b.space = space;
  b.address = c.address;
  b.count = c.count;
  b.unitBits = 16;
  b.dataType = c.dataType;
  return b;
}

// Each TEST_P below runs once for every entry of kOrders, with a newly loaded driver each time.
class ValuesThroughLibmodbus : public InteropRig,
                               public ::testing::WithParamInterface<OrderSettings> {
 protected:
  void SetUp() override {
    // Refills the mapping before the driver starts. If start() fails, the fatal assertion keeps
    // the test body from running, so the bodies can rely on host, channel and unit.
    InteropRig::SetUp();
    ASSERT_TRUE(start(GetParam().ini()));
  }
  // Byte 0 of an RTU frame is the slave address and byte 1 the function code. read() and write()
  // wait for completion, so the last frame written belongs to the request just made. 0, which is
  // no valid function code, stands for no usable frame.
  std::uint8_t lastFunction() {
    std::vector<std::vector<std::uint8_t>> w = host->written(kPort);
    return w.empty() || w.back().size() < 2 ? 0 : w.back()[1];
  }
};

TEST_P(ValuesThroughLibmodbus, RegisterTypesWriteTheDocumentedRegistersAndReadBack) {
  for (const RegisterCase& c : registerCases(GetParam())) {
    SCOPED_TRACE(c.name);
    const int after = c.address + static_cast<int>(c.registers.size());
    auto w = write(registerBlock(iohost::kHoldingRegisters, c), c.write);
    EXPECT_EQ(w->status(), 0);
    EXPECT_EQ(w->error(), 0);
    EXPECT_EQ(lastFunction(), c.function);
    // Looks into libmodbus's mapping directly, so a mistake made alike in the driver's writing and
    // reading cannot cancel out here.
    EXPECT_EQ(holding(c.address, static_cast<int>(c.registers.size())), c.registers);
    // Catches a write that runs one register too far: after the case at 10, register 11 must still
    // hold 0x500B.
    EXPECT_EQ(holding(after, 1), Registers{static_cast<std::uint16_t>(0x5000 + after)})
        << "the register after the value changed";

    auto r = read(registerBlock(iohost::kHoldingRegisters, c));
    EXPECT_EQ(r->status(), 0);
    EXPECT_EQ(HostBytes(r->data(), r->data() + r->dataSize()), c.readBack);

    // The same registers in libmodbus's input registers, read through function 4.
    server().withMapping([&c](modbus_mapping_t& m) {
      // From here on both tables hold the same values at these addresses, so the data alone would
      // not show which one was read. The check for function 4 below does that.
      for (std::size_t i = 0; i < c.registers.size(); ++i) {
        m.tab_input_registers[c.address + static_cast<int>(i)] = c.registers[i];
      }
    });
    auto in = read(registerBlock(iohost::kInputRegisters, c));
    EXPECT_EQ(in->status(), 0);
    EXPECT_EQ(HostBytes(in->data(), in->data() + in->dataSize()), c.readBack);
    EXPECT_EQ(lastFunction(), 4);
  }
}

// For registers the address is 16 times the register number plus the element within it, and count
// is a number of bits.
iohost::IoBlock bitBlock(std::int32_t space, std::int32_t address, std::int16_t count) {
  iohost::IoBlock b;
  b.space = space;
  b.address = address;
  b.count = count;
  b.unitBits = 1;  // bits are addressed one by one, in registers too
  b.dataType = 0;
  return b;
}

TEST_P(ValuesThroughLibmodbus, CoilsAndDiscreteInputs) {
  server().withMapping([](modbus_mapping_t& m) {
    m.tab_bits[20] = 1;  // neighbours of the written coils
    m.tab_bits[31] = 1;
    // A pattern of period 3 gives three different bytes for inputs 8 to 31, namely 24 49 92, so
    // shifted or exchanged bytes would show.
    for (int i = 8; i < 32; ++i) m.tab_input_bits[i] = static_cast<std::uint8_t>(i % 3 == 1);
  });
  const std::vector<std::uint8_t> pattern = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1};
  // The ten coils start off a byte boundary and pack into 4D 03. The six unused bits of the second
  // byte are 0 and must not reach coil 31, which was set beforehand for this reason.
  auto w = write(bitBlock(iohost::kCoils, 21, 10), packBits(pattern));
  EXPECT_EQ(w->status(), 0);
  EXPECT_EQ(lastFunction(), 15);
  std::vector<std::uint8_t> coils;
  // The mapping keeps one byte per coil, so this copies coils 16 to 31 as separate values.
  server().withMapping(
      [&coils](modbus_mapping_t& m) { coils.assign(m.tab_bits + 16, m.tab_bits + 32); });
  // Coils 16 to 31: 20 and 31 set before, the pattern at 21 to 30.
  const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1};
  EXPECT_EQ(coils, expected);

  // Bit reads are framed in whole bytes: coils 16 to 31.
  auto r = read(bitBlock(iohost::kCoils, 16, 16));
  EXPECT_EQ(r->status(), 0);
  // The 16 coils pack into B0 E9, with coil 16 in the lowest bit of the first byte.
  EXPECT_EQ(HostBytes(r->data(), r->data() + r->dataSize()), packBits(expected));

  // Coil 40 starts at 0, so 1 comes first: each of the two writes then has to change the coil. A
  // single coil goes out with function 5, not 15.
  for (std::uint8_t value : {1, 0}) {
    auto single = write(bitBlock(iohost::kCoils, 40, 1), HostBytes{value});
    EXPECT_EQ(single->status(), 0);
    EXPECT_EQ(lastFunction(), 5);
    // 99 is neither coil value, so the comparison cannot pass on the initial value.
    std::uint8_t coil = 99;
    server().withMapping([&coil](modbus_mapping_t& m) { coil = m.tab_bits[40]; });
    EXPECT_EQ(coil, value);
  }

  std::vector<std::uint8_t> inputs;
  // The same rule as in the mapping above, starting at input 8, so inputs[0] is input 8.
  for (int i = 8; i < 32; ++i) inputs.push_back(static_cast<std::uint8_t>(i % 3 == 1));
  auto di = read(bitBlock(iohost::kDiscreteInputs, 8, 24));
  EXPECT_EQ(di->status(), 0);
  EXPECT_EQ(lastFunction(), 2);
  EXPECT_EQ(HostBytes(di->data(), di->data() + di->dataSize()), packBits(inputs));
}

TEST_P(ValuesThroughLibmodbus, BitsInHoldingRegistersFollowRegisterBitReverse) {
  const int reverse = GetParam().registerBitReverse;
  server().withMapping([](modbus_mapping_t& m) {
    m.tab_registers[90] = 0xA5A5;
    m.tab_registers[91] = 0x0F0F;
  });
  // Six bits from bit 13 of register 90: three in register 90, three in register 91.
  const std::int32_t address = 16 * 90 + 13;
  const std::vector<std::uint8_t> bits = {0, 1, 0, 1, 1, 0};
  // Starts from the values in the mapping, so the comparison also covers the 26 bits that the
  // write must leave alone.
  Registers expected = {0xA5A5, 0x0F0F};
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // Counted from element 0 of register 90, so it runs from 13 to 18: the quotient by 16 picks
    // the register, the remainder the element. With RegisterBitReverse 0 the result is 0xA5A2 and
    // 0xCF0F, with 1 it is 0x45A5 and 0x0F0B.
    const int element = 13 + static_cast<int>(i);
    const std::uint16_t mask = static_cast<std::uint16_t>(1u << registerBit(element % 16, reverse));
    std::uint16_t& reg = expected[static_cast<std::size_t>(element / 16)];
    reg = static_cast<std::uint16_t>(bits[i] != 0 ? (reg | mask) : (reg & ~mask));
  }
  // Drops the frames sent while starting, such as the unit probe, so that the count below covers
  // this write alone.
  host->clearWritten(kPort);
  auto w = write(bitBlock(iohost::kHoldingRegisters, address, 6), packBits(bits));
  EXPECT_EQ(w->status(), 0);
  EXPECT_EQ(w->error(), 0);
  std::vector<std::vector<std::uint8_t>> frames = host->written(kPort);
  // Only three bits of each register are given, so the others must be read before whole registers
  // can be written back. The assertion is fatal because the next lines index both frames.
  ASSERT_EQ(frames.size(), 2u) << "a read of the registers, then their write";
  EXPECT_EQ(frames[0][1], 3);
  EXPECT_EQ(frames[1][1], 16);
  EXPECT_EQ(holding(90, 2), expected);
  EXPECT_EQ(holding(92, 1), Registers{0x5000 + 92});

  auto r = read(bitBlock(iohost::kHoldingRegisters, 16 * 90, 32));
  EXPECT_EQ(r->status(), 0);
  const HostBytes got(r->data(), r->data() + r->dataSize());
  // Compares all 32 elements, four host bytes, including those that were not written.
  EXPECT_EQ(got, bitsOfRegisters(expected, reverse));
  // Checks the written bits without registerBit: whatever the setting, they must come back at the
  // elements they were written to. Element 13 is bit 5 of host byte 1.
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const std::size_t element = 13 + i;
    EXPECT_EQ((got[element / 8] >> (element % 8)) & 1, bits[i]) << "bit " << i << " read back";
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, ValuesThroughLibmodbus, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<OrderSettings>& i) {
                           // googletest accepts only letters, digits and underscores in these
                           // names and needs them unique, which restricts the name field of new
                           // kOrders entries.
                           return std::string(i.param.name);
                         });

// The worked-out layouts against the documented byte sequences, so that the expectations above
// cannot drift with the driver.
TEST(RegisterLayout, MatchesTheDocumentedExamples) {
  // Literal expectations, using neither driver nor server. 1.0f is 0x3F800000, and its two halves
  // differ, so the four modes give four different results.
  EXPECT_EQ(floatRegisters(1.0f, 0), (Registers{0x0000, 0x3F80}));
  EXPECT_EQ(floatRegisters(1.0f, 1), (Registers{0x3F80, 0x0000}));
  EXPECT_EQ(floatRegisters(1.0f, 2), (Registers{0x0000, 0x803F}));
  EXPECT_EQ(floatRegisters(1.0f, 3), (Registers{0x803F, 0x0000}));
  // 12 and 3456, since 123456 is 12 x 10000 + 3456; types 1 and 3 use the halves of 0x0001E240
  // instead.
  EXPECT_EQ(longRegisters(123456, 0), (Registers{0x000C, 0x0D80}));
  EXPECT_EQ(longRegisters(123456, 1), (Registers{0x0001, 0xE240}));
  EXPECT_EQ(longRegisters(123456, 2), (Registers{0x0D80, 0x000C}));
  EXPECT_EQ(longRegisters(123456, 3), (Registers{0xE240, 0x0001}));
  EXPECT_EQ(bcd16Register(1234, 1), Registers{0x1234});
  EXPECT_EQ(bcd16Register(1234, 0), Registers{0x3412});
  EXPECT_EQ(bcd16Read({0x1234}), uint16Host({1234}));
  EXPECT_EQ(bcd32Registers(12345678), (Registers{0x1234, 0x5678}));
  // The last register holds the NUL and the padding byte, so it is 0 in both byte orders.
  EXPECT_EQ(textRegisters("ABCD", 0), (Registers{0x4241, 0x4443, 0x0000}));
  EXPECT_EQ(textRegisters("ABCD", 1), (Registers{0x4142, 0x4344, 0x0000}));
  // Element 0 is the most significant bit unless the setting is 1.
  EXPECT_EQ(registerBit(0, 0), 15);
  EXPECT_EQ(registerBit(0, 1), 0);
}

}  // namespace
}  // namespace zelk_interop

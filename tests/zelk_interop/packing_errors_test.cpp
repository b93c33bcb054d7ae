// Reads packed into one frame and cut back into each request's slice, libmodbus's exception
// answers mapped to the driver's statuses, and a request libmodbus ignores timing out on the
// stand-in's virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "interop_rig.h"
#include "register_layout.h"

namespace zelk_interop {
namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;

iohost::IoBlock block(std::int32_t space, std::int32_t address, std::int16_t count,
                      std::uint8_t dataType) {
  iohost::IoBlock b;
  b.space = space;
  b.address = address;
  b.count = count;
  b.unitBits = space <= iohost::kDiscreteInputs ? 1 : 16;
  b.dataType = dataType;
  return b;
}

// Function, start and quantity of a request frame.
std::vector<std::uint8_t> head(const std::vector<std::uint8_t>& frame) {
  return std::vector<std::uint8_t>(frame.begin() + 1,
                                   frame.begin() + std::min<std::size_t>(6, frame.size()));
}

std::string framesText(const Frames& frames) {
  std::string out;
  char hex[4];
  for (const auto& f : frames) {
    out += "\n ";
    for (std::uint8_t b : f) {
      std::snprintf(hex, sizeof hex, " %02X", b);
      out += hex;
    }
  }
  return out;
}

class PackingThroughLibmodbus : public InteropRig {};

TEST_F(PackingThroughLibmodbus, NeighbouringReadsShareAFrameAndGetTheirSlices) {
  ASSERT_TRUE(start({}));  // FloatMode 0, LongDataType 0, StringReverse 0, packGap 50
  struct Tag {
    const char* name;
    iohost::IoBlock block;
    Registers registers;  // placed in libmodbus's mapping at the tag's address
    HostBytes expected;
  };
  const Registers text = textRegisters("HELLO", 0);
  // Queued out of address order; the holding registers from 0 to 31 with gaps go in one frame,
  // the far tag (a gap of 158 registers, more than 4 x packGap bytes) and the input register in
  // frames of their own.
  const std::vector<Tag> tags = {
      {"text at 20", block(3, 20, 3, 7), text, textRead(text, 0)},
      {"ints at 0", block(3, 0, 2, 1), {1234, 0xFFFF}, int16Host({1234, -1})},
      {"far int at 190", block(3, 190, 2, 1), {7, 8}, int16Host({7, 8})},
      {"float at 5", block(3, 5, 2, 2), floatRegisters(2.5f, 0), floatHost({2.5f})},
      {"input at 3", block(4, 3, 1, 1), {0x0102}, int16Host({0x0102})},
      {"long at 12", block(3, 12, 2, 4), longRegisters(987654, 0), int32Host({987654})},
      {"bcd at 30", block(3, 30, 1, 3), bcd16Register(4321, 1), uint16Host({4321})},
      {"int at 31", block(3, 31, 1, 1), {0x8000}, int16Host({-32768})},
  };
  server().withMapping([&tags](modbus_mapping_t& m) {
    for (const Tag& t : tags) {
      std::uint16_t* table = t.block.space == 4 ? m.tab_input_registers : m.tab_registers;
      for (std::size_t i = 0; i < t.registers.size(); ++i) {
        table[t.block.address + static_cast<int>(i)] = t.registers[i];
      }
    }
  });
  host->clearWritten(kPort);
  const iohost::Statistics before = host->statistics(channel);
  // A send delay on the virtual clock lets every read be queued before the first frame is built;
  // the frames after it go out at once.
  host->driverInfo()->sendDelay = 5;
  std::vector<std::shared_ptr<iohost::Request>> requests;
  for (const Tag& t : tags) requests.push_back(host->read(channel, unit, t.block));
  host->driverInfo()->sendDelay = 0;
  host->advance(5);
  ASSERT_TRUE(pump([&requests] {
    for (const auto& r : requests) {
      if (!r->completed()) return false;
    }
    return true;
  })) << framesText(host->written(kPort))
      << " libmodbus took " << server().receives();

  for (std::size_t i = 0; i < tags.size(); ++i) {
    SCOPED_TRACE(tags[i].name);
    EXPECT_EQ(requests[i]->status(), 0);
    EXPECT_EQ(requests[i]->error(), 0);
    EXPECT_EQ(HostBytes(requests[i]->data(), requests[i]->data() + requests[i]->dataSize()),
              tags[i].expected);
  }
  const Frames frames = host->written(kPort);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(head(frames[0]), (std::vector<std::uint8_t>{3, 0, 0, 0, 32}));
  EXPECT_EQ(head(frames[1]), (std::vector<std::uint8_t>{3, 0, 190, 0, 2}));
  EXPECT_EQ(head(frames[2]), (std::vector<std::uint8_t>{4, 0, 3, 0, 1}));
  const iohost::Statistics after = host->statistics(channel);
  EXPECT_EQ(after.counters[8] - before.counters[8], 5u) << "reads packed into another's frame";
  EXPECT_EQ(after.counters[10] - before.counters[10], 3u) << "read frames";
}

struct ExceptionCase {
  const char* name;
  iohost::IoBlock block;
  bool write;
  int forced;  // exception libmodbus is told to answer with; 0: its own answer
  std::int32_t error;
  std::int16_t status;
};

class ExceptionsThroughLibmodbus : public InteropRig {};

TEST_F(ExceptionsThroughLibmodbus, MapToDriverErrorsAndStatuses) {
  ASSERT_TRUE(start({}));
  const ExceptionCase cases[] = {
      // libmodbus's own answers: its mapping has 200 of each.
      {"read past the mapping", block(3, 199, 2, 1), false, 0, 258, 0x2001},
      {"write past the mapping", block(3, 250, 1, 1), true, 0, 258, 0x2001},
      {"input registers past the mapping", block(4, 300, 2, 2), false, 0, 258, 0x2001},
      {"read of 126 registers", block(3, 0, 126, 1), false, 0, 259, 0x2001},
      // Four coils are less than a byte: the frame asks for quantity 0.
      {"coil read of quantity 0", block(1, 0, 4, 0), false, 0, 259, 0x2001},
      // Exceptions libmodbus is told to answer with.
      {"illegal function", block(3, 0, 1, 1), false, 1, 257, 0x2008},
      {"server failure", block(3, 0, 1, 1), false, 4, 260, 0x2008},
      {"server busy on a write", block(3, 0, 1, 1), true, 6, 262, 0x2008},
  };
  for (const ExceptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t reports = host->reports().size();
    if (c.forced != 0) server().failNext(c.forced);
    auto r = c.write ? write(c.block, HostBytes(2, 0x11)) : read(c.block);
    EXPECT_EQ(r->error(), c.error);
    EXPECT_EQ(r->status(), c.status);
    // Errors without a status of their own are reported to the host as well.
    EXPECT_EQ(host->reports().size(), reports + (c.status == 0x2008 ? 1u : 0u));
  }
  // An exception is an answer: the unit stays online and the next read succeeds.
  const zelk::UnitRecord* u = host->unitRecord(channel, unit);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->flags & zelk::kUnitOnline, zelk::kUnitOnline);
  const std::int16_t errors = u->errorCount;  // a packed field: read into a value first
  EXPECT_EQ(errors, 0);
  auto r = read(block(3, 0, 1, 1));
  EXPECT_EQ(r->status(), 0);
  EXPECT_EQ(HostBytes(r->data(), r->data() + r->dataSize()), int16Host({0x5000}));
}

TEST_F(ExceptionsThroughLibmodbus, AProbeAnsweredWithIllegalAddressSucceeds) {
  // The probe reads 16 discrete inputs at InitUnitAddress, past libmodbus's mapping.
  ASSERT_TRUE(start({{"InitUnitAddress", "1000"}}));
  const Frames frames = host->written(kPort);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(head(frames.back()), (std::vector<std::uint8_t>{2, 0x03, 0xE8, 0, 16}));
  const zelk::UnitRecord* u = host->unitRecord(channel, unit);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->flags & zelk::kUnitOnline, zelk::kUnitOnline);
}

TEST_F(ExceptionsThroughLibmodbus, ARequestLibmodbusIgnoresTimesOutOnVirtualTime) {
  ASSERT_TRUE(start({}));
  host->clearWritten(kPort);
  const int taken = server().receives();
  const std::uint64_t t0 = host->now();
  // Slave 2: libmodbus (slave 1) ignores the probe, then waits for slave 2's answer for its
  // response time-out; the retransmission goes out once that wait is over.
  auto probe = host->openUnit(channel, "2");
  ASSERT_TRUE(server().waitReceives(taken + 2, kSafetyLimitMs));
  host->settle();
  EXPECT_FALSE(probe->completed());
  host->advance(1000);  // the response time-out: one retransmission
  ASSERT_TRUE(server().waitReceives(taken + 4, kSafetyLimitMs));
  host->settle();
  EXPECT_FALSE(probe->completed());
  host->advance(1000);
  ASSERT_TRUE(probe->completed());
  EXPECT_EQ(probe->error(), 21);
  EXPECT_EQ(probe->status(), 0x2008);
  EXPECT_EQ(host->now() - t0, 2000u);
  const Frames frames = host->written(kPort);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(frames[0][0], 2);
  const zelk::UnitRecord* u = host->unitRecord(channel, probe->record.unit);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->flags & zelk::kUnitOnline, 0u) << "a failed probe leaves the unit offline";
  // Unit 1 on the same channel still answers, once the quiet after the unanswered
  // transmissions (three time-outs after the last one, then 69 ms of silence) is over.
  host->advance(2069);
  auto r = read(block(3, 1, 1, 1));
  EXPECT_EQ(r->status(), 0);
  EXPECT_EQ(HostBytes(r->data(), r->data() + r->dataSize()), int16Host({0x5001}));
}

}  // namespace
}  // namespace zelk_interop

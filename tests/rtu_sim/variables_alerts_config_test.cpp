// The simulated RTU's string variables, memory banks and alert stack: their configuration
// sections and the frames they answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/alert_stack.h"
#include "rtu_sim/config_file.h"
#include "rtu_sim/crc.h"
#include "rtu_sim/sessions.h"
#include "rtu_sim/zelk_variables.h"

namespace rtusim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes withCrc(Bytes frame) {
  appendCrc(&frame);
  return frame;
}

class ZelkFunctions : public ::testing::Test {
 protected:
  // The virtual clock is put in place before the session is built, and station 1 exists before a
  // test loads a configuration. The order of the members below matters: clockScope and session are
  // built from the members declared before them.
  ZelkFunctions() : clockScope(clock), session(model) { model.addStation(1); }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Load(const std::string& text) {
    std::string error;
    ASSERT_TRUE(loadConfigText(text, model, &error)) << error;
  }
  // Feeds a request (check bytes added) and gives the answer without its check bytes.
  Bytes Exchange(const Bytes& request) {
    Bytes frame = withCrc(request);
    session.feed(frame.data(), frame.size());
    Bytes answer = session.collect();
    // The size test keeps an empty answer empty; without it the subtraction would wrap round to a
    // huge size.
    if (answer.size() >= 2) answer.resize(answer.size() - 2);
    return answer;
  }
  plat::VirtualClock clock;
  plat::ScopedClock clockScope;
  RtuModel model;
  RtuLineSession session;
};

TEST_F(ZelkFunctions, VariablesSectionSetsSpacesAndStrings) {
  Load(
      "[variables 1]\n"
      "bit 0x6E01 = 1\n"
      "word 0x5610 = 3 200\n"
      "type 40 3 = 0x12345678\n"
      "type 5 2 = 1 1\n"
      "string 0x6000 = \"Pump 3   \"\n"
      "string 0x6001 = \"Caf\\x82\"\n");
  Station& st = *model.station(1);
  // Two entries meet here: "bit 0x6E01" sets the first bit, and "type 5 2 = 1 1" sets the next
  // two, one value per address.
  EXPECT_EQ(st.bits[0x6E01], 1);
  EXPECT_EQ(st.bits[0x6E02], 1);
  EXPECT_EQ(st.bits[0x6E03], 1);
  EXPECT_EQ(st.registers[0x5611], 200);
  // A 32-bit value takes two registers with the high half first: 0x12345678 becomes 0x1234 and
  // then 0x5678.
  EXPECT_EQ(st.registers[0x5906], 0x1234);
  EXPECT_EQ(st.registers[0x5907], 0x5678);
  // A read with a count of 1 returns the whole string, here 4 bytes instead of the 2 of a
  // register. The loader turns the written escape \x82 into a single byte.
  EXPECT_EQ(Exchange({1, 4, 0x60, 0x01, 0x00, 0x01}), (Bytes{1, 4, 4, 'C', 'a', 'f', 0x82}));
  // Other reads at a string variable's address see the register.
  EXPECT_EQ(Exchange({1, 4, 0x60, 0x00, 0x00, 0x02}), (Bytes{1, 4, 4, 0, 0, 0, 0}));
}

// The text starts at offset 6, where a register write has its byte count. "~tilde" is the hard
// case: its first character is 126, exactly the byte count of a 63-register write. The lengths
// differ, 6 + 63 = 69 bytes against 7 + 126 = 133 before the check bytes.
TEST_F(ZelkFunctions, StringWriteFramesHaveNoByteCount) {
  for (const std::string text : {"Hello", "~tilde"}) {
    Bytes request{1, 16, 0x70, 0x00, 0x00, 0x3F};
    request.insert(request.end(), text.begin(), text.end());
    request.resize(69, 0);
    EXPECT_EQ(Exchange(request), (Bytes{1, 16, 0x70, 0x00, 0x00, 0x3F})) << text;
    // The zero padding does not come back: "Hello" gives 3 + 5 = 8 bytes, not 3 + 63.
    EXPECT_EQ(Exchange({1, 4, 0x70, 0x00, 0x00, 0x01}).size(), 3 + text.size()) << text;
  }
  // A write of 63 registers with its byte count of 126 is still a register write.
  Bytes request{1, 16, 0x10, 0x00, 0x00, 0x3F, 126};
  request.resize(7 + 126, 0x11);
  EXPECT_EQ(Exchange(request), (Bytes{1, 16, 0x10, 0x00, 0x00, 0x3F}));
  EXPECT_EQ(model.station(1)->registers[0x1000 + 62], 0x1111);
}

TEST_F(ZelkFunctions, MemoryBanksAnswerFunction63) {
  Load(
      "[memory]\n"
      "bank 0 0x01D0 = 02\n"
      "bank 255 0xFFFC = 00 80\n"
      "bank 0xFE 0 = 4649 4C45 00\n");
  // The address travels low byte first, so D0 01 is 0x01D0. The bank byte is the configured bank
  // plus 4, modulo 256: bank 0 is asked for as 4, bank 255 as 3 and bank 0xFE as 2.
  EXPECT_EQ(Exchange({1, 0x63, 0xD0, 0x01, 0x04, 0x01}), (Bytes{1, 0x63, 1, 0x02}));
  EXPECT_EQ(Exchange({1, 0x63, 0xFC, 0xFF, 0x03, 0x02}), (Bytes{1, 0x63, 2, 0x00, 0x80}));
  EXPECT_EQ(Exchange({1, 0x63, 0x00, 0x00, 0x02, 0x03}), (Bytes{1, 0x63, 3, 'F', 'I', 'L'}));
  // A refusal sets the top bit of the function, 0x63 to 0xE3, and adds a code: 2 for a place that
  // cannot be read, 3 for a length that is too large.
  EXPECT_EQ(Exchange({1, 0x63, 0x00, 0x00, 0x09, 0x01}), (Bytes{1, 0xE3, 2}));  // no bank
  EXPECT_EQ(Exchange({1, 0x63, 0xFF, 0xFF, 0x04, 0x02}), (Bytes{1, 0xE3, 2}));  // past 0xFFFF
  EXPECT_EQ(Exchange({1, 0x63, 0x00, 0x00, 0x04, 0xFC}), (Bytes{1, 0xE3, 3}));  // 252 bytes
}

TEST_F(ZelkFunctions, AlertsSectionPushesAndSetsSlots) {
  Load(
      "[alerts 1]\n"
      "newest = 0\n"
      "alert = format=0 status=0x81 text=\"PUMP1   x\"\n"
      "alert = format=1 status=0x40 attribute=0x12 text=\"AB\"\n"
      "slot 200 = format=0 code=7 attribute=0x1F\n"
      "slot 201 = data=\"01 02\"\n"
      "slot 202 = format=1 text=x\n"
      "slot 202 = empty\n");
  const Station& st = *model.station(1);
  EXPECT_EQ(st.registers[kAlertsStoredRegister], 2);
  // "newest = 0" names the slot the first alert takes, not one already filled: the two alerts land
  // in slots 0 and 1.
  EXPECT_EQ(st.registers[kNewestAlertRegister], 1);
  Bytes first{1, 0x21, 13, 0x81, 0, 0, 0};
  for (char c : std::string("PUMP1   x")) first.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(Exchange({1, 0x21, 0}), first);
  // The count is 7 leading bytes plus 2 of text. Format 1 gives status and attribute a byte each;
  // format 0 above has only 4 leading bytes.
  EXPECT_EQ(Exchange({1, 0x21, 1}), (Bytes{1, 0x21, 9, 0x40, 0x12, 0xFF, 1, 0, 0, 0, 'A', 'B'}));
  // Only the low four bits of the attribute survive in format 0, so 0x1F is answered as 0x0F.
  EXPECT_EQ(Exchange({1, 0x21, 200}), (Bytes{1, 0x21, 4, 0x0F, 0, 0, 7}));
  EXPECT_EQ(Exchange({1, 0x21, 201}), (Bytes{1, 0x21, 2, 1, 2}));
  // The later entry for slot 202 wins, and an emptied slot answers like one that was never filled:
  // a count of 0.
  EXPECT_EQ(Exchange({1, 0x21, 202}), (Bytes{1, 0x21, 0}));
  EXPECT_EQ(Exchange({1, 0x21, 3}), (Bytes{1, 0x21, 0}));
}

TEST_F(ZelkFunctions, AlertStackWrapsAndHoldsAtMost256) {
  std::string text = "[alerts]\nnewest = 250\n";
  for (int i = 0; i < 260; ++i) text += "alert = format=1\n";
  Load(text);
  EXPECT_EQ(model.station(1)->registers[kAlertsStoredRegister], 256);
  // The first alert takes slot 250 and the last is 259 further on: 509 - 256 = 253. The stored
  // count stops at 256 although 260 were pushed.
  EXPECT_EQ(model.station(1)->registers[kNewestAlertRegister], (250 + 259) % 256);
}

TEST_F(ZelkFunctions, WriteOf0x0081To0x5618AcknowledgesTheAlarms) {
  std::vector<std::string> events;
  model.setEventLog([&](const std::string& line) { events.push_back(line); });
  clock.setTime(1709280000);
  struct Case {
    Bytes request;
    bool acknowledges;
  };
  // What counts is the value that reaches register 0x5618, by either write function. The fourth
  // request covers 0x5617 to 0x5619 and puts 0x0081 in the middle; the last announces two
  // registers but only 2 data bytes.
  const Case cases[] = {
      {{1, 6, 0x56, 0x18, 0x00, 0x81}, true},
      {{1, 6, 0x56, 0x18, 0x00, 0x80}, false},  // another value
      {{1, 6, 0x56, 0x19, 0x00, 0x81}, false},  // another register
      {{1, 16, 0x56, 0x17, 0, 3, 6, 0, 0, 0, 0x81, 0, 0}, true},
      {{1, 16, 0x56, 0x17, 0, 3, 6, 0, 0x81, 0, 0, 0, 0}, false},  // 0x81 went to 0x5617
      {{1, 16, 0x56, 0x18, 0, 2, 2, 0, 0x81}, false},              // refused: wrong byte count
  };
  // The total carries over from case to case, so a request that must not acknowledge has to leave
  // both the count and the log as they were.
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.request));
    Exchange(c.request);
    if (c.acknowledges) ++expected;
    EXPECT_EQ(alarmAcknowledgements(model, 1), expected);
    EXPECT_EQ(events.size(), expected);
  }
  EXPECT_EQ(events, std::vector<std::string>(2, "ack station 1"));
  model.withStation(1, [](Station& st) {
    EXPECT_EQ(st.state<AlarmAcknowledgements>().times,
              (std::vector<std::int64_t>{1709280000, 1709280000}));
  });
  EXPECT_EQ(alarmAcknowledgements(model, 9), 0u) << "no such station";
  // The log callback refers to the local `events`, while the model belongs to the fixture and
  // outlives it, so the callback must be removed before the test ends.
  model.setEventLog(nullptr);
}

TEST(ZelkConfigErrors, RefusedEntriesNameTheirLine) {
  // With the 7 leading bytes of format 1, 245 characters would make an alert of 252 bytes.
  const std::string tooLong = "alert = format=1 text=\"" + std::string(245, 'x') + "\"\n";
  const std::string cases[] = {
      "[variables]\nword 0x10000 = 1\n",
      "[variables]\nbit 0 = 2\n",
      "[variables]\nword 0xFFFF = 1 2\n",
      "[variables]\ndword 0 = 0x100000000\n",
      "[variables]\ntype 6 0 = 1\n",
      "[variables]\ntype 23 256 = 1\n",
      "[variables]\ntype 144 4 = 1 2\n",
      "[variables]\nword 5 =\n",
      "[variables]\nregister 5 = 1\n",
      "[variables]\nstring 0 = \"open\n",
      "[memory]\nbank 256 0 = 00\n",
      "[memory]\nbank 0 0xFFFF = 00 01\n",
      "[memory]\nbank 0 0 = 0G\n",
      "[memory]\nsegment 0 0 = 00\n",
      "[alerts]\nstored = -1\n",
      "[alerts]\nslot 256 = empty\n",
      "[alerts]\nalert = format=255\n",
      "[alerts]\nalert = colour=red\n",
      "[alerts]\nalert = status=0x100\n",
      "[alerts]\nalert = data=\"0\"\n",
      "[alerts]\n" + tooLong,
  };
  for (const std::string& text : cases) {
    RtuModel model;
    std::string error;
    EXPECT_FALSE(loadConfigText(text, model, &error)) << text;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace rtusim

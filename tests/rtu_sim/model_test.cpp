// The simulated RTUs through the byte interface of their sessions: exact frames in and out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/crc.h"
#include "rtu_sim/sessions.h"

namespace rtusim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the frame by value, so callers can pass a temporary or keep their own frame without check
// bytes.
Bytes withCrc(Bytes frame) {
  appendCrc(&frame);
  return frame;
}

struct FaultCase {
  const char* text;
  Bytes answer;  // expected bytes on the line (complete frame given here)
};

// A session of `Session`'s kind with the simulated RTUs behind it, on the virtual clock.
template <typename Session>
class SessionFixture : public ::testing::Test {
 protected:
  // The clock is installed before the session is built, and the session holds on to the model, so
  // the order of the members below matters.
  SessionFixture() : clockScope(clock), session(model) {}
  // Collects without letting time pass, so an answer that is not yet due comes back as empty.
  Bytes exchange(const Bytes& frame) {
    session.feed(frame.data(), frame.size());
    return session.collect();
  }
  // Each case's fault shapes the answer to `request`, that of the next request is `good` again.
  void expectEachFaultShapesTheAnswer(const std::vector<FaultCase>& cases, const Bytes& request,
                                      const Bytes& good) {
    for (const FaultCase& c : cases) {
      SCOPED_TRACE(c.text);
      Fault f;
      // A fatal assertion leaves this helper alone, not the test that called it, which is why the
      // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
      ASSERT_TRUE(parseFault(c.text, &f));
      model.injectFault(f);
      EXPECT_EQ(exchange(request), c.answer);
      EXPECT_EQ(exchange(request), good) << "a fault lasts for one request";
    }
  }
  // Members are built in this order and destroyed in reverse: clock before the scope that installs
  // it, model before the session that uses it.
  plat::VirtualClock clock;
  plat::ScopedClock clockScope;
  RtuModel model;
  Session session;
};

class LineFixture : public SessionFixture<RtuLineSession> {
 protected:
  // Registers 100 to 109 hold 0x1100 to 0x1109, so an answer shows which register it came from.
  // Station 7 is left with zeros to tell it apart from station 1.
  LineFixture() {
    Station& s = model.addStation(1);
    for (int i = 0; i < 10; ++i) s.registers[100 + i] = static_cast<std::uint16_t>(0x1100 + i);
    s.bits[20] = 1;
    s.bits[22] = 1;
    s.bits[29] = 1;
    model.addStation(7);
  }
};

TEST(Crc, KnownFrames) {
  // Read of 10 registers at 0 of station 1: the check bytes every Modbus master sends.
  Bytes f{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
  // The value 0xCDC5 goes onto the line low byte first, as C5 CD.
  EXPECT_EQ(crc16(f.data(), f.size()), 0xCDC5);
  EXPECT_EQ(withCrc(f), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
  Bytes g{0x11, 0x06, 0x00, 0x01, 0x00, 0x03};
  EXPECT_EQ(withCrc(g), (Bytes{0x11, 0x06, 0x00, 0x01, 0x00, 0x03, 0x9A, 0x9B}));
}

struct Case {
  const char* name;
  Bytes request;  // without check bytes
  Bytes answer;   // without check bytes; empty: no answer
};

// A refusal repeats the function with 0x80 added, then a code: 1 for an unknown function, 2 for an
// address outside the space, 3 for a bad value or quantity. Bits are packed lowest first: from 20
// on, the set bits 20, 22 and 29 are offsets 0, 2 and 9, giving 0x05 and 0x02. Ten bits need two
// data bytes, so a byte count of 1 is refused. A request to station 0 is answered under the real
// address, 1.
TEST_F(LineFixture, StandardFunctionsAnswerExactFrames) {
  const Case cases[] = {
      {"read bits", {1, 0x01, 0x00, 20, 0x00, 10}, {1, 0x01, 2, 0x05, 0x02}},
      {"read inputs same space", {1, 0x02, 0x00, 20, 0x00, 3}, {1, 0x02, 1, 0x05}},
      {"read registers", {1, 0x03, 0x00, 100, 0x00, 2}, {1, 0x03, 4, 0x11, 0x00, 0x11, 0x01}},
      {"read input registers", {1, 0x04, 0x00, 109, 0x00, 1}, {1, 0x04, 2, 0x11, 0x09}},
      {"write bit", {1, 0x05, 0x01, 0x00, 0xFF, 0x00}, {1, 0x05, 0x01, 0x00, 0xFF, 0x00}},
      {"write bit bad value", {1, 0x05, 0x01, 0x00, 0x12, 0x34}, {1, 0x85, 3}},
      {"write register", {1, 0x06, 0x02, 0x00, 0xBE, 0xEF}, {1, 0x06, 0x02, 0x00, 0xBE, 0xEF}},
      {"write bits",
       {1, 0x0F, 0x00, 0x30, 0x00, 0x0A, 0x02, 0xCD, 0x01},
       {1, 0x0F, 0x00, 0x30, 0x00, 0x0A}},
      {"write bits byte count wrong", {1, 0x0F, 0x00, 0x30, 0x00, 0x0A, 0x01, 0xCD}, {1, 0x8F, 3}},
      {"write registers",
       {1, 0x10, 0x00, 0x40, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02},
       {1, 0x10, 0x00, 0x40, 0x00, 0x02}},
      {"read past the space", {1, 0x03, 0xFF, 0xFF, 0x00, 2}, {1, 0x83, 2}},
      {"read zero registers", {1, 0x04, 0x00, 0x00, 0x00, 0}, {1, 0x84, 3}},
      {"read 126 registers", {1, 0x03, 0x00, 0x00, 0x00, 126}, {1, 0x83, 3}},
      {"read 2001 bits", {1, 0x01, 0x00, 0x00, 0x07, 0xD1}, {1, 0x81, 3}},
      {"unknown function", {1, 0x42, 0x00}, {1, 0xC2, 1}},
      {"other station of ours", {7, 0x03, 0x00, 0x00, 0x00, 1}, {7, 0x03, 2, 0, 0}},
      {"station 0 answered by the first", {0, 0x04, 0x00, 100, 0x00, 1}, {1, 0x04, 2, 0x11, 0}},
      {"station nobody has", {9, 0x03, 0x00, 0x00, 0x00, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No answer has to stay empty; withCrc would append two check bytes even to an empty frame.
    Bytes expected = c.answer.empty() ? Bytes{} : withCrc(c.answer);
    EXPECT_EQ(exchange(withCrc(c.request)), expected);
  }
  // The writes reached the one state of the station.
  Station* s = model.station(1);
  // The refused write of 0x1234 to the same bit came after the accepted one and must not have
  // changed it.
  EXPECT_EQ(s->bits[0x100], 1);
  EXPECT_EQ(s->registers[0x200], 0xBEEF);
  EXPECT_EQ(s->registers[0x40], 0x000A);
  EXPECT_EQ(s->registers[0x41], 0x0102);
  // 0xCD unpacked from its lowest bit gives 1 0 1 1 0 0 1 1, and the second byte, 0x01, supplies
  // the last two bits, 1 0.
  Bytes bits(s->bits.begin() + 0x30, s->bits.begin() + 0x3A);
  EXPECT_EQ(bits, (Bytes{1, 0, 1, 1, 0, 0, 1, 1, 1, 0}));
}

// The read limits exactly: 125 registers and 2000 bits are answered, one more is refused.
TEST_F(LineFixture, ReadsAtTheirExactLimits) {
  model.withStation(1, [](Station& s) {
    // The values stay at or below 125, so each register reads as a zero high byte and its own
    // number. Register 125 is filled as well, although a read of 126 is refused for its quantity.
    for (int i = 0; i < 126; ++i)
      s.registers[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
  });
  for (std::uint8_t function : {0x03, 0x04}) {
    SCOPED_TRACE(int{function});
    // The byte count 250 is 125 registers of two bytes.
    Bytes answer = {1, function, 250};
    for (int i = 0; i < 125; ++i) answer.insert(answer.end(), {0, static_cast<std::uint8_t>(i)});
    EXPECT_EQ(exchange(withCrc({1, function, 0x00, 0x00, 0x00, 125})), withCrc(answer));
    EXPECT_EQ(exchange(withCrc({1, function, 0x00, 0x00, 0x00, 126})),
              withCrc({1, static_cast<std::uint8_t>(function | 0x80), 3}));
  }
  for (std::uint8_t function : {0x01, 0x02}) {
    SCOPED_TRACE(int{function});
    const Bytes answer = exchange(withCrc({1, function, 0x00, 0x00, 0x07, 0xD0}));  // 2000
    // 2000 bits pack into 250 bytes, between three bytes of station, function and count and two
    // check bytes.
    ASSERT_EQ(answer.size(), 3u + 250u + 2u);
    EXPECT_EQ(answer[1], function);
    EXPECT_EQ(answer[2], 250);
    EXPECT_EQ(exchange(withCrc({1, function, 0x00, 0x00, 0x07, 0xD1})),
              withCrc({1, static_cast<std::uint8_t>(function | 0x80), 3}));
  }
}

TEST_F(LineFixture, FramesArriveInPiecesAndDamagedOnesAreIgnored) {
  Bytes request = withCrc({1, 0x03, 0x00, 100, 0x00, 1});
  // Feeding single bytes shows that the session gathers a frame across calls and answers when the
  // last byte is in.
  for (std::uint8_t b : request) session.feed(&b, 1);
  EXPECT_EQ(session.collect(), withCrc({1, 0x03, 2, 0x11, 0x00}));
  Bytes damaged = request;
  // Changes the register address from 100 to 101 while the check bytes stay, so the frame must be
  // dropped and counted, not answered with another register.
  damaged[3] ^= 1;
  EXPECT_TRUE(exchange(damaged).empty());
  EXPECT_EQ(model.garbledFrames(), 1u);
  // Two frames in one write are both answered.
  Bytes two = request;
  two.insert(two.end(), request.begin(), request.end());
  // One answer with one register is 3 + 2 + 2 = 7 bytes.
  EXPECT_EQ(exchange(two).size(), 14u);
}

// The three bytes before the pause must be thrown away. If they were kept, the complete request
// after them would be read as the rest of a damaged frame.
TEST_F(LineFixture, APauseEndsAPartialFrame) {
  Bytes request = withCrc({1, 0x03, 0x00, 100, 0x00, 1});
  session.feed(request.data(), 3);
  clock.advance(200);
  EXPECT_TRUE(exchange(request).size() == 7);
}

// The length of a frame with function 0x63 cannot be told from its contents, so its end is where
// the check bytes match. The handler returns the request's size as seen by it: 5, the bytes after
// station and function without the check bytes. The session puts the station in front of the
// returned bytes and the check bytes behind.
TEST_F(LineFixture, FunctionsWithoutSizeRuleEndWhereTheCheckBytesMatch) {
  model.setHandler(0x63,
                   {[](Station& st, const Request& r) {
                      return Pdu{r.function, 2, static_cast<std::uint8_t>(r.size), st.address};
                    },
                    nullptr});
  EXPECT_EQ(exchange(withCrc({1, 0x63, 0x00, 0x10, 0x20, 0x04, 0x08})),
            withCrc({1, 0x63, 2, 5, 1}));
}

// The faults station, function, corrupt and exception get fresh check bytes, so a master sees a
// valid frame with wrong contents; badcrc alone spoils the check itself. The position in corrupt
// counts from 0 at the station byte: byte 4 is the low byte of the register, 0x00, and the mask
// 0x01 turns it into 0x01.
TEST_F(LineFixture, EachFaultShapesTheAnswer) {
  const Bytes good = withCrc({1, 0x03, 2, 0x11, 0x00});
  Bytes badCrc = good;
  badCrc.back() ^= 0x5A;
  Bytes noisy{0xA5, 0x80};
  noisy.insert(noisy.end(), good.begin(), good.end());
  const std::vector<FaultCase> cases = {
      {"silence", {}},
      {"truncate:4", Bytes(good.begin(), good.begin() + 4)},
      {"badcrc", badCrc},
      {"station", withCrc({2, 0x03, 2, 0x11, 0x00})},
      {"function", withCrc({1, 0x04, 2, 0x11, 0x00})},
      {"noise:2", noisy},
      {"exception:2", withCrc({1, 0x83, 2})},
      {"exception:0x84", withCrc({1, 0x83, 0x84})},
      {"corrupt:4:0x01", withCrc({1, 0x03, 2, 0x11, 0x01})},
      {"carrier", {}},
  };
  Bytes request = withCrc({1, 0x03, 0x00, 100, 0x00, 1});
  ASSERT_NO_FATAL_FAILURE(expectEachFaultShapesTheAnswer(cases, request, good));
  // The lost carrier outlasts its fault, although the next request was answered again.
  EXPECT_FALSE(model.carrier());
}

TEST_F(LineFixture, FaultsQueueInOrderAndCanLast) {
  Bytes request = withCrc({1, 0x03, 0x00, 100, 0x00, 1});
  // The second argument is the number of requests a fault lasts, and the next fault waits behind
  // it. With -1 it lasts until clearFaults.
  model.injectFault({FaultKind::kSilence}, 2);
  model.injectFault({FaultKind::kException, 4});
  EXPECT_TRUE(exchange(request).empty());
  EXPECT_TRUE(exchange(request).empty());
  EXPECT_EQ(exchange(request), withCrc({1, 0x83, 4}));
  model.injectFault({FaultKind::kSilence}, -1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(exchange(request).empty());
  model.clearFaults();
  EXPECT_EQ(exchange(request).size(), 7u);
  // Silenced requests are counted too: 2 silent, 1 exception, 5 silent and 1 good make 9.
  EXPECT_EQ(model.station(1)->requests, 9u);
}

// The first wait uses up 1000 of the 1500 ms and finds nothing, yet the answer must stay queued.
// The second wait ends when all 7 bytes are due, 500 ms into its own 1000, instead of running to
// its limit.
TEST_F(LineFixture, ADelayedAnswerIsDueOnTheClock) {
  Fault f;
  ASSERT_TRUE(parseFault("delay:1500", &f));
  model.injectFault(f);
  Bytes request = withCrc({1, 0x03, 0x00, 100, 0x00, 1});
  session.feed(request.data(), request.size());
  EXPECT_TRUE(session.collect().empty());
  EXPECT_TRUE(session.collectWithin(7, 1000).empty()) << "a 1000 ms read misses it";
  EXPECT_EQ(session.collectWithin(7, 1000).size(), 7u) << "it is there after 1500 ms";
  EXPECT_EQ(clock.tickCount(), 1000u + 1500u);
}

TEST_F(LineFixture, WrongSpeedIsNoise) {
  // A parity of -1 means that it is not known or not demanded, so speed alone decides here. Parity
  // counts once both the model and the session give one, as in the last step.
  model.setRequiredLine(19200, -1);
  Bytes request = withCrc({1, 0x03, 0x00, 100, 0x00, 1});
  session.setLineSettings(9600, -1);
  EXPECT_TRUE(exchange(request).empty());
  session.setLineSettings(19200, -1);
  EXPECT_EQ(exchange(request).size(), 7u);
  model.setRequiredLine(19200, 2);
  session.setLineSettings(19200, 0);
  EXPECT_TRUE(exchange(request).empty()) << "parity is checked where it is known";
}

// The counterpart of the table's station 0 case, where the first station answers by default.
TEST_F(LineFixture, StationZeroCanBeRefused) {
  model.setAnswerAnyStation(false);
  EXPECT_TRUE(exchange(withCrc({0, 0x03, 0x00, 0x00, 0x00, 1})).empty());
}

// Station 5 behind a Modbus/TCP session, its register 3 holding 0xABCD.
class TcpSessionTest : public SessionFixture<TcpSession> {
 protected:
  TcpSessionTest() { model.addStation(5).registers[3] = 0xABCD; }
  // A read of register 3 of unit 5, and its answer.
  const Bytes request{0x12, 0x34, 0, 0, 0, 6, 5, 0x03, 0x00, 0x03, 0x00, 0x01};
  // The transaction number is repeated, and the length 5 covers unit, function, byte count and two
  // data bytes.
  const Bytes good{0x12, 0x34, 0, 0, 0, 5, 5, 0x03, 2, 0xAB, 0xCD};
};

TEST_F(TcpSessionTest, MbapFramesAndFaults) {
  EXPECT_EQ(exchange(request), good);
  // The two 0x83 in the answer differ in meaning: the first is function 3 with 0x80 added, the
  // second is the code given to the fault.
  model.injectFault({FaultKind::kException, 0x83});
  EXPECT_EQ(exchange(request), (Bytes{0x12, 0x34, 0, 0, 0, 3, 5, 0x83, 0x83}));
  // Unit 255 reaches the first RTU (a Modbus/TCP device addressed directly).
  Bytes unit255 = request;
  // The answer repeats unit 255, whereas on a serial line a request to station 0 is answered with
  // the station's own number.
  unit255[6] = 255;
  EXPECT_EQ(exchange(unit255), (Bytes{0x12, 0x34, 0, 0, 0, 5, 255, 0x03, 2, 0xAB, 0xCD}));
  model.injectFault({FaultKind::kCloseConnection});
  EXPECT_TRUE(exchange(request).empty());
  EXPECT_TRUE(session.closed());
  // The first session is closed by now, so a new one is needed. Its frame carries a nonzero
  // protocol number, which ends the connection instead of being skipped as noise.
  TcpSession junk(model);
  Bytes notModbus{0, 1, 0x47, 0x45, 0, 6, 5, 3, 0, 0, 0, 1};
  junk.feed(notModbus.data(), notModbus.size());
  EXPECT_TRUE(junk.closed());
}

// The faults shape an MBAP answer as they shape a line answer, less the check bytes it has not:
// its content starts at the unit byte.
TEST_F(TcpSessionTest, EachFaultShapesTheMbapAnswer) {
  Bytes noisy{0xA5, 0x80};
  noisy.insert(noisy.end(), good.begin(), good.end());
  // Cutting counts from the start of the header, and a limit of 20 leaves the 11 byte frame whole.
  // Corrupting counts from the unit byte, so position 4 is the last data byte, 0xCD, which becomes
  // 0xCC. Position 5 lies past the content and changes nothing, and badcrc has no check bytes to
  // spoil.
  const std::vector<FaultCase> cases = {
      {"truncate:4", {0x12, 0x34, 0, 0}},
      {"truncate:20", good},
      {"badcrc", good},
      {"station", {0x12, 0x34, 0, 0, 0, 5, 6, 0x03, 2, 0xAB, 0xCD}},
      {"function", {0x12, 0x34, 0, 0, 0, 5, 5, 0x04, 2, 0xAB, 0xCD}},
      {"noise:2", noisy},
      {"corrupt:4:0x01", {0x12, 0x34, 0, 0, 0, 5, 5, 0x03, 2, 0xAB, 0xCC}},
      {"corrupt:5", good},
  };
  ASSERT_NO_FATAL_FAILURE(expectEachFaultShapesTheAnswer(cases, request, good));
}

TEST(FaultText, ParsesEveryKindAndRefusesJunk) {
  // The mask of corrupt may be left out.
  const char* good[] = {"silence",  "truncate:3", "badcrc",    "station",
                        "function", "noise:4",    "delay:10",  "exception:2",
                        "carrier",  "close",      "corrupt:3", "corrupt:3:0x10"};
  for (const char* t : good) {
    Fault f;
    EXPECT_TRUE(parseFault(t, &f)) << t;
  }
  // A kind without a parameter refuses one, and truncate demands its own. Exception codes run from
  // 1 to 255, and a corrupt mask of 0 is refused because it would change no bit.
  const char* bad[] = {"",        "silence:1",   "truncate", "exception:0", "exception:256",
                       "delay:x", "corrupt:1:0", "loud"};
  for (const char* t : bad) {
    Fault f;
    EXPECT_FALSE(parseFault(t, &f)) << t;
  }
}

}  // namespace
}  // namespace rtusim

// The request engine over the simulated RTUs on the three kinds of handle.
#include "engine/request_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/modbus_crc.h"
#include "engine_fixture.h"
#include "platform/last_error.h"
#include "rtu_sim/crc.h"

namespace engine_test {
namespace {

Bytes WithCrc(Bytes b) {
  rtusim::appendCrc(&b);
  return b;
}

TEST(ModbusCrc, KnownValues) {
  const std::uint8_t read[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
  EXPECT_EQ(orvan::ModbusCrc16(read, sizeof read), 0xCDC5);
  EXPECT_EQ(orvan::ModbusCrc16(read, 0), 0xFFFF);
  // Frames longer than 255 bytes are checked over their whole length.
  std::vector<std::uint8_t> big(300, 0x5A);
  EXPECT_EQ(orvan::ModbusCrc16(big.data(), big.size()), rtusim::crc16(big.data(), big.size()));
}

TEST_P(EngineTest, ReadOfTwoRegistersGivesTheRtuLayoutOnEveryTransport) {
  Reply r = Call({1, 0x04, 0x00, 0x02, 0x00, 0x02});
  ASSERT_EQ(r.result, 1) << std::hex << r.error;
  EXPECT_EQ(r.length, 9u);
  EXPECT_EQ(Bytes(r.answer.begin(), r.answer.begin() + 7),
            (Bytes{1, 0x04, 4, 0x01, 0x02, 0x01, 0x03}));
  if (tcp()) {
    EXPECT_EQ(r.request, (Bytes{1, 0x04, 0x00, 0x02, 0x00, 0x02, 0, 0})) << "no check bytes";
  } else {
    EXPECT_EQ(r.request, WithCrc({1, 0x04, 0x00, 0x02, 0x00, 0x02})) << "check bytes stored";
    EXPECT_EQ(r.answer, WithCrc({1, 0x04, 4, 0x01, 0x02, 0x01, 0x03}));
  }
  EXPECT_EQ(Sent(), 1u);
}

TEST_P(EngineTest, WritesAreAcceptedOnTheirEcho) {
  const Bytes writes[] = {
      {1, 0x05, 0x00, 0x09, 0xFF, 0x00},
      {1, 0x06, 0x00, 0x20, 0x12, 0x34},
      {1, 0x0F, 0x00, 0x10, 0x00, 0x03, 0x01, 0x05},
      {1, 0x10, 0x00, 0x30, 0x00, 0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD},
  };
  for (const Bytes& w : writes) {
    SCOPED_TRACE(static_cast<int>(w[1]));
    Reply r = Call(w);
    ASSERT_EQ(r.result, 1) << std::hex << r.error;
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(Bytes(r.answer.begin(), r.answer.begin() + 6), Bytes(w.begin(), w.begin() + 6));
  }
  rtusim::Station* s = model_.station(1);
  EXPECT_EQ(s->bits[9], 1);
  EXPECT_EQ(s->registers[0x20], 0x1234);
  EXPECT_EQ(s->bits[0x10] + s->bits[0x11] * 2 + s->bits[0x12] * 4, 5);
  EXPECT_EQ(s->registers[0x31], 0xCCDD);
}

TEST_P(EngineTest, ASilentStationIsAskedAsOftenAsAllowed) {
  Inject("silence", -1);
  const std::uint32_t start = clock_.tickCount();
  Reply r = Call({1, 0x03, 0x00, 0x00, 0x00, 0x01});
  const unsigned attempts = tcp() ? 1 : 6;
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.error, ORVAN_E_COMM);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(Sent(), attempts);
  EXPECT_EQ(CountInLog("Modbus : No answer from device (" + std::to_string(attempts) + " retries)"),
            1);
  if (tcp()) {
    // A silent server is waited for a bounded time on the process clock.
    EXPECT_GE(clock_.tickCount() - start, orvan::kTcpAnswerTimeoutMs);
    EXPECT_LT(clock_.tickCount() - start, orvan::kTcpAnswerTimeoutMs + 1000);
  }
  model_.clearFaults();
  EXPECT_EQ(OrvanSetNumberOfRetries(2), 6);
  model_.resetCounters();
  Inject("silence", -1);
  Call({1, 0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(Sent(), tcp() ? 1u : 2u);
}

struct Damage {
  const char* fault;
  Bytes request;
  bool serialOnly;
};

TEST_P(EngineTest, ADamagedAnswerIsDroppedAndTheRequestRepeated) {
  const Damage cases[] = {
      {"badcrc", {1, 0x03, 0x00, 0x00, 0x00, 0x02}, true},
      {"station", {1, 0x03, 0x00, 0x00, 0x00, 0x02}, false},
      {"function", {1, 0x03, 0x00, 0x00, 0x00, 0x02}, false},
      {"truncate:6", {1, 0x03, 0x00, 0x00, 0x00, 0x02}, false},
      {"noise:3", {1, 0x03, 0x00, 0x00, 0x00, 0x02}, false},
      {"corrupt:2:0x02", {1, 0x03, 0x00, 0x00, 0x00, 0x02}, true},   // byte count 6 for 4 bytes
      {"corrupt:5:0x01", {1, 0x06, 0x00, 0x20, 0x12, 0x34}, false},  // echo of another value
      {"corrupt:3:0x01", {1, 0x10, 0x00, 0x30, 0x00, 0x01, 0x02, 0, 1}, false},
  };
  for (const Damage& d : cases) {
    if (tcp() && d.serialOnly) continue;
    SCOPED_TRACE(d.fault);
    model_.resetCounters();
    Inject(d.fault);
    Reply r = Call(d.request);
    if (tcp()) {
      // One attempt only on TCP: the damage is the end of the exchange.
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.error, ORVAN_E_COMM);
      EXPECT_EQ(Sent(), 1u);
      Reply next = Call(d.request);
      EXPECT_EQ(next.result, 1) << "the connection is usable again";
    } else {
      EXPECT_EQ(r.result, 1) << std::hex << r.error;
      EXPECT_EQ(Sent(), 2u);
    }
  }
  if (tcp()) {
    EXPECT_EQ(CountInLog("Modbus : No answer from device (1 retries)"), 6);
  }
}

TEST_P(EngineTest, ExceptionAnswersBecomeErrorCodesAfterOneTransmission) {
  const std::uint32_t codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0x81, 0x82, 0x83, 0x84, 0x42};
  for (std::uint32_t code : codes) {
    SCOPED_TRACE(code);
    model_.resetCounters();
    Inject(("exception:" + std::to_string(code)).c_str());
    Reply r = Call({1, 0x04, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error, 0x10000000u + code);
    EXPECT_EQ(Sent(), 1u);
    EXPECT_EQ(r.length, tcp() ? 9u : 5u);
    EXPECT_EQ(r.answer[1], 0x84);
    EXPECT_EQ(r.answer[2], code);
    EXPECT_EQ(CountInLog("Modbus : Device reported exception " + std::to_string(code) + "\r\n") +
                  CountInLog("Modbus : Device reported exception " + std::to_string(code) + "\n"),
              1);
  }
  // The model's own exception: a read past the end of the register space.
  Reply r = Call({1, 0x03, 0xFF, 0xFF, 0x00, 0x02});
  EXPECT_EQ(r.error, ORVAN_E_ILLEGAL_DATA_ADDRESS);
  EXPECT_EQ(std::string(OrvanGetErrorString(ORVAN_E_COMM + 0x84)), "Access denied");
}

TEST_P(EngineTest, StationZeroTakesAnyStation) {
  model_.addStation(9);
  model_.station(9)->registers[0] = 0x0909;
  model_.withStation(1, [](rtusim::Station& s) { s.registers[0] = 0x0101; });
  Reply r = Call({0, 0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.answer[0], tcp() ? 0 : 1) << "answered by the first RTU (TCP echoes the unit)";
  Inject("station");  // the answer comes from station 2
  r = Call({0, 0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(r.result, 1) << "any station is accepted";
  EXPECT_EQ(r.answer[0], tcp() ? 1 : 2) << "the next station (unit 0 + 1 on TCP)";
  r = Call({9, 0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.answer[4], 0x09);
}

TEST_P(EngineTest, TheGapIsKeptBeforeTheFirstTransmissionOnly) {
  EXPECT_EQ(OrvanSetInterFrameGap(100), 0u);
  const std::uint32_t set = clock_.tickCount();
  ASSERT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}).result, 1);
  const std::uint32_t endFirst = clock_.tickCount();
  ASSERT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}).result, 1);
  std::vector<std::uint32_t> t = ArrivalTicks();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_GE(t[0] - set, 100u) << "a full gap after setting it";
  EXPECT_GE(t[1] - endFirst, 100u);
  EXPECT_LT(t[1] - endFirst, 200u);
  if (tcp()) return;
  // Retries within one call are not spaced by the gap, only by the read time-out.
  Inject("silence", 2);
  ASSERT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}).result, 1);
  t = ArrivalTicks();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[3] - t[2], 1000u);
  EXPECT_EQ(t[4] - t[3], 1000u);
  // Without a gap nothing waits (once the quiet after the two unanswered attempts, three read
  // time-outs from the last transmission, is over).
  OrvanSetInterFrameGap(0);
  clock_.advance(3 * 1000);
  const std::uint32_t before = clock_.tickCount();
  ASSERT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}).result, 1);
  EXPECT_EQ(clock_.tickCount(), before);
}

TEST_P(EngineTest, BadRequestsAreRefusedWithoutSending) {
  std::uint8_t answer[260];
  std::uint32_t length = 77;
  std::vector<std::uint8_t> request(300, 1);
  for (std::int32_t bad : {-1, 0, 3, 257, 300}) {
    plat::setLastError(0);
    EXPECT_EQ(OrvanJBusRequest(handle_, request.data(), bad, answer, &length, 0), 0);
    EXPECT_EQ(plat::getLastError(), ORVAN_E_INVALID_ARGUMENT) << bad;
  }
  EXPECT_EQ(OrvanJBusRequest(handle_, nullptr, 8, answer, &length, 0), 0);
  EXPECT_EQ(OrvanJBusRequest(handle_, request.data(), 8, nullptr, &length, 0), 0);
  EXPECT_EQ(OrvanJBusRequest(handle_, request.data(), 8, answer, nullptr, 0), 0);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(Sent(), 0u);
  // The shortest and the longest requests go out.
  Reply shortest = Call({1, 0x42});
  EXPECT_EQ(shortest.error, ORVAN_E_ILLEGAL_FUNCTION);
  // 1976 bits in 247 bytes: 256 bytes with the check bytes, past the 1968 bits Modbus allows.
  Bytes longest{1, 0x0F, 0x00, 0x00, 0x07, 0xB8, 247};
  longest.resize(254, 0x11);
  Reply r = Call(longest);
  EXPECT_EQ(r.error, ORVAN_E_ILLEGAL_DATA_VALUE);
  EXPECT_EQ(Sent(), 2u);
}

// The echo of a write (functions 5, 6, 15, 16) is checked against 6 request bytes: a shorter
// write request is refused before it is sent, and the caller's buffer is read only within its
// length (an exactly sized heap buffer lets the address sanitizer see any read past it).
TEST_P(EngineTest, WriteRequestsTooShortForTheEchoCheckAreRefusedWithoutSending) {
  for (std::uint8_t function : {5, 6, 15, 16}) {
    for (std::int32_t length : {4, 5}) {
      std::unique_ptr<std::uint8_t[]> request(new std::uint8_t[length]);
      std::memset(request.get(), 0, static_cast<std::size_t>(length));
      request[0] = 1;
      request[1] = function;
      std::uint8_t answer[260];
      std::uint32_t answerLength = 77;
      plat::setLastError(0);
      EXPECT_EQ(OrvanJBusRequest(handle_, request.get(), length, answer, &answerLength, 0), 0);
      EXPECT_EQ(plat::getLastError(), ORVAN_E_INVALID_ARGUMENT)
          << "function " << int(function) << ", length " << length;
      EXPECT_EQ(answerLength, 77u);
    }
  }
  EXPECT_EQ(Sent(), 0u);
  // A read of the same length, and the shortest write that carries its echo fields, still go
  // out (they end without an answer, or with an exception on TCP, but are not refused).
  OrvanSetNumberOfRetries(1);
  EXPECT_NE(Call({1, 0x03}).error, ORVAN_E_INVALID_ARGUMENT);
  EXPECT_NE(Call({1, 0x06, 0x00, 0x10}).error, ORVAN_E_INVALID_ARGUMENT);
}

TEST_P(EngineTest, AnAnswerLongerThanTheBufferIsRefusedNotWritten) {
  // 100 registers: 205 bytes on a serial line, more than a buffer of 64.
  std::uint8_t request[8] = {1, 0x03, 0x00, 0x00, 0x00, 100, 0, 0};
  std::vector<std::uint8_t> buffer(64 + 16, 0xEE);
  std::uint32_t length = 5;
  EXPECT_EQ(orvan::FinishCall(
                orvan::JBusExchange(handle_, request, 8, buffer.data(), 64, &length, false)),
            0);
  EXPECT_EQ(plat::getLastError(), ORVAN_E_COMM);
  EXPECT_EQ(length, 0u);
  for (std::size_t i = 64; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
  // 125 registers fill the caller's 260 bytes of the export exactly: 5 + 250 = 255.
  Reply r = Call({1, 0x03, 0x00, 0x00, 0x00, 125});
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.length, 255u);
}

TEST_P(EngineTest, AClosedConnectionMidAnswerIsACleanFailure) {
  Inject(tcp() ? "close" : "truncate:4");
  Reply r = Call({1, 0x03, 0x00, 0x00, 0x00, 0x02});
  if (tcp()) {
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error, ORVAN_E_COMM);
    // The server is gone from this connection: later requests fail the same way.
    r = Call({1, 0x03, 0x00, 0x00, 0x00, 0x02});
    EXPECT_EQ(r.result, 0);
  } else {
    EXPECT_EQ(r.result, 1) << "cut short once, then answered";
  }
}

INSTANTIATE_TEST_SUITE_P(AllTransports, EngineTest,
                         ::testing::Values(Kind::kLent, Kind::kSerial, Kind::kTcp), KindName);

// An answer that is not the one to the request just sent (late, or behind a damaged one) is never
// taken for the answer of the next request: on a line the next exchange keeps a quiet first, on
// Modbus/TCP the transaction identifier tells them apart. With one attempt per request the late
// answer is still on its way when the next request goes out.
TEST_P(EngineTest, AnAnswerOwedToAnEarlierRequestIsNeverTakenForTheNextOne) {
  const std::string late =
      "delay:" + std::to_string(tcp() ? orvan::kTcpAnswerTimeoutMs + 500 : 1500);
  for (int attempts : {6, 1}) {
    for (const std::string& fault : {late, std::string("noise:3"), std::string("badcrc")}) {
      if (tcp() && fault == "badcrc") continue;
      SCOPED_TRACE(fault + ", attempts " + std::to_string(attempts));
      OrvanSetNumberOfRetries(attempts);
      Inject(fault.c_str());
      const Reply first = Call({1, 0x04, 0x00, 0x02, 0x00, 0x01});
      if (first.result == 1) {
        EXPECT_EQ(Bytes(first.answer.begin(), first.answer.begin() + 5), (Bytes{1, 4, 2, 1, 2}));
      }
      const Reply second = Call({1, 0x04, 0x00, 0x03, 0x00, 0x01});
      ASSERT_EQ(second.result, 1) << std::hex << second.error;
      EXPECT_EQ(Bytes(second.answer.begin(), second.answer.begin() + 5), (Bytes{1, 4, 2, 1, 3}));
      clock_.advance(orvan::kMaxQuietAfterUnansweredMs);
    }
  }
}

// The quiet belongs to the line whose attempt went unanswered: an exchange on another line (here
// a second lent channel to the same RTU) does not wait for it, the next one on that line does.
class QuietPerLineTest : public EngineTest {};

TEST_P(QuietPerLineTest, AnotherLineDoesNotWaitForOneLinesQuiet) {
  rtusim::LentChannel other(model_, handle_ + 1);
  OrvanSetNumberOfRetries(1);
  Inject("silence");
  ASSERT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}).result, 0);
  const std::uint32_t timedOut = clock_.tickCount();
  std::uint8_t request[8] = {1, 0x03, 0x00, 0x00, 0x00, 0x01, 0, 0};
  std::uint8_t answer[260];
  std::uint32_t length = 0;
  ASSERT_EQ(OrvanJBusRequest(other.handle(), request, 8, answer, &length, 0), 1);
  EXPECT_EQ(clock_.tickCount(), timedOut) << "the other line sent at once";
  ASSERT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}).result, 1);
  // Three read time-outs (1000 ms) from the unanswered transmission, one of them already over.
  EXPECT_EQ(clock_.tickCount() - timedOut, 2000u);
}

INSTANTIATE_TEST_SUITE_P(Lent, QuietPerLineTest, ::testing::Values(Kind::kLent), KindName);

// The carrier check: serial lines and lent channels only.
class CarrierTest : public EngineTest {};

TEST_P(CarrierTest, NoCarrierMeansNothingIsSent) {
  model_.setCarrier(false);
  Reply r = Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}, true);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.error, ORVAN_E_DISCONNECTED);
  EXPECT_EQ(r.length, 0xDEADu) << "the answer length is not stored";
  EXPECT_EQ(Sent(), 0u);
  // Without the check the line is used anyway.
  EXPECT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}, false).result, 1);
}

TEST_P(CarrierTest, ACarrierLostDuringTheRequestEndsItAfterTheFailedRead) {
  Inject("carrier");
  Reply r = Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}, true);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.error, ORVAN_E_DISCONNECTED);
  EXPECT_EQ(Sent(), 1u);
  EXPECT_EQ(CountInLog("No answer"), 0);
  model_.setCarrier(true);
  EXPECT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}, true).result, 1);
}

INSTANTIATE_TEST_SUITE_P(SerialAndLent, CarrierTest, ::testing::Values(Kind::kLent, Kind::kSerial),
                         KindName);

}  // namespace
}  // namespace engine_test

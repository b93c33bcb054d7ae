// The transport chosen for each kind of handle, what it says about itself, and what it keeps for
// the call: the lender's functions, a serial port's raised answer wait, a longer TCP wait.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/request_engine.h"
#include "engine_fixture.h"
#include "platform/last_error.h"
#include "platform/serial.h"
#include "transport/transport.h"

namespace engine_test {
namespace {

struct Expected {
  Kind kind;
  orvan::FrameLayout layout;
  orvan::TransportCapabilities can;
};

const Expected kExpected[] = {
    {Kind::kLent, {5, 0, true}, {true, true, false}},
    {Kind::kSerial, {5, 0, true}, {true, true, true}},
    {Kind::kTcp, {9, 6, false}, {false, false, false}},
};

// A read of 3 registers of station 1 with its check bytes.
const std::uint8_t kReadRequest[] = {1, 0x03, 0x00, 0x00, 0x00, 0x03, 0x05, 0xCB};

using TransportChoiceTest = EngineTest;

TEST_P(TransportChoiceTest, EachKindOfHandleGetsItsTransport) {
  const Expected* e = nullptr;
  for (const Expected& x : kExpected) {
    if (x.kind == kind()) e = &x;
  }
  ASSERT_NE(e, nullptr);
  orvan::ChosenTransport t(handle_, 0);
  EXPECT_EQ(t->Layout().answerHead, e->layout.answerHead);
  EXPECT_EQ(t->Layout().headerSize, e->layout.headerSize);
  EXPECT_EQ(t->Layout().checkBytes, e->layout.checkBytes);
  EXPECT_EQ(t->Capabilities().retries, e->can.retries);
  EXPECT_EQ(t->Capabilities().carrier, e->can.carrier);
  EXPECT_EQ(t->Capabilities().serialLine, e->can.serialLine);
  EXPECT_EQ(orvan::CapabilitiesOfHandle(handle_).serialLine, e->can.serialLine);
}

// One attempt straight through the transport: the answer to kReadRequest in RTU layout.
TEST_P(TransportChoiceTest, AnAttemptThroughTheTransportGivesTheAnswerInRtuLayout) {
  orvan::ChosenTransport t(handle_, 0);
  std::uint8_t request[sizeof kReadRequest];
  std::memcpy(request, kReadRequest, sizeof request);
  std::size_t frameLength = 0;
  const std::uint8_t* frame = t->BuildFrame(request, sizeof request, &frameLength);
  EXPECT_EQ(frameLength, tcp() ? 12u : 8u);
  ASSERT_EQ(t->BeginCall(), orvan::kOk);
  t->Purge();
  ASSERT_EQ(t->Send(frame, frameLength), orvan::kOk);
  std::uint8_t answer[64] = {};
  ASSERT_EQ(t->Read(answer, t->Layout().answerHead), orvan::kOk);
  const std::size_t have = orvan::MoveToRtuLayout(t->Layout(), answer);
  EXPECT_EQ(answer[0], 1);
  EXPECT_EQ(answer[1], 0x03);
  EXPECT_EQ(answer[2], 6);
  ASSERT_EQ(t->Read(answer + have, answer[2]), orvan::kOk);
  EXPECT_EQ(answer[3], 0x01);
  EXPECT_EQ(answer[4], 0x00);
  EXPECT_EQ(answer[8], 0x02);
  t->EndCall();
}

INSTANTIATE_TEST_SUITE_P(AllTransports, TransportChoiceTest,
                         ::testing::Values(Kind::kLent, Kind::kSerial, Kind::kTcp), KindName);

using LentTransportTest = EngineTest;

// The lender's functions are taken when the transport is chosen: a set uninstalled by another
// thread during the call leaves the call on the lender's functions, never on a null one.
TEST_P(LentTransportTest, KeepsTheLendersFunctionsForTheCall) {
  orvan::ChosenTransport t(handle_, 0);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);
  std::uint8_t request[sizeof kReadRequest];
  std::memcpy(request, kReadRequest, sizeof request);
  std::size_t frameLength = 0;
  const std::uint8_t* frame = t->BuildFrame(request, sizeof request, &frameLength);
  t->Purge();
  ASSERT_EQ(t->Send(frame, frameLength), orvan::kOk);
  std::uint8_t answer[16] = {};
  EXPECT_EQ(t->Read(answer, 5), orvan::kOk);
  EXPECT_EQ(lent_->writes(), 1);
  EXPECT_EQ(answer[2], 6);
}

INSTANTIATE_TEST_SUITE_P(Lent, LentTransportTest, ::testing::Values(Kind::kLent), KindName);

using SerialTransportTest = EngineTest;

// A serial port asked for a longer answer wait raises its read time-outs for the call only and
// puts them back, the thread's last error kept; without a wait nothing is touched.
TEST_P(SerialTransportTest, RaisesTheReadTimeoutsForTheCallOnly) {
  plat::CommTimeouts before;
  ASSERT_TRUE(plat::getCommTimeouts(handle_, &before));
  {
    orvan::ChosenTransport t(handle_, 3000);
    ASSERT_EQ(t->BeginCall(), orvan::kOk);
    plat::CommTimeouts during;
    ASSERT_TRUE(plat::getCommTimeouts(handle_, &during));
    EXPECT_EQ(during.readTotalTimeoutConstant, 3000u);
    EXPECT_EQ(during.readIntervalTimeout, 3000u);
    plat::setLastError(ORVAN_E_COMM + 2);
    t->EndCall();
    EXPECT_EQ(plat::getLastError(), ORVAN_E_COMM + 2);
  }
  plat::CommTimeouts after;
  ASSERT_TRUE(plat::getCommTimeouts(handle_, &after));
  EXPECT_EQ(after.readTotalTimeoutConstant, before.readTotalTimeoutConstant);
  EXPECT_EQ(after.readIntervalTimeout, before.readIntervalTimeout);
  {
    orvan::ChosenTransport t(handle_, 0);
    ASSERT_EQ(t->BeginCall(), orvan::kOk);
    plat::CommTimeouts during;
    ASSERT_TRUE(plat::getCommTimeouts(handle_, &during));
    EXPECT_EQ(during.readTotalTimeoutConstant, before.readTotalTimeoutConstant);
    t->EndCall();
  }
}

INSTANTIATE_TEST_SUITE_P(Serial, SerialTransportTest, ::testing::Values(Kind::kSerial), KindName);

using TcpTransportWaitTest = EngineTest;

// A Modbus/TCP read waits the longer of its own bound and the call's answer wait.
TEST_P(TcpTransportWaitTest, ASilentServerIsWaitedForTheLongerWait) {
  Inject("silence", -1);
  OrvanSetNumberOfRetries(1);
  orvan::ExchangeOptions longer;
  longer.answerWaitMs = orvan::kTcpAnswerTimeoutMs + 2000;
  std::uint8_t request[sizeof kReadRequest];
  std::memcpy(request, kReadRequest, sizeof request);
  std::uint8_t answer[260];
  std::uint32_t length = 0;
  const std::uint32_t start = clock_.tickCount();
  EXPECT_EQ(orvan::JBusExchange(handle_, request, sizeof request, answer, sizeof answer, &length,
                                false, longer),
            ORVAN_E_COMM);
  EXPECT_GE(clock_.tickCount() - start, longer.answerWaitMs);
  EXPECT_LT(clock_.tickCount() - start, longer.answerWaitMs + 1000);
}

INSTANTIATE_TEST_SUITE_P(Tcp, TcpTransportWaitTest, ::testing::Values(Kind::kTcp), KindName);

}  // namespace
}  // namespace engine_test

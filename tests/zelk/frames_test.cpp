// Request frames, read packing and the slices each read receives.
#include <algorithm>
#include <cstring>

#include "driver_errors.h"
#include "driver_fixture.h"
#include "statistics.h"

namespace zelk::test {
namespace {

// Sends requests through the driver to the fake port, compares the exact bytes that come out, then
// feeds back hand-built answers and checks what each waiting record receives. A test builds
// records with request(), starts them with run(), collects output with fake.takeFrames() and
// replies with answer(). One frame is outstanding at a time, so it must be answered before the
// next can be expected. To get several reads into one frame, a test delays sending, queues the
// reads and then moves the virtual clock on. Settings, unit table and counters are driver state
// that tests change directly.
class Frames : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(openChannel(), 0);
    unit = openOnlineUnit("1");
    // Throws away whatever opening the unit wrote, so that the first takeFrames() of a test sees
    // only its own request.
    fake.takeFrames();
  }
  // Runs one request on the idle channel and returns the single frame it sent.
  Bytes frameOf(CommandRecord& r) {
    run(r);
    auto frames = fake.takeFrames();
    // EXPECT does not stop the test, so the next line must cope with an empty list; indexing it
    // without that guard would be undefined.
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? Bytes{} : frames[0];
  }
  // Holds sends back so several requests wait in the PendingQueue together.
  void holdSends() { driverInfo().sendDelay = 10; }
  // The step has to cover the delay of 10 set by holdSends(). Tests that expect more than one
  // frame set sendDelay to 0 first: the wait already running still ends here, and later frames
  // then go out without another advance.
  void releaseSends() { fake.advance(10); }

  std::int16_t unit = 0;
};

// The CRC is written out here instead of being computed by withCrc(), so this case also checks the
// CRC itself. Ten registers are 20 bytes, and with one frame sent the total, the largest block and
// the mean are all 20.
TEST_F(Frames, ReadOfTenHoldingRegisters) {
  std::uint16_t values[10];
  CommandRecord& r = request(4, unit, 3, 0, 10, 1, values);
  EXPECT_EQ(frameOf(r), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
  EXPECT_EQ(counter(kReadFrames), 1u);
  EXPECT_EQ(counter(kReadBytes), 20u);
  EXPECT_EQ(counter(kLargestReadBlock), 20u);
  EXPECT_EQ(counter(kBytesPerReadFrame), 20u);
}

// The same request address 0 goes out as register 1 on a unit opened with "base1", while the
// quantity stays 10.
TEST_F(Frames, AddressBaseOneStartsAtRegisterOne) {
  const std::int16_t based = openOnlineUnit("2", "base1");
  fake.takeFrames();
  std::uint16_t values[10];
  CommandRecord& r = request(4, based, 3, 0, 10, 1, values);
  EXPECT_EQ(frameOf(r), withCrc({0x02, 0x03, 0x00, 0x01, 0x00, 0x0A}));
}

// The space picks the function code, and bit reads of holding registers are turned into register
// numbers: bit address 80 / 16 is register 5, and 16 bits are one register. Register addresses
// keep their low 16 bits, so 70000 - 65536 = 4464, sent as 0x1170.
TEST_F(Frames, ReadFramesBySpace) {
  std::uint8_t bits[4] = {};
  const struct {
    std::int32_t space;
    std::int16_t unitBits;
    std::int32_t address;
    std::int16_t count;
    Bytes frame;
  } cases[] = {
      {2, 1, 5, 16, {0x01, 0x02, 0x00, 0x00, 0x00, 0x10}},  // from input 0
      {1, 1, 0, 4, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},   // quantity 0
      {1, 1, 24, 8, {0x01, 0x01, 0x00, 0x18, 0x00, 0x08}},
      {4, 16, 7, 2, {0x01, 0x04, 0x00, 0x07, 0x00, 0x02}},
      {3, 1, 80, 16, {0x01, 0x03, 0x00, 0x05, 0x00, 0x01}},        // bits of holding register 5
      {0x23, 16, 70000, 1, {0x01, 0x03, 0x11, 0x70, 0x00, 0x01}},  // cut to 16 bits
  };
  // Each pass must end its request, because frameOf() needs an idle channel. An exception answer
  // does that without any data: it repeats the function code with the top bit set, and code 2
  // surfaces as error 258.
  for (const auto& c : cases) {
    CommandRecord& r = request(4, unit, c.space, c.address, c.count, 0, bits);
    r.unitBits = c.unitBits;
    EXPECT_EQ(frameOf(r), withCrc(c.frame)) << c.space << "/" << c.address;
    answer({0x01, static_cast<std::uint8_t>(0x80 | c.frame[1]), 0x02});  // an exception ends it
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(r.error, 258);
  }
}

// Shows how each data type is laid out in registers. Floats go low word first: 1.0f is 0x3F800000,
// sent as 0000 3F80. Type 4 splits the value in base 10000, high part first: 123456 is 12 and
// 3456, sent as 000C 0D80. BCD puts one decimal digit in each nibble, so 1234 becomes 0x1234. Text
// swaps the two characters of a register, which is why "ABC" ends in 00 'C'. A single type 1
// register uses function 6, but a single BCD register uses function 16.
TEST_F(Frames, WriteFrames) {
  float floats[2] = {1.0f, 1.0f};
  std::uint16_t words[3] = {0x1234, 0xABCD, 0x0001};
  std::uint16_t bcd[1] = {1234};
  std::uint32_t longs[1] = {123456};
  std::uint32_t bcd32[1] = {12345678};
  std::uint8_t coils[2] = {0x0D, 0x01};
  std::uint8_t on = 1, off = 0;
  const struct {
    const char* name;
    std::int32_t space;
    std::int32_t address;
    std::int16_t count;
    std::uint8_t type;
    void* data;
    Bytes frame;
  } cases[] = {
      {"one coil on", 1, 16, 1, 0, &on, {0x01, 0x05, 0x00, 0x10, 0xFF, 0x00}},
      {"one coil off", 1, 16, 1, 0, &off, {0x01, 0x05, 0x00, 0x10, 0x00, 0x00}},
      {"ten coils", 1, 3, 10, 0, coils, {0x01, 0x0F, 0x00, 0x03, 0x00, 0x0A, 0x02, 0x0D, 0x01}},
      {"one register", 3, 9, 1, 1, words, {0x01, 0x06, 0x00, 0x09, 0x12, 0x34}},
      {"three registers",
       3,
       9,
       3,
       1,
       words,
       {0x01, 0x10, 0x00, 0x09, 0x00, 0x03, 0x06, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01}},
      {"two floats",
       3,
       0,
       4,
       2,
       floats,
       {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00, 0x3F, 0x80}},
      {"bcd16", 3, 2, 1, 3, bcd, {0x01, 0x10, 0x00, 0x02, 0x00, 0x01, 0x02, 0x12, 0x34}},
      {"long",
       3,
       2,
       2,
       4,
       longs,
       {0x01, 0x10, 0x00, 0x02, 0x00, 0x02, 0x04, 0x00, 0x0C, 0x0D, 0x80}},
      {"bcd32",
       3,
       2,
       2,
       5,
       bcd32,
       {0x01, 0x10, 0x00, 0x02, 0x00, 0x02, 0x04, 0x12, 0x34, 0x56, 0x78}},
      {"text AB",
       3,
       10,
       2,
       7,
       const_cast<char*>("AB"),
       {0x01, 0x10, 0x00, 0x0A, 0x00, 0x02, 0x04, 'B', 'A', 0x00, 0x00}},
      {"text ABC",
       3,
       10,
       2,
       7,
       const_cast<char*>("ABC"),
       {0x01, 0x10, 0x00, 0x0A, 0x00, 0x02, 0x04, 'B', 'A', 0x00, 'C'}},
  };
  for (const auto& c : cases) {
    CommandRecord& r = request(5, unit, c.space, c.address, c.count, c.type, c.data);
    EXPECT_EQ(frameOf(r), withCrc(c.frame)) << c.name;
    // The write completes on its echo, whatever the echo holds.
    answer({0x01, c.frame[1], 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(r.busy, 0) << c.name;
    EXPECT_EQ(r.error, 0) << c.name;
  }
  // Relies on one count per request, whichever function code the write ended up with, and on no
  // other write having run in this test.
  EXPECT_EQ(counter(kWriteRequests), std::size(cases));
}

// The value byte is 0x55, not 1, yet the coil is sent as plain FF 00. The literal CRC makes this a
// check independent of withCrc().
TEST_F(Frames, CoilWriteAtSixteenIsTheKnownFrame) {
  std::uint8_t on = 0x55;
  CommandRecord& r = request(5, unit, 1, 16, 1, 0, &on);
  EXPECT_EQ(frameOf(r), (Bytes{0x01, 0x05, 0x00, 0x10, 0xFF, 0x00, 0x8D, 0xFF}));
}

TEST_F(Frames, DoCrcZeroSendsTwoZeroBytes) {
  // Governs both directions: the request below carries zeros in the CRC's place, and the answer
  // further down is accepted for parsing with zeros there too.
  settings().doCrc = 0;
  std::uint16_t values[10];
  CommandRecord& r = request(4, unit, 3, 0, 10, 1, values);
  EXPECT_EQ(frameOf(r), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00}));
  // And a response is taken without its CRC being checked.
  fake.deliver({0x01, 0x03, 0x02, 0x00, 0x07, 0x00, 0x00});
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(r.error, err::kWrongPeer);  // 20 bytes asked, 2 answered: not this frame's answer
}

// These requests must fail inside the driver before anything reaches the port. The size limits
// both come from 246 data bytes per write: 123 registers are 246 bytes, so 124 are too many, and
// 1968 coils are 246 bytes, so 1969 need one more.
TEST_F(Frames, RequestsThatCannotBeFramed) {
  std::uint16_t words[200] = {};
  std::string longText(300, 'x');
  std::string fitText(244, 'y');
  const struct {
    const char* name;
    std::uint8_t command;
    std::int32_t space;
    std::int16_t count;
    std::uint8_t type;
    void* data;
    std::int32_t error;
  } cases[] = {
      {"read command 20", 20, 3, 1, 1, words, err::kNotSupported},
      {"write command 21", 21, 3, 1, 1, words, err::kNotSupported},
      {"type 6", 5, 3, 1, 6, words, err::kBadDataType},
      {"type 8 in coils", 5, 1, 1, 8, words, err::kBadDataType},
      {"int16 into coils", 5, 1, 1, 1, words, err::kWriteNotAllowed},
      {"bits into discrete inputs", 5, 2, 1, 0, words, err::kWriteNotAllowed},
      {"bits into input registers", 5, 4, 1, 0, words, err::kWriteNotAllowed},
      {"float into input registers", 5, 4, 2, 2, words, err::kWriteNotAllowed},
      {"124 registers", 5, 3, 124, 1, words, err::kNotSupported},
      {"1969 coils", 5, 1, 1969, 0, words, err::kNotSupported},
      {"negative count", 5, 3, -2, 1, words, err::kNotSupported},
      {"text longer than a frame", 5, 3, 1, 7, longText.data(), err::kNotSupported},
      {"no value buffer", 5, 3, 1, 1, nullptr, err::kNotSupported},
      {"read of space 5", 4, 5, 1, 1, words, err::kBadSpace},
      {"read of space 0", 4, 0, 1, 1, words, err::kBadSpace},
      {"read without a buffer", 4, 3, 1, 1, nullptr, err::kNotSupported},
  };
  for (const auto& c : cases) {
    // Completions pile up across passes; without clearing, the check for exactly one per request
    // would fail from the second case on.
    completions().clear();
    CommandRecord& r = request(c.command, unit, c.space, 0, c.count, c.type, c.data);
    run(r);
    // A rejected request still has to complete in full: nothing written, no longer busy, error and
    // status set, one completion delivered, and the channel back at phase 0 so that the next
    // request can run.
    EXPECT_TRUE(fake.takeFrames().empty()) << c.name;
    EXPECT_EQ(r.busy, 0) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.status, 0x2008) << c.name;
    EXPECT_EQ(completions().size(), 1u) << c.name;
    EXPECT_EQ(port().phase, 0) << c.name;
  }
  // The longest text that fits: 244 characters, NUL and one more byte, 123 registers.
  CommandRecord& fits = request(5, unit, 3, 0, 1, 7, fitText.data());
  const Bytes frame = frameOf(fits);
  ASSERT_EQ(frame.size(), 255u);
  EXPECT_EQ(frame[5], 123);
  EXPECT_EQ(frame[6], 246);
}

// Queues the failing requests ahead of one valid read and releases them with a single clock step.
// The read's frame must appear in that same step, so the driver has to work through all 2000
// failures without waiting for another event.
TEST_F(Frames, UnframeableRequestsDoNotStopTheQueue) {
  holdSends();
  std::vector<std::unique_ptr<std::uint16_t>> data;
  std::vector<CommandRecord*> bad;
  for (int i = 0; i < 2000; ++i) {  // a long run completes in a loop, not by recursion
    CommandRecord& r = request(20, unit, 3, 0, 1, 1, nullptr);
    run(r);
    bad.push_back(&r);
  }
  std::uint16_t value = 0;
  CommandRecord& good = request(4, unit, 3, 0, 1, 1, &value);
  run(good);
  driverInfo().sendDelay = 0;
  releaseSends();
  for (CommandRecord* r : bad) ASSERT_EQ(r->error, err::kNotSupported);
  auto frames = fake.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
}

// Registers 0..9 end at byte 20 and register 20 starts at byte 40, a gap of 20 bytes, which is
// small enough to join. The frame then spans registers 0..29, quantity 0x1E, and the byte counter
// shows 60 because the unwanted gap is read as well.
TEST_F(Frames, PackingWithinTheGapLimit) {
  holdSends();
  std::uint16_t a[10], b[10];
  CommandRecord& first = request(4, unit, 3, 0, 10, 1, a);
  CommandRecord& second = request(4, unit, 3, 20, 10, 1, b);
  run(first);
  run(second);
  releaseSends();
  auto frames = fake.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x1E}));
  EXPECT_EQ(counter(kReadsPacked), 1u);
  EXPECT_EQ(counter(kReadBytes), 60u);
  // The answer: registers 0..29 hold their own number.
  Bytes pdu = {0x01, 0x03, 60};
  for (int i = 0; i < 30; ++i) pdu.insert(pdu.end(), {0x00, static_cast<std::uint8_t>(i)});
  answer(pdu);
  EXPECT_EQ(first.busy, 0);
  EXPECT_EQ(second.busy, 0);
  EXPECT_EQ(first.error, 0);
  EXPECT_EQ(second.error, 0);
  // The second read's data starts 40 bytes into the answer, so b[0] must be 20. A slice taken from
  // the start of the block would give 0.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(a[i], i);
    EXPECT_EQ(b[i], 20 + i);
  }
}

// Here the gap is registers 10..199, 380 bytes. The second read stays queued until the first is
// answered, and only then goes out with start 200, 0xC8.
TEST_F(Frames, PackingBeyondTheGapLimitSendsTwoFrames) {
  holdSends();
  std::uint16_t a[10], b[10];
  CommandRecord& first = request(4, unit, 3, 0, 10, 1, a);
  CommandRecord& second = request(4, unit, 3, 200, 10, 1, b);
  run(first);
  run(second);
  driverInfo().sendDelay = 0;
  releaseSends();
  auto frames = fake.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}));
  Bytes pdu = {0x01, 0x03, 20};
  pdu.resize(23, 0);
  answer(pdu);
  frames = fake.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], withCrc({0x01, 0x03, 0x00, 0xC8, 0x00, 0x0A}));
  EXPECT_EQ(counter(kReadsPacked), 0u);
}

// Joining a lower read moves the start of the block from 10 to 2, so the slice of the first read
// has to be worked out from the final start: register 10 now lies 16 bytes into the data. The high
// byte 0x01 in the answer shows that both bytes of a register are used.
TEST_F(Frames, PackingGrowsDownwardsAndTakesReadsInsideTheBlock) {
  holdSends();
  std::uint16_t a[4], b[4], c[2];
  CommandRecord& first = request(4, unit, 3, 10, 4, 1, a);   // registers 10..13
  CommandRecord& below = request(4, unit, 3, 2, 4, 1, b);    // 2..5, gap 8 bytes below
  CommandRecord& inside = request(4, unit, 3, 11, 2, 1, c);  // 11..12
  // Same registers but a different space, which needs another function code and so cannot share
  // the frame. It also reuses buffer a, so a[0] has to be checked before this read is answered.
  CommandRecord& otherSpace = request(4, unit, 4, 10, 4, 1, a);
  for (CommandRecord* r : {&first, &below, &inside, &otherSpace}) run(*r);
  driverInfo().sendDelay = 0;
  releaseSends();
  auto frames = fake.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], withCrc({0x01, 0x03, 0x00, 0x02, 0x00, 0x0C}));  // 2..13
  Bytes pdu = {0x01, 0x03, 24};
  for (int i = 2; i < 14; ++i) pdu.insert(pdu.end(), {0x01, static_cast<std::uint8_t>(i)});
  answer(pdu);
  EXPECT_EQ(a[0], 0x010A);
  EXPECT_EQ(b[0], 0x0102);
  EXPECT_EQ(c[1], 0x010C);
  // The input-register read was not packed; it goes next.
  frames = fake.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], withCrc({0x01, 0x04, 0x00, 0x0A, 0x00, 0x04}));
}

TEST_F(Frames, ReadLimitCapsPackedFrames) {
  holdSends();
  // 60 reads of 5 registers each, 10 registers apart: a gap of 10 bytes packs, the limit of
  // 250 bytes (MaxBits 2000) stops each frame at 125 registers.
  std::vector<std::array<std::uint16_t, 5>> values(60);
  for (int i = 0; i < 60; ++i) {
    CommandRecord& r =
        request(4, unit, 3, i * 10, 5, 1, values[static_cast<std::size_t>(i)].data());
    run(r);
  }
  driverInfo().sendDelay = 0;
  releaseSends();
  int frames = 0;
  // Phase 2 lasts while a sent frame waits for its answer, and answering sends the next one, so
  // the loop ends once the queue is empty. The zero answers are sized from the quantity in the
  // frame, as an answer of another length would be refused.
  while (port().phase == 2) {
    auto sent = fake.takeFrames();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& f = sent[0];
    const int quantity = f[4] << 8 | f[5];
    EXPECT_LE(quantity, 125);
    Bytes pdu = {0x01, 0x03, static_cast<std::uint8_t>(2 * quantity)};
    pdu.resize(3 + 2 * static_cast<std::size_t>(quantity), 0);
    answer(pdu);
    ++frames;
  }
  EXPECT_EQ(frames, 5);  // 12 reads (115 registers) per frame
  // Covers all the records the test made, so a read dropped while frames were being split would
  // show up as still busy.
  for (auto& r : records) EXPECT_EQ(r->busy, 0);
}

// Packing at its exact limits. A second read joins the block while its gap stays below
// 4 x packGap bytes and the grown block stays within readLimit bytes, upwards and downwards.
TEST_F(Frames, PackingAtItsExactLimits) {
  struct Read {
    std::int32_t reg;
    std::int16_t count;
  };
  // Worked example above: the block 0..3 ends at byte 8 and register 13 starts at byte 26, gap 18,
  // below 20, so it joins; register 14 gives exactly 20 and does not. Below: registers 9..10 end
  // at byte 22 and the block starts at byte 40, again 18. The block limit is inclusive: registers
  // 0..19 are 40 bytes and pass with readLimit 40, while 0..20 are 42 and do not.
  const struct {
    const char* name;
    std::int16_t packGap;
    std::int16_t readLimit;
    Read first, second;
    bool packed;
  } cases[] = {
      // Gap limit 20 bytes (packGap 5), block of registers 0..3 (bytes 0..7).
      {"gap 18 above", 5, 250, {0, 4}, {13, 2}, true},
      {"gap 20 above", 5, 250, {0, 4}, {14, 2}, false},
      {"gap 22 above", 5, 250, {0, 4}, {15, 2}, false},
      {"gap 18 below", 5, 250, {20, 4}, {9, 2}, true},
      {"gap 20 below", 5, 250, {20, 4}, {8, 2}, false},
      {"gap 22 below", 5, 250, {20, 4}, {7, 2}, false},
      {"gap 0 above", 1, 250, {0, 4}, {4, 2}, true},
      {"gap 0 below", 1, 250, {20, 4}, {18, 2}, true},
      // readLimit 40 bytes, gap limit far away.
      {"block 38 above", 50, 40, {0, 4}, {17, 2}, true},
      {"block 40 above", 50, 40, {0, 4}, {18, 2}, true},
      {"block 42 above", 50, 40, {0, 4}, {19, 2}, false},
      {"block 38 below", 50, 40, {30, 4}, {15, 2}, true},
      {"block 40 below", 50, 40, {30, 4}, {14, 2}, true},
      {"block 42 below", 50, 40, {30, 4}, {13, 2}, false},
      // The first request is not measured against readLimit; a read inside it always joins.
      {"inside, same end", 50, 4, {0, 4}, {2, 2}, true},
      {"inside, same start", 50, 4, {0, 4}, {0, 2}, true},
  };
  for (const auto& c : cases) {
    driverInfo().packGap = c.packGap;
    unitTable[static_cast<std::size_t>(unit)].readLimit = c.readLimit;
    // Needed on each pass, because the previous one left sendDelay at 0 and the two reads would
    // then not wait for each other.
    holdSends();
    std::uint16_t a[4] = {}, b[4] = {};
    CommandRecord& first = request(4, unit, 3, c.first.reg, c.first.count, 1, a);
    CommandRecord& second = request(4, unit, 3, c.second.reg, c.second.count, 1, b);
    run(first);
    run(second);
    driverInfo().sendDelay = 0;
    // Cleared per case and before the release, since packing is counted when the frame is built;
    // kReadsPacked then speaks for this case alone.
    std::memset(port().statistics.counters, 0, sizeof port().statistics.counters);
    releaseSends();
    auto frames = fake.takeFrames();
    ASSERT_EQ(frames.size(), 1u) << c.name;
    // A packed frame spans from the lower start to the higher end. For "gap 18 below" that is
    // 9..23, quantity 15. Otherwise the first read goes out alone, even if the second has the
    // lower address.
    const std::int32_t lo = std::min(c.first.reg, c.second.reg);
    const std::int32_t hi = std::max(c.first.reg + c.first.count, c.second.reg + c.second.count);
    const std::int32_t start = c.packed ? lo : c.first.reg;
    const std::int32_t quantity = c.packed ? hi - lo : c.first.count;
    EXPECT_EQ(frames[0], withCrc({0x01, 0x03, 0x00, static_cast<std::uint8_t>(start), 0x00,
                                  static_cast<std::uint8_t>(quantity)}))
        << c.name;
    EXPECT_EQ(counter(kReadsPacked), c.packed ? 1u : 0u) << c.name;
    // Answer every frame until the channel is idle; each register holds its number.
    while (port().phase == 2) {
      // The first frame was already taken for the check above, so the first pass reuses it and
      // later passes fetch theirs. The clear() that follows matters because a moved-from vector is
      // not guaranteed to be empty.
      auto sent = frames.empty() ? fake.takeFrames() : std::move(frames);
      frames.clear();
      ASSERT_EQ(sent.size(), 1u) << c.name;
      const int from = sent[0][2] << 8 | sent[0][3];
      const int n = sent[0][4] << 8 | sent[0][5];
      Bytes pdu = {0x01, 0x03, static_cast<std::uint8_t>(2 * n)};
      for (int i = 0; i < n; ++i)
        pdu.insert(pdu.end(), {0x00, static_cast<std::uint8_t>(from + i)});
      answer(pdu);
    }
    EXPECT_EQ(first.error, 0) << c.name;
    EXPECT_EQ(second.error, 0) << c.name;
    EXPECT_EQ(a[0], c.first.reg) << c.name;
    EXPECT_EQ(b[0], c.second.reg) << c.name;
    // The second element, together with b[0], shows that the slice has the right place and length,
    // whether the read was packed or sent alone.
    EXPECT_EQ(b[1], c.second.reg + 1) << c.name;
  }
}

// Registers can only be written whole, so the driver first reads the register, changes the bit and
// writes it back. Element 0 is bit 15 by default: 0x1234 becomes 0x9234. With registerBitReverse
// it is bit 0, giving 0x1235. The record's command is 100 while the read is out and returns to 5
// for the write, and the record stays busy until the second answer.
TEST_F(Frames, BitWriteIntoHoldingRegistersTakesTwoFrames) {
  for (int reverse : {0, 1}) {
    settings().registerBitReverse = reverse;
    std::uint8_t bit = 0x01;
    CommandRecord& r = request(5, unit, 3, 80, 1, 0, &bit);
    r.unitBits = 1;
    EXPECT_EQ(frameOf(r), withCrc({0x01, 0x03, 0x00, 0x05, 0x00, 0x01}));
    EXPECT_EQ(r.command, 100);
    answer({0x01, 0x03, 0x02, 0x12, 0x34});
    auto frames = fake.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    const Bytes merged = reverse ? Bytes{0x12, 0x35} : Bytes{0x92, 0x34};
    EXPECT_EQ(frames[0], withCrc({0x01, 0x10, 0x00, 0x05, 0x00, 0x01, 0x02, merged[0], merged[1]}));
    EXPECT_EQ(r.command, 5);
    EXPECT_EQ(r.busy, 1);
    answer({0x01, 0x10, 0x00, 0x05, 0x00, 0x01});
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(r.error, 0);
  }
}

// Bits 10..29 touch registers 0 and 1, so the first step expects 4 data bytes. With only 2 there
// is nothing complete to merge into, so no write frame may follow, and the command must be back at
// 5 although the request failed halfway.
TEST_F(Frames, BitWriteWithAShortFirstAnswerFails) {
  std::uint8_t bits[3] = {0xFF, 0xFF, 0xFF};
  CommandRecord& r = request(5, unit, 3, 10, 20, 0, bits);  // registers 0 and 1
  r.unitBits = 1;
  EXPECT_EQ(frameOf(r), withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}));
  answer({0x01, 0x03, 0x02, 0x00, 0x00});  // one register only: not this frame's answer
  EXPECT_TRUE(fake.takeFrames().empty());
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(r.command, 5);
  EXPECT_EQ(r.error, err::kWrongPeer);
}

// Three reads of different types share one frame, since packing looks at space and position and
// not at the type: 32 bits fill registers 0..1, the float 2..3 and the long 4..5. Each slice is
// then converted by its own record's type.
TEST_F(Frames, ReadOfBitsFromRegistersAndTypedValues) {
  holdSends();
  std::uint8_t bits[4] = {};
  float f = 0;
  std::uint32_t l = 0;
  CommandRecord& rb = request(4, unit, 3, 0, 32, 0, bits);
  rb.unitBits = 1;
  CommandRecord& rf = request(4, unit, 3, 2, 2, 2, &f);
  CommandRecord& rl = request(4, unit, 3, 4, 2, 4, &l);
  for (CommandRecord* r : {&rb, &rf, &rl}) run(*r);
  driverInfo().sendDelay = 0;
  releaseSends();
  auto frames = fake.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x06}));
  answer({0x01, 0x03, 12, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x0C, 0x0D, 0x80});
  EXPECT_EQ(bits[0], 0x01);  // register 0 bit 15 is element 0
  EXPECT_EQ(bits[3], 0x80);  // register 1 bit 0 is element 31
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(l, 123456u);
}

// A read whose type has no conversion fails with 24 even when its count and unitBits give no byte
// of data to convert.
TEST_F(Frames, ReadOfAnUnknownTypeFailsWhateverItsLength) {
  std::uint8_t bits[4] = {};
  const struct {
    std::uint8_t type;
    std::int16_t count;
  } cases[] = {{6, 4}, {6, 0}, {8, 7}, {6, 16}, {200, 3}};
  for (const auto& c : cases) {
    CommandRecord& r = request(4, unit, 1, 0, c.count, c.type, bits);
    const Bytes frame = frameOf(r);
    ASSERT_EQ(frame.size(), 8u);
    // Taken from the quantity actually requested, so the answer matches in length and the type is
    // the only thing left to fail. A count of 4 gives quantity 0 and an answer without data.
    // Unlike a write of an unknown type, the read is sent and fails only when its answer arrives.
    const std::uint8_t byteCount = static_cast<std::uint8_t>((frame[4] << 8 | frame[5]) / 8);
    Bytes pdu = {0x01, 0x01, byteCount};
    pdu.resize(3u + byteCount, 0);
    answer(pdu);
    EXPECT_EQ(r.busy, 0) << int{c.type} << "/" << c.count;
    EXPECT_EQ(r.error, err::kBadDataType) << int{c.type} << "/" << c.count;
  }
}

// Counter 12 is counter 11 / counter 10; when counter 10 wraps to 0 the mean is left as it was.
TEST_F(Frames, ReadFrameCounterWrapKeepsTheMean) {
  // One more frame takes the counter from 0xFFFFFFFF to 0, and dividing by it must be avoided. The
  // byte total still grows, 5000 + 2, and the mean keeps the 7 planted here.
  port().statistics.counters[kReadFrames] = 0xFFFFFFFFu;
  port().statistics.counters[kReadBytes] = 5000;
  port().statistics.counters[kBytesPerReadFrame] = 7;
  std::uint16_t v = 0;
  CommandRecord& r = request(4, unit, 3, 0, 1, 1, &v);
  frameOf(r);
  EXPECT_EQ(counter(kReadFrames), 0u);
  EXPECT_EQ(counter(kReadBytes), 5002u);
  EXPECT_EQ(counter(kBytesPerReadFrame), 7u);
  answer({0x01, 0x03, 0x02, 0x00, 0x05});
  EXPECT_EQ(r.error, 0);
  // The next frame divides again.
  CommandRecord& next = request(4, unit, 3, 0, 1, 1, &v);
  // The counter is now 1, so the mean is the whole byte total over one frame: 5002 + 2 = 5004. The
  // counters change on sending, which is why this read needs no answer.
  frameOf(next);
  EXPECT_EQ(counter(kReadFrames), 1u);
  EXPECT_EQ(counter(kBytesPerReadFrame), 5004u);
}

}  // namespace
}  // namespace zelk::test

// Control blocks the sampling-table reader must not trust: refused before any memory read, and
// a correction that never drops more than was stored.
#include <cstdio>
#include <functional>

#include "platform/last_error.h"
#include "sampling_fixture.h"

namespace sampling_test {
namespace {

using TableChange = std::function<void(rtusim::SamplingTable&)>;

struct HostileCase {
  const char* name;
  int deviceType;
  std::uint32_t osVersion;  // 0: none asked for (the table says 5300)
  TableChange change;
  std::uint32_t error;
};

rtusim::SamplingTable Type257Table() {
  rtusim::SamplingTable t = WordTable();
  t.deviceType = 257;
  t.sizeRecord = 2;
  return t;
}

void Force(rtusim::SamplingTable& t, std::map<int, std::uint8_t> bytes) {
  for (const auto& b : bytes) t.forcedBytes[b.first] = b.second;
}

// The control block with `bytes` forced.
TableChange Forced(std::map<int, std::uint8_t> bytes) {
  return [bytes](rtusim::SamplingTable& t) { Force(t, bytes); };
}

// An extended ring up to `bankEnd` whose control block has `bytes` forced.
TableChange Extended(std::uint16_t bankEnd, std::map<int, std::uint8_t> bytes) {
  return [bankEnd, bytes](rtusim::SamplingTable& t) {
    t.bankExt = true;
    t.bankEnd = bankEnd;
    Force(t, bytes);
  };
}

// An extended ring up to `bankEnd` whose Pointeur and Top are in the next bank.
TableChange InTheNextBank(std::uint16_t bankEnd, std::uint16_t pointeur, std::uint16_t top) {
  return [bankEnd, pointeur, top](rtusim::SamplingTable& t) {
    t.bankExt = true;
    t.bankEnd = bankEnd;
    t.bankEc = true;
    t.pointeur = pointeur;
    t.top = top;
  };
}

// An answer of `length` data bytes.
TableChange AnswerOf(int length) {
  return [length](rtusim::SamplingTable& t) { t.answerLength = length; };
}

// The table of the case's device type and version, before the change.
rtusim::SamplingTable TableOf(const HostileCase& c) {
  rtusim::SamplingTable t = c.deviceType == 257 ? Type257Table() : WordTable();
  t.osVersion = c.osVersion == 0 ? 5300 : c.osVersion;
  return t;
}

TEST_F(SamplingTest, UnusableOrInconsistentControlBlocksAreRefusedBeforeAnyRead) {
  const std::uint32_t corrupted = ORVAN_E_MEMORY_CORRUPTED;
  const HostileCase cases[] = {
      {"257 SizeRecord 0", 257, 0, Forced({{6, 0}}), corrupted},
      {"257 SizeRecord -2", 257, 0, Forced({{6, 0xFE}}), corrupted},
      {"257 Format 4", 257, 0, Forced({{7, 4}}), corrupted},
      {"257 Format -1", 257, 0, Forced({{7, 0xFF}}), corrupted},
      {"257 double words in 2 bytes", 257, 0, Forced({{7, 3}}), corrupted},
      {"257 period 0", 257, 0, Forced({{3, 0}, {4, 0}}), corrupted},
      {"period 0 before version 5000", 0, 4999, Forced({{27, 0}, {28, 1}}), corrupted},
      {"Pointeur beyond Top", 0, 5300, Forced({{6, 0x11}, {7, 0x02}}), corrupted},
      {"Pointeur below Bottom", 0, 5300, Forced({{6, 0x0F}, {7, 0xFE}}), corrupted},
      {"Top below Bottom", 0, 5300, Forced({{23, 0x0F}, {24, 0x00}}), corrupted},
      {"extended, Pointeur beyond BankEnd", 0, 5300, Extended(0x1100, {{6, 0x11}, {7, 0x02}}),
       corrupted},
      {"extended, Pointeur in the next bank beyond Top", 0, 5300,
       InTheNextBank(0x1100, 0x0100, 0x0080), corrupted},
      {"extended, Top beyond BankEnd", 0, 5300, InTheNextBank(0x1100, 0x0010, 0x1200), corrupted},
      {"extended, Bottom at BankEnd", 0, 5300, InTheNextBank(0x1000, 0x0010, 0x0100), corrupted},
      {"Pointeur between two samples", 0, 5300, Forced({{7, 0x13}}), corrupted},
      {"extended, Pointeur between two samples in the next bank", 0, 5300,
       InTheNextBank(0x1100, 0x0011, 0x0020), corrupted},
      {"answer of 20 data bytes", 0, 5300, AnswerOf(20), ORVAN_E_COMM},
      {"257 answer of 29 data bytes", 257, 0, AnswerOf(29), ORVAN_E_COMM},
      {"bank fields missing from 5130 on", 0, 5130, AnswerOf(30), ORVAN_E_COMM},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpTable(0, TableOf(c), 10);
    WithTable(0, c.change);
    ClearLastError();
    EXPECT_FALSE(Download(3, c.deviceType, c.osVersion));
    EXPECT_EQ(DownloadError(), c.error) << std::hex << DownloadError();
    EXPECT_EQ(request_.tableResult, nullptr);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(TakeRequests(), std::vector<Bytes>{ControlRead(3)});
  }
}

// Tables with nothing to read are read as empty: no memory read, no event, the resume time
// stays, and a line says why. A table the RTU has not recorded into (Pointeur at Bottom, not
// wrapped) is empty whatever the rest of its control block says. The samples of a table whose
// newest sample has a date outside 32-bit calendar time (device type 0 years before 1970 or after
// 2038) cannot be given times: the table is passed over with a level-1 line.
TEST_F(SamplingTest, TablesWithNothingToReadAreReadAsEmpty) {
  struct Case {
    HostileCase table;
    int samples;
    const char* logLine;
  };
  // The degree sign is the single byte 0xB0.
  const char* const empty =
      "Table n\xB0"
      "3 is empty";
  const char* const noCalendarTime =
      "Table 3 : last sample time outside 32-bit calendar time, 10 samples not read.";
  const Case cases[] = {
      {{"period 0 before version 5000", 0, 4999, Forced({{27, 0}, {28, 1}}), 0}, 0, empty},
      {{"257 period 0 and SizeRecord 0", 257, 0, Forced({{3, 0}, {4, 0}, {6, 0}}), 0}, 0, empty},
      {{"no ring at all", 0, 5300,
        [](rtusim::SamplingTable& t) { t.bottom = t.top = t.pointeur = 0; }, 0},
       0,
       empty},
      {{"newest sample in 2100", 0, 5300, Forced({{11, 200}}), 0}, 10, noCalendarTime},
      {{"newest sample in 1960", 0, 5300, Forced({{11, 60}}), 0}, 10, noCalendarTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table.name);
    SetUpTable(0, TableOf(c.table), c.samples);
    WithTable(0, c.table.change);
    std::remove(logPath_.c_str());
    ASSERT_TRUE(Download(3, c.table.deviceType, c.table.osVersion, 1234))
        << std::hex << DownloadError();
    ASSERT_NE(request_.tableResult, nullptr);
    EXPECT_EQ(request_.tableResult->count, 0u);
    EXPECT_EQ(request_.newestTime, 1234u);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(TakeRequests(), std::vector<Bytes>{ControlRead(3)});
    EXPECT_TRUE(LogHas(c.logLine)) << ReadLog();
  }
}

TEST_F(SamplingTest, AnUnusableLayoutIsLogged) {
  rtusim::SamplingTable t = Type257Table();
  Force(t, {{7, 4}});
  SetUpTable(0, t, 3);
  EXPECT_FALSE(Download(3, 257));
  EXPECT_TRUE(
      LogHas("Table 3 : unusable control block (Format=4 SizeRecord=2 SamplePeriod=60). "
             "Abort."))
      << ReadLog();
  EXPECT_TRUE(LogHas("ZelkReadSamplingFcb() failed. Abort.") == false);
}

TEST_F(SamplingTest, ArgumentsOutsideTheTablesSendNothing) {
  struct Case {
    std::int32_t table;
    std::int32_t deviceType;
    std::uint32_t error;
  };
  const Case cases[] = {
      {259, 0, ORVAN_E_INVALID_TABLE},      {2, 0, ORVAN_E_INVALID_TABLE},
      {3, 1, ORVAN_E_INVALID_DEVICE_TYPE},  {3, 256, ORVAN_E_INVALID_DEVICE_TYPE},
      {3, -1, ORVAN_E_INVALID_DEVICE_TYPE},
  };
  SetUpTable(0, WordTable(), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.table) + " " + std::to_string(c.deviceType));
    EXPECT_FALSE(Download(c.table, c.deviceType));
    EXPECT_EQ(DownloadError(), c.error);
    EXPECT_TRUE(TakeRequests().empty());
  }
  EXPECT_TRUE(LogHas("DownloadZelkSampling : Invalid device type (256)"));
}

// These look odd but can be read.
TEST_F(SamplingTest, ReadableOddities) {
  // An empty table whose date has no calendar time.
  rtusim::SamplingTable t = WordTable();
  Force(t, {{11, 200}});
  SetUpTable(0, t, 0);
  ASSERT_TRUE(Download(3, 0));
  EXPECT_EQ(request_.tableResult->count, 0u);

  // An answer of 42 bytes in all stops inside BankEnd: the default (0x8000) applies.
  t = WordTable(0x0100);
  t.bankOrg = 1;
  t.bankExt = true;
  t.bottom = t.pointeur = 0x7F00;
  t.answerLength = 37;
  Force(t, {{36, 0x70}});
  SetUpTable(0, t, 200);
  ASSERT_TRUE(Download(3, 0)) << std::hex << DownloadError();
  EXPECT_EQ(Records().size(), 200u);

  // The same BankEnd in a whole answer is used.
  t = WordTable(0x0100);
  t.bankOrg = 1;
  t.bankExt = true;
  t.bankEnd = 0x7000;
  t.bottom = t.pointeur = 0x6F00;
  SetUpTable(0, t, 200);
  ASSERT_TRUE(Download(3, 0)) << std::hex << DownloadError();
  EXPECT_EQ(Records().size(), 200u);
  EXPECT_EQ(MemoryReads().back(), MemoryRead(0x0080, 2, 16));

  // Samples of 3 bytes (device type 257): blocks of 126 bytes, so that no sample is cut.
  t = Type257Table();
  t.top = 0x10FF;  // 85 samples
  t.sizeRecord = 3;
  t.format = 1;
  SetUpTable(0, t, 50);
  ASSERT_TRUE(Download(3, 257));
  EXPECT_EQ(MemoryReads(),
            (std::vector<Bytes>{MemoryRead(0x1000, 0, 126), MemoryRead(0x107E, 0, 24)}));
  ASSERT_EQ(Records().size(), 50u);
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(Records()[i].value, static_cast<std::int32_t>(i));
}

// A control block answer with a different Pointeur on the re-read, one that the table cannot
// have: the table fails.
struct ReReadCase {
  const char* name;
  std::uint16_t pointeur;
};

class ReReadTest : public SamplingTest, public ::testing::WithParamInterface<ReReadCase> {
 protected:
  void AnswerSecondReadWith(std::uint16_t pointeur) {
    rtusim::FunctionHandler standard = model_.handler(0x18);
    auto calls = std::make_shared<int>(0);
    model_.setHandler(0x18,
                      {[standard, calls, pointeur](rtusim::Station& st, const rtusim::Request& r) {
                         rtusim::Pdu pdu = standard.handle(st, r);
                         if (++*calls == 2 && pdu.size() > 9) {
                           pdu[2 + 6] = static_cast<std::uint8_t>(pointeur >> 8);
                           pdu[2 + 7] = static_cast<std::uint8_t>(pointeur);
                         }
                         return pdu;
                       },
                       standard.requestSize});
  }
};

TEST_P(ReReadTest, FailsTheTable) {
  SetUpTable(0, WordTable(), 10);
  AnswerSecondReadWith(GetParam().pointeur);
  EXPECT_FALSE(Download(3, 0));
  EXPECT_EQ(DownloadError(), ORVAN_E_MEMORY_CORRUPTED);
  EXPECT_EQ(request_.tableResult, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Pointers, ReReadTest,
    ::testing::Values(ReReadCase{"OutsideTheRing", 0x1102},  // beyond Top (Top is the wrap point)
                      ReReadCase{"BetweenTwoSamples", 0x1015}),
    [](const ::testing::TestParamInfo<ReReadCase>& info) { return info.param.name; });

// The RTU wrote all but one sample's worth of the ring while it was read: only the newest
// sample read is kept.
TEST_F(SamplingTest, TheCorrectionKeepsWhatCannotHaveBeenOverwritten) {
  rtusim::SamplingTable t = WordTable(0x1010);  // 4 samples of 4 bytes
  t.format = 3;
  SetUpTable(0, t, 6);
  WithStation([](rtusim::Station& st) { rtusim::recordDuringDownload(st, 0, 1, 3); });
  ASSERT_TRUE(Download(3, 0));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].value, 5);
  EXPECT_EQ(Records()[0].time, kLast);
  EXPECT_TRUE(LogHas("Shift = 3")) << ReadLog();
}

}  // namespace
}  // namespace sampling_test
